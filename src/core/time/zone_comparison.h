#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ports/instant.h"
#include "ports/time_zone.h"

namespace kestrelwick {

enum class WorkStatus { WorkingHours, EarlyOrEvening, OffHours, Weekend };
enum class DayRelation { Yesterday, Today, Tomorrow };

std::string_view displayText(DayRelation relation);

// How far the zone's clock is from the user's ("3 hrs ahead", "5h 30m behind", "Same time as
// you"), given the user's zone.
std::string offsetText(const TimeZone& zone, Instant t, const TimeZone& userZone);
// The text for a difference in seconds, positive when the zone is ahead.
std::string offsetText(std::int64_t differenceSeconds);

// Days from 1970-01-01 to the zone's local date at the instant.
std::int64_t dayNumber(const TimeZone& zone, Instant t);

std::optional<DayRelation> dayRelation(const TimeZone& zone, Instant t, const TimeZone& userZone);

WorkStatus workStatus(const TimeZone& zone, Instant t);

}  // namespace kestrelwick
