/*
 * Checks how two zones compare at one instant: the wording of their offset, the relation of their
 * calendar dates, the day number and the working-hours status. The zones are fakes with fixed
 * offsets, one of them with a change at a chosen second, so no result depends on the host's zone
 * data. offsetText is tested first on a plain difference in seconds, where the wording is decided,
 * and later on two zones, where the offsets in force at the instant matter. Instants at and beyond
 * the int64 range have a test of their own.
 */
#include "core/time/zone_comparison.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/time/civil_time.h"
#include "support/fakes.h"

namespace kestrelwick {
namespace {

using testing::FixedZone;

// Seconds below a whole minute are dropped: 3659 is 60 minutes and reads "1 hr ahead". The
// direction comes from the sign before that rounding, so -1 is "0 hrs behind", and exactly 0 is
// "Same time as you". Left-over minutes switch to the "5h 30m" form, and 1 is the one hour count
// written "hr".
TEST(OffsetText, FromTheDifference) {
    struct Case {
        std::int64_t seconds;
        const char* want;
    } cases[] = {
        {0, "Same time as you"},  {3600, "1 hr ahead"},      {-7200, "2 hrs behind"},
        {19800, "5h 30m ahead"},  {20700, "5h 45m ahead"},   {-1800, "0h 30m behind"},
        {93600, "26 hrs ahead"},  {59, "0 hrs ahead"},       {-1, "0 hrs behind"},
        {2700, "0h 45m ahead"},   {3659, "1 hr ahead"},      {-2700, "0h 45m behind"},
    };
    for (auto c : cases) EXPECT_EQ(offsetText(c.seconds), c.want) << c.seconds;
}

// The text is defined for every difference; the most negative one has no negation in int64.
TEST(OffsetText, AtTheEndsOfTheRange) {
    // Both ends are 2562047788015215 hours and about 1808 seconds, so the remainder reads 30m. The
    // hours and minutes must come out right without negating the value first.
    EXPECT_EQ(offsetText(INT64_MIN), "2562047788015215h 30m behind");
    EXPECT_EQ(offsetText(INT64_MAX), "2562047788015215h 30m ahead");
}

// Instants far outside the clock's years pin the local time to the ends of the range instead
// of overflowing when the offset is added (the sanitizer build sees any overflow).
TEST(CivilTime, InstantsBeyondTheRangeArePinned) {
    FixedZone east("East", 14 * 3600, ""), west("West", -12 * 3600, ""), utc("UTC", 0, "");
    const CivilTime latest = civilFromLocalSeconds(INT64_MAX), earliest = civilFromLocalSeconds(INT64_MIN);
    EXPECT_GT(latest.year, 292'000'000'000);
    EXPECT_LT(earliest.year, -292'000'000'000);
    // 9.3e18 lies just past the int64 limit of about 9.22e18, so it checks the edge, while 1e300
    // and infinity check values that no integer conversion can take. East is used here because its
    // positive offset pushes further past the upper end; the loop below uses west for the lower
    // end.
    for (double seconds : {1e300, 9.3e18, HUGE_VAL}) {
        for (const FixedZone* zone : {&east, &utc}) {
            const CivilTime c = civilTime(Instant{seconds}, TimeZone(*zone));
            EXPECT_EQ(c.dayNumber, latest.dayNumber) << seconds;
            EXPECT_EQ(c.second, latest.second) << seconds;
        }
    }
    for (double seconds : {-1e300, -9.3e18, -HUGE_VAL}) {
        for (const FixedZone* zone : {&west, &utc}) {
            const CivilTime c = civilTime(Instant{seconds}, TimeZone(*zone));
            EXPECT_EQ(c.dayNumber, earliest.dayNumber) << seconds;
            EXPECT_EQ(c.second, earliest.second) << seconds;
        }
    }
    // These zones are 26 hours apart and normally never share a date, but beyond the range both
    // land on the same last day.
    EXPECT_EQ(dayRelation(TimeZone(east), Instant{1e300}, TimeZone(west)), DayRelation::Today);
    EXPECT_EQ(workStatus(TimeZone(west), Instant{-1e300}), workStatus(TimeZone(utc), Instant{-1e300}));
    // Near an end but inside the range, the offset still counts.
    const CivilTime nearEnd = civilTime(Instant{-9.2e18}, 3600);
    // The fields are put back together into seconds and must match exactly. Doubles of this size
    // are 1024 apart, so adding 3600 in floating point would give 4096; the offset has to be added
    // in integers.
    EXPECT_EQ(nearEnd.dayNumber * 86400 + nearEnd.hour * 3600 + nearEnd.minute * 60 + nearEnd.second,
              std::int64_t(-9.2e18) + 3600);
}

// A change counts from its own second: at 999 the other zone still has offset 0, at 1000 it has
// 3600.
TEST(OffsetText, ComparesOffsetsAtTheInstant) {
    FixedZone user("User/Zone", 0, "GMT"), other("Other/Zone", 0, "UTC");
    other.changesAt(1000, 3600, "X");
    EXPECT_EQ(offsetText(TimeZone(other), Instant{999}, TimeZone(user)), "Same time as you");
    EXPECT_EQ(offsetText(TimeZone(other), Instant{1000}, TimeZone(user)), "1 hr ahead");
}

// The relation compares dates, not elapsed hours. One hour of offset is enough for Yesterday or
// Tomorrow when midnight falls between the two clocks, and equal offsets give Today.
TEST(DayRelation, ByLocalCalendarDates) {
    // 2024-03-01 23:30 in the zone (UTC-1) while the user (UTC+0) is at 2024-03-02 00:30.
    const Instant t{1709339400};
    struct Case {
        int zoneOffset, userOffset;
        std::optional<DayRelation> want;
    } cases[] = {
        {-3600, 0, DayRelation::Yesterday},
        {0, -3600, DayRelation::Tomorrow},
        {0, 0, DayRelation::Today},
        {-3600, -3600, DayRelation::Today},
    };
    for (auto c : cases) {
        FixedZone zone("Z", c.zoneOffset, ""), user("U", c.userOffset, "");
        EXPECT_EQ(dayRelation(TimeZone(zone), t, TimeZone(user)), c.want)
            << c.zoneOffset << " vs " << c.userOffset;
    }
    // Zones 26 hours apart are two days apart for part of the day.
    FixedZone kiritimati("K", 14 * 3600, ""), bakerIsland("B", -12 * 3600, "");
    // The instant is 2024-03-02 11:30 UTC, so one clock shows 3 March 01:30 and the other 1 March
    // 23:30. No relation covers two days, hence the empty optional.
    EXPECT_EQ(dayRelation(TimeZone(kiritimati), Instant{1709379000}, TimeZone(bakerIsland)), std::nullopt);
    // Year end: 31 December against 1 January.
    FixedZone behind("B", -3600, ""), user("U", 0, "");
    EXPECT_EQ(dayRelation(TimeZone(behind), Instant{1704069000}, TimeZone(user)), DayRelation::Yesterday);
    EXPECT_EQ(dayRelation(TimeZone(user), Instant{1704069000}, TimeZone(behind)), DayRelation::Tomorrow);
    EXPECT_EQ(displayText(DayRelation::Tomorrow), "Tomorrow");
}

// The day is rounded down, not towards zero: half a second before 1970 belongs to day -1. Noon of
// day 19787 stays in that day.
TEST(DayNumber, CountsFrom1970IncludingBefore) {
    FixedZone utc("UTC", 0, "");
    EXPECT_EQ(dayNumber(TimeZone(utc), Instant{0}), 0);
    EXPECT_EQ(dayNumber(TimeZone(utc), Instant{-0.5}), -1);
    EXPECT_EQ(dayNumber(TimeZone(utc), Instant{86400 * 19787.5}), 19787);
}

// On weekdays 9:00 to 17:00 is working time, 7:00 to 9:00 and 17:00 to 21:00 is early or evening,
// and the rest is off hours. Each span includes its start and excludes its end, so 20:59:59 is
// still evening and 21:00 is not. The weekend outranks the hour: Sunday 01:00 is Weekend, not
// OffHours.
TEST(WorkStatus, ByWeekdayAndHour) {
    const double friday = 1709251200;  // Fri 2024-03-01 00:00 UTC
    const double monday = friday + 3 * 86400;
    struct Case {
        double at;
        WorkStatus want;
    } cases[] = {
        {friday + 16 * 3600 + 59 * 60, WorkStatus::WorkingHours},
        {friday + 9 * 3600, WorkStatus::WorkingHours},
        {friday + 17 * 3600, WorkStatus::EarlyOrEvening},
        {friday + 20 * 3600 + 3599, WorkStatus::EarlyOrEvening},
        {friday + 21 * 3600, WorkStatus::OffHours},
        {friday + 6 * 3600 + 59 * 60, WorkStatus::OffHours},
        {monday + 7 * 3600, WorkStatus::EarlyOrEvening},
        {monday + 8 * 3600 + 3599, WorkStatus::EarlyOrEvening},
        {friday + 86400 + 12 * 3600, WorkStatus::Weekend},  // Saturday noon
        {friday + 2 * 86400 + 3600, WorkStatus::Weekend},   // Sunday night
    };
    FixedZone utc("UTC", 0, "");
    for (auto c : cases) EXPECT_EQ(workStatus(TimeZone(utc), Instant{c.at}), c.want) << c.at;
    // Saturday in the zone while it is Friday for UTC.
    FixedZone east("East", 14 * 3600, "");
    // Friday noon UTC is Saturday 02:00 at UTC+14; the weekday must come from the zone's local
    // date.
    EXPECT_EQ(workStatus(TimeZone(east), Instant{friday + 12 * 3600}), WorkStatus::Weekend);
}

}  // namespace
}  // namespace kestrelwick
