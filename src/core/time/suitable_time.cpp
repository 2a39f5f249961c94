/*
 * Scans the planner's half-hour steps forward for a time that suits a set of zones, judging each
 * zone by its work status at that instant. The first step with every zone in working hours ends
 * the scan; otherwise the best compromise seen is returned with a caption, or no step with the
 * reason. The overload taking a planner gathers the zones and hands over the planner's own step
 * and grid anchor, so the step returned counts from the same instant as the planner's.
 */
#include "core/time/suitable_time.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "core/time/clock_change.h"
#include "core/time/time_planner.h"
#include "core/time/zone_comparison.h"

namespace kestrelwick {

SuitableStep nextSuitableStep(std::int64_t fromSteps, Instant gridAnchor,
                              const std::vector<TimeZone>& zones) {
    const std::int64_t from = std::clamp(fromSteps, TimePlanner::minSteps, TimePlanner::maxSteps);
    // The caption names what is left of the range: from step 0 that is 96 * 30 = 2880 minutes, "48
    // hrs"; from step 90 it is 180 minutes, "3 hrs".
    const std::string within =
        "No time in the next " + durationText((TimePlanner::maxSteps - from) * TimePlanner::stepMinutes);
    if (from == TimePlanner::maxSteps) {
        return {std::nullopt, 0, "No later time: the planner goes 48 hrs ahead at most"};
    }
    const int count = static_cast<int>(zones.size());
    struct Candidate {
        std::int64_t steps;
        int away;     // on a weekend or in off hours
        int outside;  // not in working hours
    };
    std::optional<Candidate> best;
    bool everyoneOnAWeekend = true;
    // Without the check on count, an empty list would pass as everyone working, since none would
    // be outside.
    for (std::int64_t k = from + 1; count > 0 && k <= TimePlanner::maxSteps; ++k) {
        const Instant t = TimePlanner::stepFrom(gridAnchor, k);
        int away = 0, outside = 0, weekend = 0;
        for (const TimeZone& zone : zones) {
            const WorkStatus status = workStatus(zone, t);
            outside += status != WorkStatus::WorkingHours;
            away += status == WorkStatus::OffHours || status == WorkStatus::Weekend;
            weekend += status == WorkStatus::Weekend;
        }
        everyoneOnAWeekend = everyoneOnAWeekend && weekend == count;
        if (outside == 0) return {k, 0, {}};
        if (outside == count) continue;  // nobody is working
        // The pair is compared in order, so fewer zones away wins first: (0 away, 2 outside) beats
        // (1, 1). The strict comparison keeps the earliest of equal steps.
        if (!best || std::tie(away, outside) < std::tie(best->away, best->outside)) {
            best = Candidate{k, away, outside};
        }
    }
    if (best) {
        return {best->steps, best->outside,
                within + " when everyone is working; " + std::to_string(best->outside) +
                    (best->outside == 1 ? " city" : " cities") + " outside working hours"};
    }
    if (count > 0 && everyoneOnAWeekend) return {std::nullopt, 0, within + ": every city is on a weekend"};
    return {std::nullopt, 0, within + " when anyone is working"};
}

SuitableStep nextSuitableStep(const TimePlanner& planner, const std::vector<std::string>& zoneIDs,
                              const ZoneDatabase& zones) {
    std::vector<TimeZone> all{zones.current()};
    // The user's zone goes in first, so listing it again adds nothing to the counts.
    std::unordered_set<std::string> seen{all.front().identifier()};
    for (const std::string& id : zoneIDs) {
        if (seen.contains(id)) continue;
        if (std::optional<TimeZone> zone = zones.zone(id)) {
            seen.insert(id);
            all.push_back(*zone);
        }
    }
    return nextSuitableStep(planner.steps(), planner.gridAnchor(), all);
}

}  // namespace kestrelwick
