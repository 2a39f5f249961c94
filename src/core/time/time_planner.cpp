/*
 * Keeps a planned time as a step count from an anchor on the half-hour grid. At step 0 the shown
 * instant follows the clock; leaving 0 fixes the anchor, and later moves count from it until the
 * planner returns to 0.
 */
#include "core/time/time_planner.h"

#include <algorithm>
#include <cmath>

namespace kestrelwick {

void TimePlanner::setSteps(std::int64_t n) {
    std::int64_t c = n;
    if (c < minSteps) c = minSteps;
    if (c > maxSteps) c = maxSteps;
    // Must run before steps_ changes, because gridAnchor returns the old anchor once the planner
    // is shifted.
    if (steps_ == 0 && c != 0) anchor_ = gridAnchor();
    steps_ = c;
}

Instant TimePlanner::gridAnchor() const {
    if (steps_ != 0) return anchor_;
    constexpr double stepSeconds = stepMinutes * 60;
    // At 3:47 UTC the anchor is 3:30, so step 1 is 4:00.
    return Instant{std::floor(now_().seconds / stepSeconds) * stepSeconds};
}

Instant TimePlanner::plannedDate() const {
    if (steps_ == 0) return now_();
    return stepFrom(anchor_, steps_);
}

std::string plannerHeaderText(std::int64_t steps) {
    if (steps == 0) return "Now \u00B7 drag to plan a time";
    // A planner never holds more than its range, so a caption is never asked beyond it.
    steps = std::clamp(steps, TimePlanner::minSteps, TimePlanner::maxSteps);
    // Step 3 is 90 minutes, "In 1h 30m"; step -24 is -720, "12h ago".
    const std::int64_t product = steps * TimePlanner::stepMinutes;
    const std::int64_t m = product < 0 ? -product : product;
    std::string body;
    if (m <= 59) {
        body = std::to_string(m) + "m";
    } else if (m % 60 == 0) {
        body = std::to_string(m / 60) + "h";
    } else {
        body = std::to_string(m / 60) + "h " + std::to_string(m % 60) + "m";
    }
    return steps > 0 ? "In " + body : body + " ago";
}

std::int64_t roundedSliderValue(double value) { return saturatingInt64(std::round(value)); }

}  // namespace kestrelwick
