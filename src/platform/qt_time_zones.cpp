/*
 * Answers which offset and abbreviation a time zone has at an instant, using Qt's time zone data.
 * QtZoneDatabase turns an identifier into a Rules object through rulesFor(), which remembers both
 * successes and failures, and hands out TimeZone values built on those objects. A Rules object
 * makes a sorted table of its transitions the first time one is needed and then answers by binary
 * search. These caches are filled inside const methods, so use from several threads needs a lock
 * outside.
 */
#include "platform/qt_time_zones.h"
#include "platform/zone_watcher.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <deque>

namespace kestrelwick {

// Turns numeric abbreviations into a GMT form and passes others through. "+0530" becomes
// "GMT+5:30", "-03" becomes "GMT-3" and "+00" becomes "GMT", while "CEST" is returned as it is.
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
    // Minutes below ten get a leading zero, so "+0005" gives "GMT+0:05".
    if (minutes != 0) text += (minutes < 10 ? ":0" : ":") + std::to_string(minutes);
    return text;
}

namespace {

// Offsets between these instants come from a table made on first use; others from Qt directly.
constexpr qint64 tableStart = -2208988800;  // 1900-01-01
constexpr qint64 tableEnd = 4102444800;     // 2100-01-01

// One row of a Rules table: the offset and abbreviation hold from atUtc, that second included,
// until the next row. The abbreviation is a view into strings the same Rules object owns.
struct Transition {
    qint64 atUtc;
    int offset;
    std::string_view abbreviation;
};

// Abbreviations people type, each to the zone usually meant.
const std::unordered_map<std::string_view, std::string_view>& abbreviationTable() {
    // Keys and values are views of string literals, so they stay valid for the whole run. An
    // ambiguous abbreviation is settled here by its single row: IST gives Asia/Kolkata.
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

// Accepts only relative names made of letters, digits and _ - + . between single slashes, because
// isZoneFile() appends the name to a directory path. "America/New_York" passes; "../x", "a//b" and
// "/a" do not.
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
        // After the last piece, slash equals the size, so start goes one past it and the loop
        // ends.
        start = slash + 1;
    }
    return true;
}

}  // namespace

class QtZoneDatabase::Rules final : public ZoneRules {
public:
    Rules(std::string identifier, QTimeZone zone)
        : identifier_(std::move(identifier)), zone_(std::move(zone)) {}

    const std::string& identifier() const override { return identifier_; }

    ZoneOffset offsetAt(Instant t) const override {
        const qint64 seconds = floorSeconds(t);
        if (seconds >= tableStart && seconds < tableEnd) {
            if (table_.empty()) buildTable();
            // Finds the first row later than the instant, then steps back to the one in force.
            // With rows at 100 and 200, the instant 150 finds 200 and uses 100, while 200 finds
            // the end and uses 200.
            auto it = std::upper_bound(table_.begin(), table_.end(), seconds,
                                       [](qint64 s, const Transition& e) { return s < e.atUtc; });
            if (it != table_.begin()) {
                --it;
                return {it->offset, it->abbreviation};
            }
        }
        return direct(seconds);
    }

private:
    ZoneOffset direct(qint64 seconds) const {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        return {zone_.offsetFromUtc(at), intern(zone_.abbreviation(at))};
    }

    void buildTable() const {
        const QDateTime from = QDateTime::fromSecsSinceEpoch(tableStart, Qt::UTC);
        const QDateTime to = QDateTime::fromSecsSinceEpoch(tableEnd, Qt::UTC);
        const ZoneOffset initial = direct(tableStart);
        // A row at the very start covers the time before the first transition. It also keeps the
        // table from staying empty for a zone without transitions, which would then be built again
        // on every call.
        table_.push_back({tableStart, initial.seconds, initial.abbreviation});
        for (const auto& transition : zone_.transitions(from, to)) {
            table_.push_back({transition.atUtc.toSecsSinceEpoch(), transition.offsetFromUtc,
                              intern(transition.abbreviation)});
        }
        // The sort is stable, so a transition at exactly tableStart stays after the initial row
        // and wins the lookup.
        std::stable_sort(table_.begin(), table_.end(),
                         [](const Transition& a, const Transition& b) { return a.atUtc < b.atUtc; });
    }

    // Returns a view of one stored copy per distinct text. A deque does not move its elements when
    // it grows at the end, so views given out earlier stay valid as long as this object lives.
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
    mutable std::deque<std::string> abbreviations_;  // stable addresses for the views above
};

