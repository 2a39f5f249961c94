#pragma once

// Every known zone of a database, compared with Qt's own reading of the same zone instant by
// instant: the copy-format text, offset, abbreviation, day number, work status and offset text.

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <climits>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/tzdata/abbreviations.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "core/time/date_format.h"
#include "core/time/zone_comparison.h"

namespace kestrelwick::testing {

// Instants from start (inclusive) to end (exclusive) every step seconds, plus around each change
// of the zone in that time.
struct SweepSpan {
    qint64 start;
    qint64 end;
    qint64 step;
};

inline qint64 startOfYear(int year) {
    return QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

// 2026 and 2027 at noon and midnight UTC of every day.
inline std::vector<SweepSpan> nearYears() {
    return {{startOfYear(2026), startOfYear(2028), 43200}};
}

// Sample years after the last change fat tz files write out (2037), where only a file's closing
// rule speaks: every 49 hours, so the hour of day moves round.
inline std::vector<SweepSpan> lateYears() {
    std::vector<SweepSpan> spans;
    for (int year : {2038, 2087, 2099})
        spans.push_back({startOfYear(year), startOfYear(year + 1), 49 * 3600});
    return spans;
}

struct SweepResult {
    long zones = 0;
    long instants = 0;
    long mismatches = 0;
    std::vector<std::string> firstMismatches;
};

namespace sweep {

struct Reading {
    int offset;
    QString abbreviation;
    bool operator==(const Reading&) const = default;
};

// Qt's per-instant reading. (Qt's UTC zones give no offset data, only the offset.)
inline Reading qtReading(const QTimeZone& zone, qint64 s) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(s, Qt::UTC);
    const QTimeZone::OffsetData data = zone.offsetData(at);
    if (data.offsetFromUtc == INT_MIN) return {zone.offsetFromUtc(at), zone.abbreviation(at)};
    return {data.offsetFromUtc, data.abbreviation};
}

// From `from` on, up to the next stretch, Qt reads the zone as offset and abbreviation.
struct Stretch {
    qint64 from;
    int offset;
    std::string abbreviation;  // in the GMT form the engine gives
};

// Qt's reading of a zone over a span as stretches of one reading each. Qt is read once a week
// and at each change its list names; where two readings differ, bisection finds the second the
// reading changes. (Reading Qt at every instant checked costs too much under sanitizers.)
class Timeline {
public:
    Timeline(const QTimeZone& zone, const SweepSpan& span) : zone_(zone) {
        std::vector<qint64> probes;
        for (qint64 s = span.start; s < span.end; s += 7 * 86400) probes.push_back(s);
        probes.push_back(span.end - 1);
        for (const auto& t :
             zone.transitions(QDateTime::fromSecsSinceEpoch(span.start, Qt::UTC),
                              QDateTime::fromSecsSinceEpoch(span.end - 1, Qt::UTC))) {
            const qint64 at = t.atUtc.toSecsSinceEpoch();
            if (at > span.start) probes.insert(probes.end(), {at - 1, at});
        }
        std::sort(probes.begin(), probes.end());
        probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
        Reading previous = qtReading(zone, probes.front());
        add(probes.front(), previous);
        for (std::size_t k = 1; k < probes.size(); ++k) {
            Reading next = qtReading(zone, probes[k]);
            refine(probes[k - 1], previous, probes[k], next);
            previous = std::move(next);
        }
    }

    const Stretch& at(qint64 s) const {
        auto it = std::upper_bound(stretches_.begin(), stretches_.end(), s,
                                   [](qint64 v, const Stretch& x) { return v < x.from; });
        return *(it - 1);
    }
    const std::vector<Stretch>& stretches() const { return stretches_; }

private:
    void add(qint64 from, const Reading& reading) {
        stretches_.push_back({from, reading.offset, gmtFormAbbreviation(reading.abbreviation)});
    }

    // lo reads as `low`, hi as `high`: records where the reading changes in (lo, hi].
    void refine(qint64 lo, const Reading& low, qint64 hi, const Reading& high) {
        if (low == high) return;
        if (hi - lo == 1) return add(hi, high);
        const qint64 mid = lo + (hi - lo) / 2;
        const Reading middle = qtReading(zone_, mid);
        refine(lo, low, mid, middle);
        refine(mid, middle, hi, high);
    }

    const QTimeZone& zone_;
    std::vector<Stretch> stretches_;
};

}  // namespace sweep

inline SweepResult sweepEveryZone(const QtZoneDatabase& zones,
                                  const std::vector<SweepSpan>& spans) {
    static const char* weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SweepResult result;
    const auto user = zones.zone("UTC");
    if (!user) {
        result.mismatches = 1;
        result.firstMismatches.push_back("no UTC zone");
        return result;
    }
    for (const KnownZone& known : zones.knownZones()) {
        ++result.zones;
        const auto zone = zones.zone(known.identifier);
        const QTimeZone qt(QByteArray::fromStdString(known.identifier));
        if (!zone || !qt.isValid()) {
            ++result.mismatches;
            result.firstMismatches.push_back(known.identifier + ": not a zone");
            continue;
        }
        for (const SweepSpan& span : spans) {
            const sweep::Timeline timeline(qt, span);
            // The grid, and a second and a minute either side of each change, read from Qt afresh.
            std::vector<std::pair<qint64, sweep::Stretch>> instants;
            for (qint64 s = span.start; s < span.end; s += span.step)
                instants.emplace_back(s, timeline.at(s));
            for (const sweep::Stretch& change : timeline.stretches()) {
                if (change.from == span.start) continue;
                for (qint64 d : {-60, -1, 0, 60}) {
                    const sweep::Reading r = sweep::qtReading(qt, change.from + d);
                    instants.emplace_back(
                        change.from + d,
                        sweep::Stretch{0, r.offset, gmtFormAbbreviation(r.abbreviation)});
                }
            }
            for (const auto& [s, want] : instants) {
                const Instant t{static_cast<double>(s)};
                const QDateTime local = QDateTime::fromSecsSinceEpoch(s + want.offset, Qt::UTC);
                const QDate date = local.date();
                const QTime time = local.time();
                const int hour = time.hour();
                char wantText[64];
                std::snprintf(wantText, sizeof wantText, "%s, %s %d at %d:%02d %s",
                              weekdays[date.dayOfWeek() - 1], months[date.month() - 1], date.day(),
                              hour % 12 == 0 ? 12 : hour % 12, time.minute(),
                              hour < 12 ? "AM" : "PM");
                const std::string& wantAbbreviation = want.abbreviation;
                const std::int64_t wantDay = QDate(1970, 1, 1).daysTo(date);
                const int dow = date.dayOfWeek();
                const WorkStatus wantStatus =
                    dow >= 6                  ? WorkStatus::Weekend
                    : hour >= 9 && hour <= 16 ? WorkStatus::WorkingHours
                    : (hour >= 7 && hour <= 8) || (hour >= 17 && hour <= 20)
                        ? WorkStatus::EarlyOrEvening
                        : WorkStatus::OffHours;

                const ZoneOffset got = zone->offsetAt(t);
                const std::string gotText = formatDate(t, "EEE, MMM d 'at' h:mm a", *zone);
                const bool ok = gotText == wantText && got.seconds == want.offset &&
                                got.abbreviation == wantAbbreviation &&
                                dayNumber(*zone, t) == wantDay &&
                                workStatus(*zone, t) == wantStatus &&
                                offsetText(*zone, t, *user) == offsetText(want.offset);
                ++result.instants;
                if (!ok && ++result.mismatches <= 10) {
                    result.firstMismatches.push_back(
                        known.identifier + " at " + std::to_string(s) + ": " + gotText + " vs " +
                        std::string(wantText) + ", offset " + std::to_string(got.seconds) + " vs " +
                        std::to_string(want.offset) + ", " + std::string(got.abbreviation) +
                        " vs " + wantAbbreviation);
                }
            }
        }
    }
    return result;
}

// Every known zone from 1900 on, stretch by stretch: a second and a minute around each change Qt
// lists (the written ones, and those of the three years after the last), the middle of each
// stretch between two, and days after the last. Offset and abbreviation only, against Qt's
// per-instant reading; the sweeps above check the texts made from them, and the years after.
inline SweepResult sweepEveryStretch(const QtZoneDatabase& zones) {
    SweepResult result;
    const qint64 start = startOfYear(1900), end = startOfYear(2100);
    const auto at = [](qint64 s) { return QDateTime::fromSecsSinceEpoch(s, Qt::UTC); };
    for (const KnownZone& known : zones.knownZones()) {
        ++result.zones;
        const auto zone = zones.zone(known.identifier);
        const QTimeZone qt(QByteArray::fromStdString(known.identifier));
        if (!zone || !qt.isValid()) {
            ++result.mismatches;
            result.firstMismatches.push_back(known.identifier + ": not a zone");
            continue;
        }
        std::vector<qint64> changes;
        for (const auto& t : qt.transitions(at(start), at(end - 1))) {
            changes.push_back(t.atUtc.toSecsSinceEpoch());
        }
        if (!changes.empty()) {
            const qint64 last = changes.back();
            for (const auto& t : qt.transitions(at(last + 1), at(last + 3 * 31556952))) {
                changes.push_back(t.atUtc.toSecsSinceEpoch());
            }
        }
        std::sort(changes.begin(), changes.end());
        changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
        std::vector<qint64> instants = {start};
        for (std::size_t k = 0; k < changes.size(); ++k) {
            for (qint64 d : {-60, -1, 0, 1, 60}) instants.push_back(changes[k] + d);
            if (k + 1 < changes.size())
                instants.push_back(changes[k] + (changes[k + 1] - changes[k]) / 2);
        }
        if (!changes.empty()) {
            for (qint64 d : {86400, 7 * 86400, 30 * 86400}) instants.push_back(changes.back() + d);
        }
        for (qint64 s : instants) {
            if (s < start || s >= end) continue;
            const sweep::Reading want = sweep::qtReading(qt, s);
            const std::string wantAbbreviation = gmtFormAbbreviation(want.abbreviation);
            const ZoneOffset got = zone->offsetAt(Instant{static_cast<double>(s)});
            ++result.instants;
            if ((got.seconds != want.offset || got.abbreviation != wantAbbreviation) &&
                ++result.mismatches <= 10) {
                result.firstMismatches.push_back(
                    known.identifier + " at " + std::to_string(s) + ": offset " +
                    std::to_string(got.seconds) + " vs " + std::to_string(want.offset) + ", " +
                    std::string(got.abbreviation) + " vs " + wantAbbreviation);
            }
        }
    }
    return result;
}

// Spans across the ends of the table the engine keeps (1900 and 2100): before and after them the
// engine reads Qt's own changes.
inline std::vector<SweepSpan> acrossTableEnds() {
    return {{startOfYear(1899), startOfYear(1901), 86400},
            {startOfYear(2099), startOfYear(2101), 86400}};
}

// Every known zone's changes of offset over the spans against the changes of Qt's reading of the
// zone: walked one after the other with nextOffsetChange from each span's start, and asked for
// in the week after each day of the span, as the clock-change lines ask.
inline SweepResult sweepOffsetChanges(const QtZoneDatabase& zones,
                                      const std::vector<SweepSpan>& spans) {
    SweepResult result;
    const auto describe = [](const std::optional<OffsetChange>& c) {
        if (!c) return std::string("none");
        return std::to_string(static_cast<qint64>(c->at.seconds)) + " " +
               std::to_string(c->before) + " to " + std::to_string(c->after);
    };
    const auto same = [](const std::optional<OffsetChange>& a, const std::optional<OffsetChange>& b) {
        if (!a || !b) return a.has_value() == b.has_value();
        return a->at == b->at && a->before == b->before && a->after == b->after;
    };
    for (const KnownZone& known : zones.knownZones()) {
        ++result.zones;
        const auto zone = zones.zone(known.identifier);
        const QTimeZone qt(QByteArray::fromStdString(known.identifier));
        if (!zone || !qt.isValid()) {
            ++result.mismatches;
            result.firstMismatches.push_back(known.identifier + ": not a zone");
            continue;
        }
        for (const SweepSpan& span : spans) {
            const sweep::Timeline timeline(qt, span);
            std::vector<OffsetChange> want;
            int offset = timeline.stretches().front().offset;
            for (const sweep::Stretch& stretch : timeline.stretches()) {
                if (stretch.offset == offset) continue;
                want.push_back({Instant{static_cast<double>(stretch.from)}, offset, stretch.offset});
                offset = stretch.offset;
            }
            const auto mismatch = [&](const std::string& what, const std::optional<OffsetChange>& got,
                                      const std::optional<OffsetChange>& expected) {
                if (++result.mismatches <= 10) {
                    result.firstMismatches.push_back(known.identifier + " " + what + ": " +
                                                     describe(got) + " vs " + describe(expected));
                }
            };
            const Instant end{static_cast<double>(span.end - 1)};
            Instant from{static_cast<double>(span.start)};
            for (std::size_t k = 0; k <= want.size(); ++k) {
                const std::optional<OffsetChange> got = zone->nextOffsetChange(from, end);
                const std::optional<OffsetChange> expected =
                    k < want.size() ? std::optional(want[k]) : std::nullopt;
                ++result.instants;
                if (!same(got, expected)) {
                    mismatch("walked from " + std::to_string(static_cast<qint64>(from.seconds)), got,
                             expected);
                    break;
                }
                if (got) from = got->at;
            }
            auto next = want.begin();
            for (qint64 s = span.start; s + 7 * 86400 < span.end; s += 86400) {
                while (next != want.end() && next->at.seconds <= s) ++next;
                const Instant at{static_cast<double>(s)}, until{static_cast<double>(s + 7 * 86400)};
                const std::optional<OffsetChange> expected =
                    next != want.end() && next->at <= until ? std::optional(*next) : std::nullopt;
                const std::optional<OffsetChange> got = zone->nextOffsetChange(at, until);
                ++result.instants;
                if (!same(got, expected)) mismatch("in the week from " + std::to_string(s), got, expected);
            }
        }
    }
    return result;
}

}  // namespace kestrelwick::testing
