/*
 * Checks the two conversions from floating-point seconds to 64-bit integers, at the ends of the
 * range and around zero: saturatingInt64 cuts toward zero, floorSeconds rounds down.
 */
#include "ports/instant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrelwick {
namespace {

TEST(SaturatingInt64, CutsAtTheEndsOfTheRange) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Doubles just below 2^63 are 1024 apart. The largest int64 has no exact double and rounds up
    // to 2^63, so a range check against it must exclude equality.
    const double belowTwoTo63 = std::nextafter(9223372036854775808.0, 0.0);  // 2^63 - 1024
    struct Case {
        double value;
        std::int64_t want;
    } cases[] = {
        {std::nan(""), 0},
        {infinity, max},
        {-infinity, min},
        {9223372036854775808.0, max},  // 2^63
        {1e19, max},
        {-9223372036854775808.0, min},  // -2^63 fits exactly
        {-1e19, min},
        {belowTwoTo63, 9223372036854774784},
        {-belowTwoTo63, -9223372036854774784},
        {9.21e18, 9210000000000000000},  // inside the range, kept as it is
        {-9.21e18, -9210000000000000000},
        {1.9, 1},  // toward zero
        {-1.9, -1},
        {0.0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(saturatingInt64(c.value), c.want) << c.value;
}

TEST(FloorSeconds, RoundsDown) {
    // Cutting toward zero would give 0 here; the last case shows that rounding down saturates too.
    EXPECT_EQ(floorSeconds(Instant{-0.5}), -1);
    EXPECT_EQ(floorSeconds(Instant{59.999}), 59);
    EXPECT_EQ(floorSeconds(Instant{-1e300}), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace kestrelwick
