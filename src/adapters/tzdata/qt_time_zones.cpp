#include "adapters/tzdata/qt_time_zones.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>

namespace kestrelwick {

std::string gmtFormAbbreviation(const QString& abbreviation) {
    const qsizetype n = abbreviation.size();
    const bool signedDigits = (n == 3 || n == 5) &&
                              (abbreviation[0] == u'+' || abbreviation[0] == u'-') &&
                              std::all_of(abbreviation.begin() + 1, abbreviation.end(),
                                          [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!signedDigits) return abbreviation.toStdString();
    const int hours = abbreviation.mid(1, 2).toInt();
    const int minutes = n == 5 ? abbreviation.mid(3, 2).toInt() : 0;
    if (hours == 0 && minutes == 0) return "GMT";
    std::string text = "GMT";
    text += abbreviation[0] == u'+' ? '+' : '-';
    text += std::to_string(hours);
    if (minutes != 0) text += (minutes < 10 ? ":0" : ":") + std::to_string(minutes);
    return text;
}

namespace {

// Offsets between these instants come from a table made on first use; others from Qt directly.
constexpr qint64 tableStart = -2208988800;  // 1900-01-01
constexpr qint64 tableEnd = 4102444800;     // 2100-01-01

struct Transition {
    qint64 atUtc;
    int offset;
    std::string_view abbreviation;
};

// Abbreviations people type, each to the zone usually meant.
const std::unordered_map<std::string_view, std::string_view>& abbreviationTable() {
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"ACDT", "Australia/Adelaide"},  {"ACST", "Australia/Adelaide"},
        {"ADT", "America/Halifax"},      {"AEDT", "Australia/Sydney"},
        {"AEST", "Australia/Sydney"},    {"AKDT", "America/Anchorage"},
        {"AKST", "America/Anchorage"},   {"ART", "America/Argentina/Buenos_Aires"},
        {"AST", "America/Halifax"},      {"AWST", "Australia/Perth"},
        {"BRT", "America/Sao_Paulo"},    {"BST", "Europe/London"},
        {"CAT", "Africa/Harare"},        {"CDT", "America/Chicago"},
        {"CEST", "Europe/Paris"},        {"CET", "Europe/Paris"},
        {"CLT", "America/Santiago"},     {"COT", "America/Bogota"},
        {"CST", "America/Chicago"},      {"EAT", "Africa/Nairobi"},
        {"EDT", "America/New_York"},     {"EEST", "Europe/Athens"},
        {"EET", "Europe/Athens"},        {"EST", "America/New_York"},
        {"GMT", "GMT"},                  {"GST", "Asia/Dubai"},
        {"HKT", "Asia/Hong_Kong"},       {"HST", "Pacific/Honolulu"},
        {"ICT", "Asia/Bangkok"},         {"IDT", "Asia/Jerusalem"},
        {"IRST", "Asia/Tehran"},         {"IST", "Asia/Kolkata"},
        {"JST", "Asia/Tokyo"},           {"KST", "Asia/Seoul"},
        {"MDT", "America/Denver"},       {"MSK", "Europe/Moscow"},
        {"MST", "America/Denver"},       {"NDT", "America/St_Johns"},
        {"NST", "America/St_Johns"},     {"NZDT", "Pacific/Auckland"},
        {"NZST", "Pacific/Auckland"},    {"PDT", "America/Los_Angeles"},
        {"PET", "America/Lima"},         {"PHT", "Asia/Manila"},
        {"PKT", "Asia/Karachi"},         {"PST", "America/Los_Angeles"},
        {"SAST", "Africa/Johannesburg"}, {"SGT", "Asia/Singapore"},
        {"UTC", "UTC"},                  {"WAT", "Africa/Lagos"},
        {"WEST", "Europe/Lisbon"},       {"WET", "Europe/Lisbon"},
        {"WIB", "Asia/Jakarta"},
    };
    return table;
}

bool isSafeIdentifier(const std::string& id) {
    if (id.empty() || id.size() > 255 || id.front() == '/' || id.back() == '/') return false;
    std::size_t start = 0;
    while (start <= id.size()) {
        std::size_t slash = id.find('/', start);
        if (slash == std::string::npos) slash = id.size();
        const std::string_view piece(id.data() + start, slash - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        for (char c : piece) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+' || c == '.';
            if (!ok) return false;
        }
        start = slash + 1;
    }
    return true;
}

// What a TZif file (RFC 8536) says: its changes from 1900 on, the state at 1900 first, and the
// POSIX rule it closes with (empty when it has none). Nothing for files it cannot read, or
// that count leap seconds (their times are not UTC).
struct FileChange {
    qint64 atUtc;
    int offset;
    QByteArray abbreviation;
};

struct ZoneFile {
    std::vector<FileChange> changes;
    std::string rule;
};

std::optional<ZoneFile> readZoneFile(const QByteArray& data) {
    const auto byteAt = [&](qsizetype at) { return static_cast<unsigned char>(data[at]); };
    const auto number = [&](qsizetype at, int size) {
        std::uint64_t value = 0;
        for (int k = 0; k < size; ++k) value = value << 8 | byteAt(at + k);
        return size == 4 ? static_cast<qint64>(static_cast<std::int32_t>(value))
                         : static_cast<qint64>(value);
    };
    constexpr qsizetype headerSize = 44;
    if (data.size() < headerSize || !data.startsWith("TZif")) return std::nullopt;
    qsizetype header = 0;
    int timeSize = 4;
    const auto count = [&](int k) { return number(header + 20 + 4 * k, 4); };
    const auto blockSize = [&] {
        return count(3) * (timeSize + 1) + count(4) * 6 + count(5) + count(2) * (timeSize + 4) +
               count(1) + count(0);
    };
    for (int k = 0; k < 6; ++k) {
        if (count(k) < 0 || count(k) > 100000) return std::nullopt;
    }
    if (data[4] != '\0') {  // version 2 and later: skip the 32-bit block for the 64-bit one
        header = headerSize + blockSize();
        timeSize = 8;
        if (data.size() < header + headerSize || data.mid(header, 4) != "TZif") return std::nullopt;
        for (int k = 0; k < 6; ++k) {
            if (count(k) < 0 || count(k) > 100000) return std::nullopt;
        }
    }
    const qint64 isUtCount = count(0), leapCount = count(2), timeCount = count(3),
                 typeCount = count(4), charCount = count(5);
    const qsizetype times = header + headerSize;
    const qsizetype indices = times + timeCount * timeSize;
    const qsizetype types = indices + timeCount;
    const qsizetype chars = types + typeCount * 6;
    const qsizetype end = header + headerSize + blockSize();
    if (leapCount != 0 || typeCount == 0 || data.size() < end) return std::nullopt;
    (void)isUtCount;

    const auto change = [&](qint64 at, qint64 type) -> std::optional<FileChange> {
        if (type >= typeCount) return std::nullopt;
        const qsizetype entry = types + type * 6;
        const qint64 name = byteAt(entry + 5);
        if (name >= charCount) return std::nullopt;
        const qint64 offset = number(entry, 4);
        if (offset < -89999 || offset > 93599) return std::nullopt;  // RFC 8536: -25 h to +26 h
        const QByteArray text = data.mid(chars + name, charCount - name);
        return FileChange{at, static_cast<int>(offset), text.left(text.indexOf('\0'))};
    };
    ZoneFile file;
    std::optional<FileChange> state = change(tableStart, 0);
    if (!state) return std::nullopt;
    for (qint64 k = 0; k < timeCount; ++k) {
        const qint64 at = number(times + k * timeSize, timeSize);
        std::optional<FileChange> next = change(at, byteAt(indices + k));
        if (!next) return std::nullopt;
        if (at <= tableStart) {
            state = FileChange{tableStart, next->offset, next->abbreviation};
        } else if (at < tableEnd) {
            if (state) file.changes.push_back(*std::exchange(state, std::nullopt));
            if (at > file.changes.back().atUtc) file.changes.push_back(*next);
        }
    }
    if (state) file.changes.push_back(*state);
    if (timeSize == 8 && data.size() > end + 1 && data[end] == '\n' && data.endsWith('\n')) {
        file.rule = data.mid(end + 1, data.size() - end - 2).toStdString();
    }
    return file;
}

// Reads a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30", "JST-9") as glibc takes
// it: names of three or more letters (or anything in angle brackets), offsets up to 24 hours, and
// optional change dates. Gives the standard time's name, or nothing for text that is no rule.
class PosixRuleReader {
public:
    explicit PosixRuleReader(std::string_view text) : s_(text) {}

