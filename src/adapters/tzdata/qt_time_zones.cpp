/*
 * Answers zone lookups by identifier, abbreviation or current setting, all ending in Rules objects
 * that the database owns. The constructor builds the list of known zones once; rulesFor() then
 * loads rules on first use and remembers both successes and failures. The const lookups write to
 * those caches without a lock, so one object must not be used from several threads at once.
 */
#include "adapters/tzdata/qt_time_zones.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <utility>

#include "adapters/tzdata/abbreviations.h"
#include "adapters/tzdata/zone_identifier.h"
#include "adapters/tzdata/zone_rules.h"

namespace kestrelwick {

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
            // Skipped ids stay out of knownSet_ too, so "UTC+05:30" resolves only if a zone file
            // has that name; plain "UTC" is kept.
            if ((id.startsWith("UTC+") || id.startsWith("UTC-")) && id.size() > 4) continue;
            ids.push_back(id.toStdString());
        }
    }
    for (auto& id : ids) {
        // A repeated id is dropped, and the first one keeps its place in the list.
        if (!knownSet_.insert(id).second) continue;
        std::string spaced = id;
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        // The second value is for matching typed text: "America/New_York" is stored with
        // "america/new york".
        known_.push_back({id, textService.caseFolded(spaced)});
    }
}

// Defined here because the header only declares Rules, and unique_ptr needs the complete type to
// delete it.
QtZoneDatabase::~QtZoneDatabase() = default;

bool QtZoneDatabase::isZoneFile(const std::string& identifier) const {
    // The identifier becomes part of a path, so it is checked before a file is opened.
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
    // Checked again because an id found in knownSet_ never went through isZoneFile().
    if (known && isSafeIdentifier(identifier)) zone = QTimeZone(QByteArray::fromStdString(identifier));
    if (!zone.isValid()) {
        // A failure is remembered for the object's lifetime, so a zone file added later is not
        // noticed for this identifier.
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
    // An identifier from currentZoneID that can't be resolved falls back to UTC, not to the
    // system's zone.
    const Rules* rules =
        options_.currentZoneID ? rulesFor(options_.currentZoneID()) : systemRules();
    return TimeZone(rules ? *rules : *fallbackUtc_);
}

std::optional<TimeZone> QtZoneDatabase::zoneForAbbreviation(std::string_view abbreviation) const {
    const std::optional<std::string_view> identifier = zoneUsuallyMeantBy(abbreviation);
    if (!identifier) return std::nullopt;
    return zone(*identifier);
}

const std::vector<KnownZone>& QtZoneDatabase::knownZones() const { return known_; }

}  // namespace kestrelwick
