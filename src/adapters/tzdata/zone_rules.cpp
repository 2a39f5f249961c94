#include "adapters/tzdata/zone_rules.h"

#include <QDateTime>

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "adapters/tzdata/abbreviations.h"

namespace kestrelwick {

QtZoneDatabase::Rules::Rules(std::string identifier, QTimeZone zone)
    : identifier_(std::move(identifier)), zone_(std::move(zone)) {}

QtZoneDatabase::Rules::Rules(std::string identifier, const std::vector<FileChange>& changes,
                             QTimeZone tail, bool ruled)
    : identifier_(std::move(identifier)), zone_(std::move(tail)) {
    table_.reserve(changes.size());
    for (const FileChange& c : changes) {
        table_.push_back({c.atUtc, c.offset, intern(QString::fromLatin1(c.abbreviation))});
    }
    knownUntil_ = ruled ? table_.back().atUtc + 1 : tableEnd;
}

ZoneOffset QtZoneDatabase::Rules::offsetAt(Instant t) const {
    const qint64 seconds = floorSeconds(t);
    if (seconds >= tableStart && seconds < tableEnd) {
        if (table_.empty()) buildTable();
        if (seconds >= knownUntil_) extendTable(seconds);
        auto it = std::upper_bound(table_.begin(), table_.end(), seconds,
                                   [](qint64 s, const Transition& e) { return s < e.atUtc; });
        if (it != table_.begin()) {
            --it;
            return offsetOf(*it);
        }
    }
    return direct(seconds);
}

// From the same table as the offsets, and beyond it (or before 1900) from Qt's changes, which
// there follow the closing POSIX rule.
std::optional<OffsetChange> QtZoneDatabase::Rules::nextOffsetChange(Instant from,
                                                                    Instant until) const {
    constexpr qint64 farthest = qint64{1} << 40;  // some 35,000 years either way
    qint64 s = std::clamp<qint64>(floorSeconds(from), -farthest, farthest);
    const qint64 limit = std::clamp<qint64>(floorSeconds(until), -farthest, farthest);
    if (limit <= s) return std::nullopt;
    const int current = offsetAt(Instant{static_cast<double>(s)}).seconds;
    if (s < tableStart - 1) {
        if (auto change = nextFromQt(s, std::min(limit, tableStart - 1), current)) return change;
        if (limit < tableStart) return std::nullopt;
        s = tableStart - 1;
    }
    if (s < tableEnd - 1) {
        const qint64 to = std::min(limit, tableEnd - 1);
        (void)offsetAt(Instant{static_cast<double>(to)});  // the table is complete up to `to`
        auto it = std::upper_bound(table_.begin(), table_.end(), s,
                                   [](qint64 v, const Transition& e) { return v < e.atUtc; });
        for (; it != table_.end() && it->atUtc <= to; ++it) {
            if (it->offset != current) {
                return OffsetChange{Instant{static_cast<double>(it->atUtc)}, current, it->offset};
            }
        }
        if (limit <= to) return std::nullopt;
        s = to;
    }
    return nextFromQt(s, limit, current);
}

// Qt's first change of offset away from `current` in (from, to]. Each step moves on to a
// later change, so the walk ends.
std::optional<OffsetChange> QtZoneDatabase::Rules::nextFromQt(qint64 from, qint64 to,
                                                              int current) const {
    while (from < to) {
        const QTimeZone::OffsetData next =
            zone_.nextTransition(QDateTime::fromSecsSinceEpoch(from, Qt::UTC));
        if (!next.atUtc.isValid()) return std::nullopt;
        const qint64 at = next.atUtc.toSecsSinceEpoch();
        if (at <= from || at > to) return std::nullopt;
        if (next.offsetFromUtc != current) {
            return OffsetChange{Instant{static_cast<double>(at)}, current, next.offsetFromUtc};
        }
        from = at;
    }
    return std::nullopt;
}

ZoneOffset QtZoneDatabase::Rules::direct(qint64 seconds) const {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return {zone_.offsetFromUtc(at), *abbreviations_[intern(zone_.abbreviation(at))]};
}

// The changes the tz file writes out. Asked from before the last of them, Qt 6.4 lists only
// those and leaves out the ones that follow from the file's closing POSIX rule: on "fat" files
// that is everything after 2037, on "slim" ones (zic's default) most changes of today.
void QtZoneDatabase::Rules::buildTable() const {
    const ZoneOffset initial = direct(tableStart);
    table_.push_back({tableStart, initial.seconds, intern(initial.abbreviation)});
    append(tableStart, tableEnd);
    knownUntil_ = table_.back().atUtc + 1;
}

// The changes after the written ones, which Qt gives when asked from after the last written
// one: added a few years beyond the instant asked for, so a slim file's zone costs little on
// first use and a fat file's nothing until an instant after 2037.
void QtZoneDatabase::Rules::extendTable(qint64 seconds) const {
    if (!pastWrittenChanges_) {
        // From just after the last written change on, the closing rule gives the time, also
        // where it and the state that change wrote out disagree (zic's slim files do that:
        // Ojinaga on 2022-10-30 is written as CST, and the rule says CDT until November 6).
        pastWrittenChanges_ = true;
        const ZoneOffset after = direct(knownUntil_);
        const ZoneOffset written = offsetOf(table_.back());
        if (after.seconds != written.seconds || after.abbreviation != written.abbreviation) {
            table_.push_back({knownUntil_, after.seconds, intern(after.abbreviation)});
        }
    }
    constexpr qint64 years = 4 * 31556952;
    const qint64 until = std::min(tableEnd, std::max(seconds, knownUntil_) + years);
    append(knownUntil_, until - 1);
    knownUntil_ = until;
}

// Qt's changes from `from` to `to`, both included, that come after the table's last.
void QtZoneDatabase::Rules::append(qint64 from, qint64 to) const {
    const QDateTime start = QDateTime::fromSecsSinceEpoch(from, Qt::UTC);
    const QDateTime end = QDateTime::fromSecsSinceEpoch(to, Qt::UTC);
    const QTimeZone::OffsetDataList transitions = zone_.transitions(start, end);
    table_.reserve(table_.size() + static_cast<std::size_t>(transitions.size()));
    for (const auto& transition : transitions) {
        const qint64 at = transition.atUtc.toSecsSinceEpoch();
        if (at <= table_.back().atUtc) continue;
        table_.push_back({at, transition.offsetFromUtc, intern(transition.abbreviation)});
    }
}

std::uint16_t QtZoneDatabase::Rules::intern(const QString& abbreviation) const {
    return intern(std::string_view(gmtFormAbbreviation(abbreviation)));
}

std::uint16_t QtZoneDatabase::Rules::intern(std::string_view abbreviation) const {
    for (std::size_t i = 0; i < abbreviations_.size(); ++i) {
        if (*abbreviations_[i] == abbreviation) return static_cast<std::uint16_t>(i);
    }
    // Every zone's abbreviations in one set, never emptied: a few hundred short strings in all
    // ("GMT", "BST", "-03"), where each zone keeping its own would cost every listed zone.
    static std::mutex mutex;
    static auto* all = new std::unordered_set<std::string>;
    const std::string* kept = nullptr;
    {
        const std::lock_guard lock(mutex);
        kept = &*all->emplace(abbreviation).first;
    }
    // A zone has a handful; past the index's range the first stands in rather than overflowing.
    if (abbreviations_.size() > UINT16_MAX) return 0;
    abbreviations_.push_back(kept);
    return static_cast<std::uint16_t>(abbreviations_.size() - 1);
}

}  // namespace kestrelwick
