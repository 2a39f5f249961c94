#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ports/instant.h"
#include "ports/time_zone.h"

namespace kestrelwick {

class TimePlanner;

// Where "the next time that suits everyone" takes the planner.
struct SuitableStep {
    // The planner's step to move to (for TimePlanner::setSteps); none when it does not move.
    std::optional<std::int64_t> steps;
    // How many of the zones are outside working hours at that step: 0 when everyone is working.
    int outsideWorkingHours = 0;
    // What the planner's caption says: empty where everyone is working (the planner's own caption
    // then, "In 3h"); "No time in the next 48 hrs when everyone is working; 1 city outside
    // working hours" at the best step short of that; and why, when the planner does not move.
    std::string caption;
};

// The first of the planner's steps after `fromSteps`, up to the last (48 hours ahead), at which
// every zone is in working hours (as workStatus says), the steps counted from `gridAnchor`.
// Without one, the first step with the fewest zones on a weekend or in off hours and, among
// those, the fewest outside working hours; only steps where someone is working count. Nothing
// when there is no such step.
SuitableStep nextSuitableStep(std::int64_t fromSteps, Instant gridAnchor,
                              const std::vector<TimeZone>& zones);

// The same from where the planner is, for the user's zone and every listed zone the database
// knows (each zone once, unknown identifiers left out).
SuitableStep nextSuitableStep(const TimePlanner& planner, const std::vector<std::string>& zoneIDs,
                              const ZoneDatabase& zones);

}  // namespace kestrelwick
