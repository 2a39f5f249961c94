/*
 * Checks how TimePlanner turns a count of half-hour steps into a planned time, with a real
 * ClockStore on fake parts as its source of now. At zero steps the planner is live and returns the
 * store's time. Leaving zero fixes an anchor at the half hour just begun, and the planned time is
 * that anchor plus 1800 seconds a step until the count returns to zero. The caption and slider
 * helpers are plain functions of their argument and are tested by table.
 */
#include "core/time/time_planner.h"

#include <gtest/gtest.h>

#include "core/store/clock_store.h"
#include "core/time/date_format.h"
#include "support/fakes.h"

namespace kestrelwick {
namespace {

constexpr double at144720 = 1709650040;  // 2024-03-05 14:47:20 UTC
constexpr double at1430 = 1709649000;    // 14:30:00
constexpr double at1400 = 1709647200;

class TimePlannerTest : public ::testing::Test, protected testing::StoreFixture {
protected:
    // Members are initialized in declaration order, so this sets the clock before the store below
    // reads it. Moved after store, it would leave the store on the fake's initial time.
    bool clockSet_ = (clock.set(at144720), true);
    ClockStore store{environment()};
    // The callback uses store, which therefore has to be declared first. 12345 is an anchor no
    // test would compute, so it shows whether one has been taken.
    TimePlanner planner{[this] { return store.now(); }, Instant{12345}};
};

TEST_F(TimePlannerTest, LiveFollowsTheStore) {
    EXPECT_FALSE(planner.shifted());
    EXPECT_EQ(planner.plannedDate(), store.now());
    EXPECT_EQ(plannerHeaderText(planner.steps()), "Now \u00B7 drag to plan a time");
}

TEST_F(TimePlannerTest, LeavingNowAnchorsOnTheHalfHour) {
    // 14:47:20 is cut to 14:30, so one step gives 15:00. The caption counts from the anchor and
    // says 30 minutes, although 15:00 is less than 13 minutes away.
    planner.setSteps(1);
    EXPECT_EQ(planner.anchor().seconds, at1430);
    EXPECT_EQ(planner.plannedDate().seconds, at1430 + 1800);
    EXPECT_EQ(plannerHeaderText(planner.steps()), "In 30m");
    planner.setSteps(0);
    planner.setSteps(-1);
    EXPECT_EQ(planner.plannedDate().seconds, at1400);
    EXPECT_EQ(plannerHeaderText(planner.steps()), "30m ago");
}

TEST_F(TimePlannerTest, OnTheHalfHourExactly) {
    // An instant already on the half hour is its own anchor; one step gives 15:00.
    clock.set(at1430);
    store.systemTimeZoneChanged();  // makes the store read the clock now
    planner.setSteps(1);
    EXPECT_EQ(planner.plannedDate().seconds, at1430 + 1800);
}

TEST_F(TimePlannerTest, KeepsItsAnchorWhileShifted) {
    for (int i = 0; i < 3; ++i) planner.setSteps(planner.steps() + 1);
    clock.advance(40 * 60);
    store.tick();
    // The store now reads 15:27:20, but the fourth step still counts from 14:30 and gives 16:30. A
    // fresh anchor at 15:00 would have given 17:00.
    planner.setSteps(planner.steps() + 1);
    EXPECT_EQ(planner.plannedDate().seconds, at1430 + 7200);
    EXPECT_EQ(plannerHeaderText(planner.steps()), "In 2h");

    planner.setSteps(0);  // "Now", an hour passes, step forward: a new anchor
    clock.advance(3600);
    store.tick();
    planner.setSteps(1);
    // The store is at 16:27:20, so the new anchor is 16:00, 5400 seconds after 14:30.
    EXPECT_EQ(planner.anchor().seconds, at1430 + 5400);
}

TEST_F(TimePlannerTest, ClampsAtTheLimits) {
    // The range is lopsided: 96 steps or 48 hours ahead, but only 24 steps or 12 hours back.
    planner.setSteps(96);
    planner.setSteps(planner.steps() + 1);
    EXPECT_EQ(planner.steps(), 96);
    EXPECT_EQ(plannerHeaderText(planner.steps()), "In 48h");
    planner.setSteps(-1000);
    EXPECT_EQ(planner.steps(), -24);
    EXPECT_EQ(plannerHeaderText(planner.steps()), "12h ago");
    planner.setSteps(INT64_MAX);
    EXPECT_EQ(planner.steps(), 96);
}

TEST(PlannerCaption, Table) {
    struct Case {
        std::int64_t steps;
        const char* want;
    } cases[] = {{1, "In 30m"}, {2, "In 1h"},       {3, "In 1h 30m"}, {96, "In 48h"},
                 {-1, "30m ago"}, {-3, "1h 30m ago"}, {-24, "12h ago"}, {-2, "1h ago"}};
    for (auto c : cases) EXPECT_EQ(plannerHeaderText(c.steps), c.want) << c.steps;
}

// Beyond the range the caption is the clamped one (the sanitizer build sees any overflow).
TEST(PlannerCaption, BeyondTheRangeReadsAsItsEnds) {
    // The count has to be clamped before it is turned into minutes: INT64_MAX / 30 + 1 is the
    // first positive count whose product with 30 no longer fits.
    struct Case {
        std::int64_t steps;
        const char* want;
    } cases[] = {{97, "In 48h"}, {INT64_MAX, "In 48h"}, {INT64_MAX / 30 + 1, "In 48h"},
                 {-25, "12h ago"}, {INT64_MIN, "12h ago"}, {INT64_MIN / 30 - 1, "12h ago"}};
    for (auto c : cases) EXPECT_EQ(plannerHeaderText(c.steps), c.want) << c.steps;
}

TEST(SliderRounding, HalvesAwayFromZero) {
    struct Case {
        double value;
        std::int64_t want;
    } cases[] = {{0.49, 0}, {0.5, 1}, {-0.5, -1}, {2.4, 2}, {-2.5, -3}, {96.0, 96}, {-0.49, 0}};
    for (auto c : cases) EXPECT_EQ(roundedSliderValue(c.value), c.want) << c.value;
}

TEST_F(TimePlannerTest, SliderBelowHalfTakesNoAnchor) {
    // 0.49 rounds to zero steps, which leaves the planner live and the initial anchor untouched;
    // 0.5 rounds to one and takes 14:30.
    planner.setSteps(roundedSliderValue(0.49));
    EXPECT_EQ(planner.anchor().seconds, 12345);
    planner.setSteps(roundedSliderValue(0.5));
    EXPECT_EQ(planner.anchor().seconds, at1430);
}

TEST_F(TimePlannerTest, PlannedTimesInAQuarterHourZoneAndAcrossAChange) {
    // Anchors fall on UTC half hours, so 15:00 UTC reads 8:45 PM at +5:45, off the local half
    // hour.
    testing::FixedZone kathmandu("Asia/Kathmandu", 5 * 3600 + 2700, "+0545");
    planner.setSteps(1);
    EXPECT_EQ(formatDate(planner.plannedDate(), "h:mm a", TimeZone(kathmandu)), "8:45 PM");

    // 24 hours ahead across a one-hour change: the local time of day moves by an hour.
    testing::FixedZone shifting("Test/Shifting", -5 * 3600, "EST");
    shifting.changesAt(at1430 + 3600, -4 * 3600, "EDT");
    const std::string before = formatDate(planner.anchor(), "h:mm a", TimeZone(shifting));
    // Still shifted, so the anchor stays 14:30 UTC. The steps are elapsed time: 24 hours later it
    // is 14:30 UTC again, read at -4 hours instead of -5.
    planner.setSteps(48);
    EXPECT_EQ(before, "9:30 AM");
    EXPECT_EQ(formatDate(planner.plannedDate(), "h:mm a", TimeZone(shifting)), "10:30 AM");
}

}  // namespace
}  // namespace kestrelwick
