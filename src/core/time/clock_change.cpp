#include "core/time/clock_change.h"

#include <cstdlib>

#include "core/time/date_format.h"
#include "core/time/zone_comparison.h"

namespace kestrelwick {

std::optional<OffsetChange> upcomingClockChange(const TimeZone& zone, Instant now) {
    return zone.nextOffsetChange(now, Instant{now.seconds + clockChangeNoticeSeconds});
}

std::string durationText(std::int64_t minutes) {
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    std::string text;
    if (hours > 0) text = std::to_string(hours) + (hours == 1 ? " hr" : " hrs");
    if (rest > 0 || hours == 0) {
        if (!text.empty()) text += ' ';
        text += std::to_string(rest) + " min";
    }
    return text;
}

namespace {

// "Clocks go forward 1 hr on Sun, Mar 29" for a change, or none for one under half a minute.
std::optional<std::string> changeText(const TimeZone& zone, const OffsetChange& change) {
    const std::int64_t size = std::llabs(std::int64_t{change.after} - change.before);
    const std::int64_t minutes = (size + 30) / 60;
    if (minutes == 0) return std::nullopt;
    return std::string(change.after > change.before ? "Clocks go forward " : "Clocks go back ") +
           durationText(minutes) + " on " + formatDate(change.at, "EEE, MMM d", zone);
}

}  // namespace

std::optional<std::string> clockChangeLine(const TimeZone& zone, Instant now) {
    const std::optional<OffsetChange> change = upcomingClockChange(zone, now);
    if (!change) return std::nullopt;
    return changeText(zone, *change);
}

std::optional<std::string> clockChangeLine(const TimeZone& zone, Instant now,
                                           const TimeZone& userZone) {
    const std::optional<OffsetChange> change = upcomingClockChange(zone, now);
    if (!change) return std::nullopt;
    std::optional<std::string> line = changeText(zone, *change);
    if (!line) return std::nullopt;
    // The offset from the user now, and once both zones' changes of the week are behind: zones
    // that change by the same amount hours apart (New York and Los Angeles) end as they were.
    Instant settled = change->at;
    if (const auto user = upcomingClockChange(userZone, now); user && user->at.seconds > settled.seconds)
        settled = user->at;
    const std::string before = offsetText(std::int64_t{zone.secondsFromGMT(now)} - userZone.secondsFromGMT(now));
    std::string after = offsetText(std::int64_t{change->after} - userZone.secondsFromGMT(settled));
    if (after != before) {
        if (after.front() == 'S') after.front() = 's';  // "then same time as you"
        *line += " \u00B7 then " + after;
    }
    return line;
}

}  // namespace kestrelwick
