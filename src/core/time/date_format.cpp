/*
 * Turns instants into text in two stages: a pattern is parsed once into a list of tokens, and
 * formatting walks that list over the civil time of the instant in the given zone. formatDate adds
 * a cache in front, keyed by pattern and zone identifier, so a repeated call skips the parsing. A
 * formatter holds nothing about a zone, which is why the zone is passed again on each call.
 * Entries stay in the cache until the process ends.
 */
#include "core/time/date_format.h"

#include <unordered_map>

#include "core/time/civil_time.h"

namespace kestrelwick {
namespace {

// Indexed by weekday minus one, so weekday 1 is Sunday and 7 is Saturday; months likewise count
// from 1.
constexpr std::string_view weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Digits come out lowest first, so they are collected in a buffer and copied backwards after the
// padding zeros. The width is a minimum and does not count the minus sign: 7 at width 2 gives
// "07", 2026 at width 1 stays "2026".
void appendNumber(std::string& out, std::int64_t value, int width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char digits[24];
    int n = 0;
    // The body runs at least once, so zero still yields one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
}

}  // namespace

DateFormatter::DateFormatter(std::string_view pattern) {
    auto addLiteral = [this](std::string_view text) {
        if (text.empty()) return;
        // Adjacent literal text shares one token: in "d 'at' h" the space, the quoted word and the
        // next space become a single " at " between the day and hour tokens.
        if (tokens_.empty() || tokens_.back().field != Field::Literal)
            tokens_.push_back({Field::Literal, 0, {}});
        tokens_.back().literal += text;
    };
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted literal; two quotes stand for one quote, inside or outside.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                addLiteral("'");
                i += 2;
                continue;
            }
            ++i;
            // Inside quotes letters lose their meaning as symbols, so the "a" of 'at' is plain
            // text. A quote that is never closed makes the rest of the pattern literal.
            while (i < pattern.size()) {
                if (pattern[i] == '\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        addLiteral("'");
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                addLiteral(pattern.substr(i, 1));
                ++i;
            }
            continue;
        }
        // The length of a run of the same character becomes the token's width, so "h:mm" parses to
        // an hour of width 1, the literal ":" and a minute of width 2.
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        const int width = static_cast<int>(run);
        switch (c) {
            case 'E': tokens_.push_back({Field::Weekday, width, {}}); break;
            case 'M':
                // One or two letters give the number, three or more the short name; the name's
                // length does not grow with the width.
                tokens_.push_back({width >= 3 ? Field::MonthName : Field::MonthNumber, width, {}});
                break;
            case 'd': tokens_.push_back({Field::Day, width, {}}); break;
            case 'h': tokens_.push_back({Field::Hour12, width, {}}); break;
            case 'H': tokens_.push_back({Field::Hour24, width, {}}); break;
            case 'm': tokens_.push_back({Field::Minute, width, {}}); break;
            case 's': tokens_.push_back({Field::Second, width, {}}); break;
            case 'a': tokens_.push_back({Field::DayPeriod, width, {}}); break;
            case 'y': tokens_.push_back({Field::Year, width, {}}); break;
            default: addLiteral(pattern.substr(i, run)); break;
        }
        i += run;
    }
}

std::string DateFormatter::format(Instant t, const TimeZone& zone) const {
    const CivilTime c = civilTime(t, zone);
    std::string out;
    out.reserve(32);
    for (const Token& token : tokens_) {
        switch (token.field) {
            case Field::Literal: out += token.literal; break;
            case Field::Weekday: out += weekdayNames[c.weekday - 1]; break;
            case Field::MonthName: out += monthNames[c.month - 1]; break;
            case Field::MonthNumber: appendNumber(out, c.month, token.width); break;
            case Field::Day: appendNumber(out, c.day, token.width); break;
            // Hours 0 and 12 both read as 12: 0 is 12 AM, 12 is 12 PM and 15 is 3 PM.
            case Field::Hour12: appendNumber(out, c.hour % 12 == 0 ? 12 : c.hour % 12, token.width); break;
            case Field::Hour24: appendNumber(out, c.hour, token.width); break;
            case Field::Minute: appendNumber(out, c.minute, token.width); break;
            case Field::Second: appendNumber(out, c.second, token.width); break;
            case Field::DayPeriod: out += c.hour < 12 ? "AM" : "PM"; break;
            case Field::Year:
                // The remainder of a negative year is negative in C++, so 100 is added before the
                // second remainder: year -1 gives 99.
                if (token.width == 2) appendNumber(out, ((c.year % 100) + 100) % 100, 2);
                else appendNumber(out, c.year, token.width);
                break;
        }
    }
    return out;
}

namespace {

std::unordered_map<std::string, DateFormatter>& formatterCache() {
    static std::unordered_map<std::string, DateFormatter> cache;
    return cache;
}

}  // namespace

std::string formatDate(Instant t, std::string_view pattern, const TimeZone& zone) {
    auto& cache = formatterCache();
    thread_local std::string key;
    key.assign(pattern);
    key += '|';
    key += zone.identifier();
    auto it = cache.find(key);
    // The pattern is parsed only on a miss.
    if (it == cache.end()) it = cache.emplace(key, DateFormatter(pattern)).first;
    return it->second.format(t, zone);
}

std::size_t formatterCacheSize() { return formatterCache().size(); }

}  // namespace kestrelwick
