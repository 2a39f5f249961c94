#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ports/instant.h"
#include "ports/time_zone.h"

namespace kestrelwick {

// Formats instants with one date pattern (the symbols EEE MMM d dd h hh H HH mm ss a yyyy and
// quoted literals), in English with a 12-hour clock whatever the user's locale. The pattern is
// parsed once, at construction.
class DateFormatter {
public:
    explicit DateFormatter(std::string_view pattern);

    std::string format(Instant t, const TimeZone& zone) const;

private:
    enum class Field { Literal, Weekday, MonthName, MonthNumber, Day, Hour12, Hour24, Minute,
                       Second, DayPeriod, Year };
    struct Token {
        Field field;
        int width;
        std::string literal;
    };

    std::vector<Token> tokens_;
};

// The instant as text in the zone's local time, through a process-wide cache holding one
// formatter per pattern and zone identifier, made on first use. The zone's rules are always the
// ones passed in, so a handle from a database that is gone is never used.
std::string formatDate(Instant t, std::string_view pattern, const TimeZone& zone);

// How many formatters the cache holds.
std::size_t formatterCacheSize();

}  // namespace kestrelwick
