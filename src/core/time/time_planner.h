#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <string>

#include "ports/instant.h"

namespace kestrelwick {

// Moves the shown instant in 30-minute steps away from the current minute, which it reads from
// `now` whenever it needs it.
class TimePlanner {
public:
    static constexpr std::int64_t stepMinutes = 30;
    static constexpr std::int64_t minSteps = -24;
    static constexpr std::int64_t maxSteps = 96;

    TimePlanner(std::function<Instant()> now, Instant anchor) : now_(std::move(now)), anchor_(anchor) {}

    std::int64_t steps() const { return steps_; }
    Instant anchor() const { return anchor_; }
    bool shifted() const { return steps_ != 0; }

    void setSteps(std::int64_t n);
    Instant plannedDate() const;
    // The instant the steps count from: the anchor while shifted; else the one a move away from
    // now would take at this moment, the latest whole half hour of UTC at or before `now`.
    Instant gridAnchor() const;
    // The instant `steps` steps after `anchor`.
    static Instant stepFrom(Instant anchor, std::int64_t steps) {
        return Instant{anchor.seconds + static_cast<double>(steps * stepMinutes * 60)};
    }

private:
    std::function<Instant()> now_;
    std::int64_t steps_ = 0;
    Instant anchor_;
};

// The caption of the planner for a number of steps ("Now · drag to plan a time", "In 1h 30m",
// "12h ago"); a number beyond the planner's range reads as the end it is clamped to.
std::string plannerHeaderText(std::int64_t steps);

// A slider position as a whole step: the nearest integer, halves away from zero.
std::int64_t roundedSliderValue(double value);

}  // namespace kestrelwick
