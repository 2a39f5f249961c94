#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ports/instant.h"
#include "ports/time_zone.h"

namespace kestrelwick {

// How far ahead a coming change of a zone's clocks is told: a week, counted from the real
// current instant (the store's `now`), whatever the planner shows.
inline constexpr double clockChangeNoticeSeconds = 7 * 86400;

// The zone's first change of offset after `now` and at most a week later, if any.
std::optional<OffsetChange> upcomingClockChange(const TimeZone& zone, Instant now);

// A length of time in whole minutes as the heads-up and planner texts say it: "30 min", "1 hr",
// "1 hr 30 min", "2 hrs", "48 hrs".
std::string durationText(std::int64_t minutes);

// The heads-up line of the user's own row, when the zone's clocks change within a week of `now`:
// "Clocks go forward 1 hr on Sun, Mar 29", "Clocks go back 30 min on Sun, Apr 5". The day is the
// zone's own date of the first instant after the change, as the rows write dates. None when
// there is no change in that week (or one of less than half a minute).
std::optional<std::string> clockChangeLine(const TimeZone& zone, Instant now);

// The heads-up line of a listed zone's row: as above, and when the change moves the zone's
// offset from the user (the user's clocks do not change with it the same way at the same
// instant), what that offset will be: "Clocks go forward 1 hr on Sun, Mar 8 · then 4 hrs
// behind". A change of the user's clocks alone is told on the user's own row, not here.
std::optional<std::string> clockChangeLine(const TimeZone& zone, Instant now,
                                           const TimeZone& userZone);

}  // namespace kestrelwick