    std::optional<std::string> standardName() {
        std::string standard;
        if (!name(&standard) || !time(24)) return std::nullopt;
        if (done()) return standard;
        if (!name(nullptr)) return std::nullopt;
        if (!done() && s_[i_] != ',' && !time(24)) return std::nullopt;
        if (done()) return standard;
        if (!take(',') || !date() || !take(',') || !date() || !done()) return std::nullopt;
        return standard;
    }

private:
    bool done() const { return i_ == s_.size(); }
    bool take(char c) {
        if (done() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool name(std::string* out) {
        std::size_t from = i_, to = i_;
        if (take('<')) {
            from = to = i_;
            while (to < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[to])) ||
                                      s_[to] == '+' || s_[to] == '-')) {
                ++to;
            }
            i_ = to;
            if (!take('>')) return false;
        } else {
            while (to < s_.size() && std::isalpha(static_cast<unsigned char>(s_[to]))) ++to;
            i_ = to;
        }
        if (to - from < 3) return false;
        if (out) *out = std::string(s_.substr(from, to - from));
        return true;
    }
    bool number(int max) {
        int value = 0, digits = 0;
        while (!done() && digits < 3 && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
            value = value * 10 + (s_[i_++] - '0');
            ++digits;
        }
        return digits > 0 && value <= max;
    }
    bool time(int maxHours) {
        if (!take('+')) take('-');
        if (!number(maxHours)) return false;
        for (int part = 0; part < 2 && take(':'); ++part) {
            if (!number(59)) return false;
        }
        return true;
    }
    bool date() {
        if (take('J')) {
            if (!number(365)) return false;
        } else if (take('M')) {
            if (!number(12) || !take('.') || !number(5) || !take('.') || !number(6)) return false;
        } else if (!number(365)) {
            return false;
        }
        return !take('/') || time(167);
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

class QtZoneDatabase::Rules final : public ZoneRules {
public:
    Rules(std::string identifier, QTimeZone zone)
        : identifier_(std::move(identifier)), zone_(std::move(zone)) {}

    // A zone given by a file's own changes, then by `tail`: the rule the file closes with, or
    // with none, no further change.
    Rules(std::string identifier, const std::vector<FileChange>& changes, QTimeZone tail,
          bool ruled)
        : identifier_(std::move(identifier)), zone_(std::move(tail)) {
        for (const FileChange& c : changes) {
            table_.push_back({c.atUtc, c.offset, intern(QString::fromLatin1(c.abbreviation))});
        }
        knownUntil_ = ruled ? table_.back().atUtc + 1 : tableEnd;
    }

    const std::string& identifier() const override { return identifier_; }

    ZoneOffset offsetAt(Instant t) const override {
        const qint64 seconds = floorSeconds(t);
        if (seconds >= tableStart && seconds < tableEnd) {
            if (table_.empty()) buildTable();
            if (seconds >= knownUntil_) extendTable(seconds);
            auto it = std::upper_bound(table_.begin(), table_.end(), seconds,
                                       [](qint64 s, const Transition& e) { return s < e.atUtc; });
            if (it != table_.begin()) {
                --it;
                return {it->offset, it->abbreviation};
            }
        }
        return direct(seconds);
    }

    // From the same table as the offsets, and beyond it (or before 1900) from Qt's changes, which
    // there follow the closing POSIX rule.
    std::optional<OffsetChange> nextOffsetChange(Instant from, Instant until) const override {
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

private:
    // Qt's first change of offset away from `current` in (from, to]. Each step moves on to a
    // later change, so the walk ends.
    std::optional<OffsetChange> nextFromQt(qint64 from, qint64 to, int current) const {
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

    ZoneOffset direct(qint64 seconds) const {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        return {zone_.offsetFromUtc(at), intern(zone_.abbreviation(at))};
    }

    // The changes the tz file writes out. Asked from before the last of them, Qt 6.4 lists only
    // those and leaves out the ones that follow from the file's closing POSIX rule: on "fat" files
    // that is everything after 2037, on "slim" ones (zic's default) most changes of today.
    void buildTable() const {
        const ZoneOffset initial = direct(tableStart);
        table_.push_back({tableStart, initial.seconds, initial.abbreviation});
        append(tableStart, tableEnd);
        knownUntil_ = table_.back().atUtc + 1;
    }

    // The changes after the written ones, which Qt gives when asked from after the last written
    // one: added a few years beyond the instant asked for, so a slim file's zone costs little on
    // first use and a fat file's nothing until an instant after 2037.
    void extendTable(qint64 seconds) const {
        if (!pastWrittenChanges_) {
            // From just after the last written change on, the closing rule gives the time, also
            // where it and the state that change wrote out disagree (zic's slim files do that:
            // Ojinaga on 2022-10-30 is written as CST, and the rule says CDT until November 6).
            pastWrittenChanges_ = true;
            const ZoneOffset after = direct(knownUntil_);
            const Transition& written = table_.back();
            if (after.seconds != written.offset || after.abbreviation != written.abbreviation) {
                table_.push_back({knownUntil_, after.seconds, after.abbreviation});
            }
        }
        constexpr qint64 years = 4 * 31556952;
        const qint64 until = std::min(tableEnd, std::max(seconds, knownUntil_) + years);
        append(knownUntil_, until - 1);
        knownUntil_ = until;
    }

    // Qt's changes from `from` to `to`, both included, that come after the table's last.
    void append(qint64 from, qint64 to) const {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(from, Qt::UTC);
        const QDateTime end = QDateTime::fromSecsSinceEpoch(to, Qt::UTC);
        for (const auto& transition : zone_.transitions(start, end)) {
            const qint64 at = transition.atUtc.toSecsSinceEpoch();
            if (at <= table_.back().atUtc) continue;
            table_.push_back({at, transition.offsetFromUtc, intern(transition.abbreviation)});
        }
    }

    std::string_view intern(const QString& abbreviation) const {
        const std::string text = gmtFormAbbreviation(abbreviation);
        for (const std::string& known : abbreviations_) {
            if (known == text) return known;
        }
        return abbreviations_.emplace_back(text);
    }

    std::string identifier_;
    QTimeZone zone_;
    mutable std::vector<Transition> table_;
    mutable qint64 knownUntil_ = tableStart;  // the table is complete before this instant
    mutable bool pastWrittenChanges_ = false;
    mutable std::deque<std::string> abbreviations_;  // stable addresses for the views above
};

QtZoneDatabase::QtZoneDatabase(const TextService& textService)
    : QtZoneDatabase(textService, Options{}) {}

QtZoneDatabase::QtZoneDatabase(const TextService& textService, Options options)
    : options_(std::move(options)),
      fallbackUtc_(std::make_unique<Rules>("UTC", QTimeZone::utc())) {
    std::vector<std::string> ids;
    if (options_.knownIdentifiers) {
        ids = options_.knownIdentifiers();
    } else {
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
            if ((id.startsWith("UTC+") || id.startsWith("UTC-")) && id.size() > 4) continue;
            ids.push_back(id.toStdString());
        }
    }
    for (auto& id : ids) {
        if (!knownSet_.insert(id).second) continue;
        std::string spaced = id;
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        known_.push_back({id, textService.caseFolded(spaced)});
    }
}

QtZoneDatabase::~QtZoneDatabase() = default;

bool QtZoneDatabase::isZoneFile(const std::string& identifier) const {
    if (!isSafeIdentifier(identifier)) return false;
    QFile file(options_.zoneInfoDirectory + u'/' + QString::fromStdString(identifier));
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.read(4) == "TZif";
}

const QtZoneDatabase::Rules* QtZoneDatabase::rulesFor(const std::string& identifier) const {
    if (auto it = rules_.find(identifier); it != rules_.end()) return it->second.get();
    if (missing_.contains(identifier)) return nullptr;
    const bool known = knownSet_.contains(identifier) || isZoneFile(identifier);
    QTimeZone zone;
    if (known && isSafeIdentifier(identifier)) zone = QTimeZone(QByteArray::fromStdString(identifier));
    if (!zone.isValid()) {
        missing_.insert(identifier);
        return nullptr;
    }
    return rules_.emplace(identifier, std::make_unique<Rules>(identifier, std::move(zone)))
        .first->second.get();
}

std::optional<TimeZone> QtZoneDatabase::zone(std::string_view identifier) const {
    if (const Rules* rules = rulesFor(std::string(identifier))) return TimeZone(*rules);
    return std::nullopt;
}

TimeZone QtZoneDatabase::current() const {
    const Rules* rules =
        options_.currentZoneID ? rulesFor(options_.currentZoneID()) : systemRules();
    return TimeZone(rules ? *rules : *fallbackUtc_);
}

// The system's zone as glibc reads it. TZ unset: the localtime file. Empty: UTC. After an optional
// ':', a path (to a zone file, a link to one or a copy of one) or an identifier under the zone
// directory; without ':', a POSIX rule too. Anything else is UTC, as it is for glibc.
const QtZoneDatabase::Rules* QtZoneDatabase::systemRules() const {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) return rulesForPath(options_.localTimePath);
    std::string_view value(tz);
    const bool colon = value.starts_with(':');
    if (colon) value.remove_prefix(1);
    if (value.empty()) return colon ? rulesForPath(options_.localTimePath) : nullptr;
    if (value.front() == '/') {
        return rulesForPath(QString::fromLocal8Bit(value.data(), value.size()));
    }
    if (const Rules* rules = rulesFor(std::string(value))) return rules;
    return colon ? nullptr : rulesForPosixRule(std::string(value));
}

// A path names the zone whose file it is under the zone directory (also through links, and
// through a "zoneinfo" directory elsewhere); a file with no such name gives its content.
const QtZoneDatabase::Rules* QtZoneDatabase::rulesForPath(const QString& path) const {
    const QString zoneDirectory = QDir::cleanPath(options_.zoneInfoDirectory) + u'/';
    const QString elsewhere = QStringLiteral("/zoneinfo/");
    QString current = QDir::cleanPath(path);
    for (int hop = 0; hop < 40; ++hop) {
        QString rest;
        if (current.startsWith(zoneDirectory)) {
            rest = current.mid(zoneDirectory.size());
        } else if (const qsizetype at = current.lastIndexOf(elsewhere); at >= 0) {
            rest = current.mid(at + elsewhere.size());
        }
        if (rest.startsWith(QStringLiteral("posix/"))) rest = rest.mid(6);  // the same files
        if (!rest.isEmpty()) {
            if (const Rules* rules = rulesFor(rest.toStdString())) return rules;
        }
        const QByteArray local = current.toLocal8Bit();
        char target[PATH_MAX];
        const ssize_t n = ::readlink(local.constData(), target, sizeof target);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) break;
        QString next = QString::fromLocal8Bit(target, n);
        if (!next.startsWith(u'/')) next = QFileInfo(current).path() + u'/' + next;
        current = QDir::cleanPath(next);
    }
    return rulesForFileContent(current);
}

// A zone file known only by its content (a localtime file copied rather than linked): the zone
// whose file under the zone directory is the same, byte for byte; else the file's own changes and
// closing rule. Read again only when the file changes.
const QtZoneDatabase::Rules* QtZoneDatabase::rulesForFileContent(const QString& path) const {
    struct stat info {};
    const QByteArray local = path.toLocal8Bit();
    if (::stat(local.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const std::int64_t changed =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (lastRead_.path == path && lastRead_.device == info.st_dev &&
        lastRead_.inode == info.st_ino && lastRead_.size == info.st_size &&
        lastRead_.changed == changed) {
        return lastRead_.rules;
    }
    lastRead_ = {path, info.st_dev, info.st_ino, info.st_size, changed, nullptr};
    constexpr qint64 largest = 1 << 20;
    QFile file(path);
    if (info.st_size > largest || !file.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray content = file.read(largest);
    if (!content.startsWith("TZif")) return nullptr;

    const QString zoneDirectory = options_.zoneInfoDirectory + u'/';
    for (const KnownZone& known : known_) {
        if (!isSafeIdentifier(known.identifier)) continue;
        const QFileInfo candidate(zoneDirectory + QString::fromStdString(known.identifier));
        // A link stands for its target, which is a file of its own.
        if (candidate.isSymLink() || candidate.size() != content.size()) continue;
        QFile other(candidate.filePath());
        if (!other.open(QIODevice::ReadOnly) || other.readAll() != content) continue;
        if (const Rules* rules = rulesFor(known.identifier)) return lastRead_.rules = rules;
    }
    // A file of no zone of the database: its own changes, then its rule.
    lastRead_.rules = rulesForZoneFile(content);
    return lastRead_.rules;
}

// A POSIX rule is named by its standard time's abbreviation in the engine's form ("CET",
// "GMT+3:30"). Where a zone of the database has that identifier and reads differently (EST, a
// fixed zone, against a rule with daylight time), it is named by the rule up to its dates, so a
// stored copy of the name never gives the other zone. Zones are never looked up by these names.
const QtZoneDatabase::Rules* QtZoneDatabase::rulesForPosixRule(const std::string& rule) const {
    const std::string key = "\x01rule:" + rule;
    if (auto it = rules_.find(key); it != rules_.end()) return it->second.get();
    if (missing_.contains(key)) return nullptr;
    const std::optional<std::string> standard = PosixRuleReader(rule).standardName();
    QTimeZone zone;
    if (standard) zone = QTimeZone(QByteArray::fromStdString(rule));
    if (!zone.isValid()) {
        missing_.insert(key);
        return nullptr;
    }
    const std::string name = gmtFormAbbreviation(QString::fromStdString(*standard));
    auto rules = std::make_unique<Rules>(name, zone);
    if (!agreesWithZoneNamed(*rules)) {
        rules = std::make_unique<Rules>(rule.substr(0, rule.find(',')), zone);
    }
    return rules_.emplace(key, std::move(rules)).first->second.get();
}

// Whether the database's zone of the identifier `rules` has, if there is one, reads the same.
bool QtZoneDatabase::agreesWithZoneNamed(const Rules& rules) const {
    const Rules* same = rulesFor(rules.identifier());
    if (!same) return true;
    const Instant january{1768478400}, july{1784116800};  // 2026-01-15, 2026-07-15 noon
    for (const Instant t : {january, july}) {
        if (same->offsetAt(t).seconds != rules.offsetAt(t).seconds) return false;
    }
    return true;
}

// A zone file of its own, named like a POSIX rule by its closing rule's standard abbreviation
// (or the abbreviation of its last state), or else by "localtime".
const QtZoneDatabase::Rules* QtZoneDatabase::rulesForZoneFile(const QByteArray& content) const {
    const std::string key = "\x01file:" + content.toStdString();
    if (auto it = rules_.find(key); it != rules_.end()) return it->second.get();
    const std::optional<ZoneFile> file = readZoneFile(content);
    if (!file) return nullptr;
    std::optional<std::string> standard;
    QTimeZone tail;
    if (!file->rule.empty()) standard = PosixRuleReader(file->rule).standardName();
    if (standard) tail = QTimeZone(QByteArray::fromStdString(file->rule));
    const bool ruled = tail.isValid();
    if (!ruled) {
        standard = file->changes.back().abbreviation.toStdString();
        tail = QTimeZone(file->changes.back().offset);
    }
    std::string name = gmtFormAbbreviation(QString::fromStdString(*standard));
    auto rules = std::make_unique<Rules>(name, file->changes, tail, ruled);
    if (name.empty() || !agreesWithZoneNamed(*rules)) {
        rules = std::make_unique<Rules>("localtime", file->changes, tail, ruled);
    }
    return rules_.emplace(key, std::move(rules)).first->second.get();
}

std::optional<TimeZone> QtZoneDatabase::zoneForAbbreviation(std::string_view abbreviation) const {
    const auto& table = abbreviationTable();
    auto it = table.find(abbreviation);
    if (it == table.end()) return std::nullopt;
    return zone(it->second);
}

const std::vector<KnownZone>& QtZoneDatabase::knownZones() const { return known_; }

}  // namespace kestrelwick
