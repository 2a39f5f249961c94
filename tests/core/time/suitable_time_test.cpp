#include "core/time/suitable_time.h"

#include <gtest/gtest.h>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "core/store/clock_store.h"
#include "core/time/civil_time.h"
#include "core/time/date_format.h"
#include "core/time/time_planner.h"
#include "support/fakes.h"

namespace kestrelwick {
namespace {

Instant utc(int year, int month, int day, int hour, int minute = 0) {
    return Instant{static_cast<double>(daysFromCivil(year, month, day) * 86400 + hour * 3600 +
                                       minute * 60)};
}

const std::string fallback1 =
    "No time in the next 48 hrs when everyone is working; 1 city outside working hours";

class SuitableTimeTest : public ::testing::Test {
protected:
    std::vector<TimeZone> zonesOf(const std::vector<const char*>& ids) {
        std::vector<TimeZone> result;
        for (const char* id : ids) {
            const std::optional<TimeZone> zone = zones.zone(id);
            EXPECT_TRUE(zone) << id;
            if (zone) result.push_back(*zone);
        }
        return result;
    }
    // The step's time in each zone, "Wed 9:00 AM / Wed 4:00 PM", or "stays".
    static std::string timesAt(const SuitableStep& found, Instant anchor,
                               const std::vector<TimeZone>& set) {
        if (!found.steps) return "stays";
        const Instant t{anchor.seconds + static_cast<double>(*found.steps * 1800)};
        std::string text;
        for (const TimeZone& zone : set) {
            if (!text.empty()) text += " / ";
            text += formatDate(t, "EEE h:mm a", zone);
        }
        return text;
    }