QtZoneDatabase::QtZoneDatabase(const TextService& textService)
    : QtZoneDatabase(textService, Options{}) {}

// fallbackUtc_ is made from Qt's own UTC zone, so current() has an answer even when no zone can be
// loaded by name.
QtZoneDatabase::QtZoneDatabase(const TextService& textService, Options options)
    : options_(std::move(options)),
      fallbackUtc_(std::make_unique<Rules>("UTC", QTimeZone::utc())) {
    std::vector<std::string> ids;
    if (options_.knownIdentifiers) {
        ids = options_.knownIdentifiers();
    } else {
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
            // Drops fixed-offset names such as UTC+05:30 from the list, while plain UTC stays.
            if ((id.startsWith("UTC+") || id.startsWith("UTC-")) && id.size() > 4) continue;
            ids.push_back(id.toStdString());
        }
    }
    for (auto& id : ids) {
        // A repeated identifier is listed once, at its first position.
        if (!knownSet_.insert(id).second) continue;
        std::string spaced = id;
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        // America/New_York is stored beside its folded form, "america/new york".
        known_.push_back({id, textService.caseFolded(spaced)});
    }
}

QtZoneDatabase::~QtZoneDatabase() = default;

// Recognises a zone file by its four-byte signature, so other files in the directory are refused.
// A shorter file yields fewer bytes and fails the comparison.
bool QtZoneDatabase::isZoneFile(const std::string& identifier) const {
    if (!isSafeIdentifier(identifier)) return false;
    QFile file(options_.zoneInfoDirectory + u'/' + QString::fromStdString(identifier));
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.read(4) == "TZif";
}

const QtZoneDatabase::Rules* QtZoneDatabase::rulesFor(const std::string& identifier) const {
    if (auto it = rules_.find(identifier); it != rules_.end()) return it->second.get();
    // Failures are remembered too, so a name that was not found is not looked for on disk again by
    // this object.
    if (missing_.contains(identifier)) return nullptr;
    const bool known = knownSet_.contains(identifier) || isZoneFile(identifier);
    QTimeZone zone;
    // Listed identifiers may come from options_.knownIdentifiers without having passed the name
    // check, so it is made here for both sources. A refused name leaves the zone
    // default-constructed, which is invalid.
    if (known && isSafeIdentifier(identifier)) zone = QTimeZone(QByteArray::fromStdString(identifier));
    if (!zone.isValid()) {
        missing_.insert(identifier);
        return nullptr;
    }
    // The map holds the object by pointer, so its address stays the same when entries are added.
    return rules_.emplace(identifier, std::make_unique<Rules>(identifier, std::move(zone)))
        .first->second.get();
}

std::optional<TimeZone> QtZoneDatabase::zone(std::string_view identifier) const {
    if (const Rules* rules = rulesFor(std::string(identifier))) return TimeZone(*rules);
    return std::nullopt;
}

TimeZone QtZoneDatabase::current() const {
    const std::string id = options_.currentZoneID ? options_.currentZoneID() : systemTimeZoneID();
    if (const Rules* rules = rulesFor(id)) return TimeZone(*rules);
    // A system zone that names no tz file (a POSIX TZ rule, say): Qt's reading of it.
    if (!options_.currentZoneID) {
        // The control character cannot occur in an identifier that rulesFor() accepts, so this
        // entry does not collide with an ordinary zone. Having the id in the key gives each system
        // setting its own entry.
        const std::string key = "\x01system:" + id;
        auto it = rules_.find(key);
        if (it == rules_.end()) {
            QTimeZone system = QTimeZone::systemTimeZone();
            if (system.isValid()) {
                it = rules_.emplace(key, std::make_unique<Rules>(id.empty() ? "UTC" : id, system)).first;
            }
        }
        if (it != rules_.end()) return TimeZone(*it->second);
    }
    // Reached when the system zone is invalid, or when a supplied currentZoneID names no usable
    // zone.
    return TimeZone(*fallbackUtc_);
}

std::optional<TimeZone> QtZoneDatabase::zoneForAbbreviation(std::string_view abbreviation) const {
    const auto& table = abbreviationTable();
    // The match is case-sensitive, so "est" finds nothing. A match can still give an empty result,
    // when zone() cannot load the zone on this system.
    auto it = table.find(abbreviation);
    if (it == table.end()) return std::nullopt;
    return zone(it->second);
}

const std::vector<KnownZone>& QtZoneDatabase::knownZones() const { return known_; }

}  // namespace kestrelwick
