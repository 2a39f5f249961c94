#pragma once

#include <cstdint>
#include <limits>

#include "ports/instant.h"
#include "ports/time_zone.h"

namespace kestrelwick {

// The wall-clock fields of an instant in a zone, proleptic Gregorian calendar.
struct CivilTime {
    std::int64_t year = 1970;
    int month = 1;    // 1 to 12
    int day = 1;      // 1 to 31
    int weekday = 5;  // 1 is Sunday, 7 is Saturday
    int hour = 0;     // 0 to 23
    int minute = 0;
    int second = 0;
    std::int64_t dayNumber = 0;  // days from 1970-01-01 to this date
};

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days from 1970-01-01 to the given date, and back (H. Hinnant's algorithms).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr CivilTime civilFromLocalSeconds(std::int64_t localSeconds) {
    CivilTime c;
    const std::int64_t days = floorDiv(localSeconds, 86400);
    // Taken from the remainder: days * 86400 leaves the range near its lower end.
    const std::int64_t secondOfDay = localSeconds % 86400 + (localSeconds % 86400 < 0 ? 86400 : 0);
    c.dayNumber = days;
    c.hour = static_cast<int>(secondOfDay / 3600);
    c.minute = static_cast<int>(secondOfDay % 3600 / 60);
    c.second = static_cast<int>(secondOfDay % 60);
    c.weekday = static_cast<int>(floorDiv(days + 4, 7) * -7 + days + 4) + 1;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    return c;
}

// The local seconds are pinned to the ends of the range, as the instant's seconds already are.
inline CivilTime civilTime(Instant t, int offsetSeconds) {
    std::int64_t local = 0;
    if (__builtin_add_overflow(floorSeconds(t), std::int64_t{offsetSeconds}, &local)) {
        local = offsetSeconds > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return civilFromLocalSeconds(local);
}

inline CivilTime civilTime(Instant t, const TimeZone& zone) {
    return civilTime(t, zone.secondsFromGMT(t));
}

}  // namespace kestrelwick