    QtTextService text;
    QtZoneDatabase zones{text, {.currentZoneID = [] { return std::string("America/Los_Angeles"); }}};
};

// The planner from now, with the user's zone first: the step a person would pick, in each zone's
// own time, and the caption.
TEST_F(SuitableTimeTest, FromNow) {
    struct Case {
        const char* what;
        std::vector<const char*> set;
        Instant now;
        const char* times;
        std::string caption;
    } cases[] = {
        // Between the American and the European change the two share an hour.
        {"LA and London in March", {"America/Los_Angeles", "Europe/London"}, utc(2026, 3, 10, 17),
         "Wed 9:00 AM / Wed 4:00 PM", ""},
        // Eight hours apart they share none: the first time only one is outside working hours,
        // and not in off hours.
        {"LA and London in January", {"America/Los_Angeles", "Europe/London"}, utc(2026, 1, 13, 18),
         "Tue 10:30 AM / Tue 6:30 PM", fallback1},
        {"LA and Tokyo in July", {"America/Los_Angeles", "Asia/Tokyo"}, utc(2026, 7, 14, 17),
         "Tue 3:00 PM / Wed 7:00 AM", fallback1},
        {"LA and Tokyo in January", {"America/Los_Angeles", "Asia/Tokyo"}, utc(2026, 1, 13, 18),
         "Tue 4:00 PM / Wed 9:00 AM", ""},
        // From a Saturday morning the 48 hours end on Monday morning in Los Angeles.
        {"a weekend start", {"America/Los_Angeles", "Europe/London"}, utc(2026, 1, 17, 18),
         "Mon 7:00 AM / Mon 3:00 PM", fallback1},
        {"the second day", {"America/Los_Angeles", "Europe/London"}, utc(2026, 3, 15, 15),
         "Mon 9:00 AM / Mon 4:00 PM", ""},
        {"three zones", {"America/Los_Angeles", "America/New_York", "Europe/London"},
         utc(2026, 3, 10, 17), "Wed 9:00 AM / Wed 12:00 PM / Wed 4:00 PM", ""},
        {"nobody working", {"Europe/London", "Europe/Paris"}, utc(2026, 1, 17, 0), "stays",
         "No time in the next 48 hrs when anyone is working"},
    };
    for (const auto& c : cases) {
        const std::vector<TimeZone> set = zonesOf(c.set);
        const Instant anchor{std::floor(c.now.seconds / 1800) * 1800};
        const SuitableStep found = nextSuitableStep(0, anchor, set);
        EXPECT_EQ(timesAt(found, anchor, set), c.times) << c.what;
        EXPECT_EQ(found.caption, c.caption) << c.what;
        EXPECT_EQ(found.outsideWorkingHours, c.caption == fallback1 ? 1 : 0) << c.what;
    }
}

// Pressing again goes on from the step reached: the next step that suits, the next day's, and at
// the end of the range the best of what is left, then nothing.
TEST_F(SuitableTimeTest, PressedAgain) {
    const std::vector<TimeZone> set = zonesOf({"America/Los_Angeles", "Europe/London"});
    const Instant anchor = utc(2026, 3, 10, 17);  // Tue 10:00 AM in Los Angeles
    std::vector<std::string> visited;
    std::int64_t steps = 0;
    for (int press = 0; press < 6; ++press) {
        const SuitableStep found = nextSuitableStep(steps, anchor, set);
        visited.push_back(timesAt(found, anchor, set) + (found.caption.empty() ? "" : " | " + found.caption));
        if (found.steps) {
            EXPECT_GT(*found.steps, steps);
            steps = *found.steps;
        }
    }
    const std::vector<std::string> want = {
        "Wed 9:00 AM / Wed 4:00 PM", "Wed 9:30 AM / Wed 4:30 PM", "Thu 9:00 AM / Thu 4:00 PM",
        "Thu 9:30 AM / Thu 4:30 PM",
        "Thu 10:00 AM / Thu 5:00 PM | No time in the next 30 min when everyone is working; 1 city "
        "outside working hours",
        "stays | No later time: the planner goes 48 hrs ahead at most"};
    EXPECT_EQ(visited, want);
}

// Steps on a weekend or in off hours are passed over for ones with more cities outside working
// hours but none of them away; with every city on a weekend the planner stays.
TEST(SuitableTime, AwayCitiesCountFirst) {
    using testing::FixedZone;
    // Monday 2024-01-15 00:00 UTC. "Far" is 12 hours ahead, "Near" 1 hour ahead.
    const Instant monday{1705276800};
    FixedZone utcZone("Here/UTC", 0, "UTC"), near("Near/Zone", 3600, "N"), far("Far/Zone", 12 * 3600, "F");
    const std::vector<TimeZone> set = {TimeZone(utcZone), TimeZone(near), TimeZone(far)};
    // Far works 21:00 to 04:59 UTC while Here and Near are in off hours (2 outside, 2 away). At
    // 07:00 UTC nobody works. At 08:00 Near works, Here is early and Far in its evening (2 outside,
    // none away); at 09:00 only Far is outside, but in off hours. 08:00 it is.
    const SuitableStep found = nextSuitableStep(0, monday, set);
    ASSERT_TRUE(found.steps);
    EXPECT_EQ(formatDate(Instant{monday.seconds + *found.steps * 1800.0}, "h:mm a", TimeZone(utcZone)),
              "8:00 AM");
    EXPECT_EQ(found.outsideWorkingHours, 2);
    EXPECT_EQ(found.caption,
              "No time in the next 48 hrs when everyone is working; 2 cities outside working hours");

    // From Saturday 18:00 UTC to Sunday 12:00: a weekend everywhere.
    const Instant friday{1705060800};  // Friday 2024-01-12 12:00 UTC
    const SuitableStep none = nextSuitableStep(60, friday, {TimeZone(utcZone), TimeZone(near)});
    EXPECT_FALSE(none.steps);
    EXPECT_EQ(none.caption, "No time in the next 18 hrs: every city is on a weekend");
    EXPECT_FALSE(nextSuitableStep(0, friday, {}).steps);
}

// From the planner: live it counts from the half hour a move would anchor on, and the move lands
// where it said; shifted, from its anchor. The user's zone counts once, unknown zones not at all.
TEST_F(SuitableTimeTest, FromThePlanner) {
    testing::FakeClock clock(utc(2026, 3, 10, 17, 20).seconds);  // Tue 10:20 AM in Los Angeles
    testing::FakeTicker ticker;
    testing::FakeZoneChanges zoneChanges;
    testing::MemorySettings settings;
    ClockStore store({clock, ticker, zoneChanges, settings, zones});
    TimePlanner planner([&store] { return store.now(); }, Instant{0});
    const std::vector<std::string> ids = {"Europe/London", "Nowhere/Special", "America/Los_Angeles",
                                          "Europe/London"};
    SuitableStep found = nextSuitableStep(planner, ids, zones);
    ASSERT_TRUE(found.steps);
    planner.setSteps(*found.steps);
    EXPECT_EQ(planner.plannedDate(), utc(2026, 3, 11, 16));  // Wed 9:00 AM / 4:00 PM
    EXPECT_EQ(plannerHeaderText(planner.steps()), "In 23h");

    clock.advance(3600);  // the anchor stays while shifted
    store.tick();
    found = nextSuitableStep(planner, ids, zones);
    ASSERT_TRUE(found.steps);
    planner.setSteps(*found.steps);
    EXPECT_EQ(planner.plannedDate(), utc(2026, 3, 11, 16, 30));

}

}  // namespace
}  // namespace kestrelwick
