#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/instant.h"

namespace kestrelwick {

// What a zone says about one instant: its offset from GMT and its abbreviation, together.
// The abbreviation may be empty; it stays valid as long as the zone database lives.
struct ZoneOffset {
    int seconds = 0;
    std::string_view abbreviation;
};

// A change of a zone's offset from GMT: from `at` on the zone is `after` seconds from GMT, up to
// then it was `before`. Changes of the abbreviation alone are none.
struct OffsetChange {
    Instant at;
    int before = 0;
    int after = 0;
};

// The rules of one zone, owned by the zone database.
class ZoneRules {
public:
    virtual ~ZoneRules() = default;
    virtual const std::string& identifier() const = 0;
    virtual ZoneOffset offsetAt(Instant t) const = 0;
    // The first change of offset after `from` and no later than `until`, if there is one.
    virtual std::optional<OffsetChange> nextOffsetChange(Instant from, Instant until) const = 0;
};

// A cheap, non-owning handle to a zone of the database.
class TimeZone {
public:
    explicit TimeZone(const ZoneRules& rules) : rules_(&rules) {}

    const std::string& identifier() const { return rules_->identifier(); }
    ZoneOffset offsetAt(Instant t) const { return rules_->offsetAt(t); }
    int secondsFromGMT(Instant t) const { return rules_->offsetAt(t).seconds; }
    std::string abbreviation(Instant t) const { return std::string(rules_->offsetAt(t).abbreviation); }
    std::optional<OffsetChange> nextOffsetChange(Instant from, Instant until) const {
        return rules_->nextOffsetChange(from, until);
    }
    // Whether both read the same rules: a database keeps each zone's rules for as long as it
    // lives, so the same zone read again is the same rules.
    bool sameRules(const TimeZone& other) const { return rules_ == other.rules_; }

private:
    const ZoneRules* rules_;
};

// A known identifier together with the form the search matches against: underscores read as
// spaces, case folded.
struct KnownZone {
    std::string identifier;
    std::string searchKey;
};

// The system's time-zone database.
class ZoneDatabase {
public:
    virtual ~ZoneDatabase() = default;

    // The zone an identifier names, compared exactly; none for anything the database lacks.
    virtual std::optional<TimeZone> zone(std::string_view identifier) const = 0;
    // The user's zone, read afresh at every call.
    virtual TimeZone current() const = 0;
    // The zone commonly meant by an abbreviation such as "EST", if any.
    virtual std::optional<TimeZone> zoneForAbbreviation(std::string_view abbreviation) const = 0;
    // Every identifier the database knows, in its order; fixed while the program runs.
    virtual const std::vector<KnownZone>& knownZones() const = 0;
    // Forgets anything remembered about the system zone.
    virtual void resetSystemTimeZone() = 0;
};

}  // namespace kestrelwick
