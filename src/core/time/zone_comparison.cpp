/*
 * Compares a zone's clock with the user's at one instant, as an offset in words and as a relation
 * between local dates, and sorts a zone's local time into a work status. The date and status
 * functions work from the zone's civil time, so a clock change is reflected from the instant it
 * takes effect.
 */
#include "core/time/zone_comparison.h"

#include "core/time/civil_time.h"

namespace kestrelwick {

std::string_view displayText(DayRelation relation) {
    switch (relation) {
        case DayRelation::Yesterday: return "Yesterday";
        case DayRelation::Today: return "Today";
        case DayRelation::Tomorrow: return "Tomorrow";
    }
    return "Today";
}

std::string offsetText(std::int64_t difference) {
    if (difference == 0) return "Same time as you";
    // Unsigned, so that the most negative difference has its magnitude too.
    const std::uint64_t absolute = difference < 0 ? 0 - static_cast<std::uint64_t>(difference) : static_cast<std::uint64_t>(difference);
    const std::uint64_t hours = absolute / 3600;
    // Seconds short of a whole minute are dropped. For 19800 the hours are 5 and the minutes 1800
    // / 60 = 30, giving "5h 30m".
    const std::uint64_t minutes = absolute % 3600 / 60;
    std::string text = std::to_string(hours);
    if (minutes == 0) {
        text += hours == 1 ? " hr" : " hrs";
    } else {
        text += "h ";
        text += std::to_string(minutes);
        text += 'm';
    }
    text += difference > 0 ? " ahead" : " behind";
    return text;
}

std::string offsetText(const TimeZone& zone, Instant t, const TimeZone& userZone) {
    return offsetText(std::int64_t{zone.secondsFromGMT(t)} - userZone.secondsFromGMT(t));
}

std::int64_t dayNumber(const TimeZone& zone, Instant t) { return civilTime(t, zone).dayNumber; }

std::optional<DayRelation> dayRelation(const TimeZone& zone, Instant t, const TimeZone& userZone) {
    switch (dayNumber(zone, t) - dayNumber(userZone, t)) {
        case -1: return DayRelation::Yesterday;
        case 0: return DayRelation::Today;
        case 1: return DayRelation::Tomorrow;
        // Local dates can be two apart: at 10:30 UTC on a Tuesday it is Wednesday at UTC+14 and
        // still Monday at UTC-12. No relation is given then.
        default: return std::nullopt;
    }
}

WorkStatus workStatus(const TimeZone& zone, Instant t) {
    const CivilTime c = civilTime(t, zone);
    // Tested before the hours, so Saturday at 10:00 is a weekend and not working hours.
    if (c.weekday == 1 || c.weekday == 7) return WorkStatus::Weekend;
    // Hour 16 is included, so working hours run from 9:00 until just before 17:00.
    if (c.hour >= 9 && c.hour <= 16) return WorkStatus::WorkingHours;
    if (c.hour == 7 || c.hour == 8 || (c.hour >= 17 && c.hour <= 20)) return WorkStatus::EarlyOrEvening;
    return WorkStatus::OffHours;
}

}  // namespace kestrelwick
