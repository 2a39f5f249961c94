#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrelwick {

// A point in time: seconds since 1970-01-01 00:00:00 UTC, negative before.
struct Instant {
    double seconds = 0.0;

    friend constexpr bool operator==(Instant, Instant) = default;
    friend constexpr auto operator<=>(Instant, Instant) = default;
};

// Converts a double to int64 without undefined behaviour: NaN gives 0 and values beyond the
// range are pinned to its ends. Every instant the clock works with lies far inside.
inline std::int64_t saturatingInt64(double value) {
    if (std::isnan(value)) return 0;
    constexpr double twoTo63 = 9223372036854775808.0;  // exact; one past the largest int64
    if (value >= twoTo63) return std::numeric_limits<std::int64_t>::max();
    if (value < -twoTo63) return std::numeric_limits<std::int64_t>::min();  // -2^63 itself fits
    return static_cast<std::int64_t>(value);
}

// Whole seconds at or before the instant.
inline std::int64_t floorSeconds(Instant t) { return saturatingInt64(std::floor(t.seconds)); }

}  // namespace kestrelwick
