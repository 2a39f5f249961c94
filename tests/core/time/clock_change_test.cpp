#include "core/time/clock_change.h"

#include <gtest/gtest.h>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "core/time/civil_time.h"
#include "support/fakes.h"

namespace kestrelwick {
namespace {

Instant utc(int year, int month, int day, int hour, int minute = 0) {
    return Instant{static_cast<double>(daysFromCivil(year, month, day) * 86400 + hour * 3600 +
                                       minute * 60)};
}

constexpr double minute = 60, day = 86400;

class ClockChangeTest : public ::testing::Test {
protected:
    TimeZone zone(const char* id) {
        const std::optional<TimeZone> z = zones.zone(id);
        EXPECT_TRUE(z) << id;
        return z.value_or(zones.current());
    }

    QtTextService text;
    std::string currentID = "Asia/Tokyo";
    QtZoneDatabase zones{text, {.currentZoneID = [this] { return currentID; }}};
};

TEST(DurationText, HoursAndMinutes) {
    struct Case {
        std::int64_t minutes;
        const char* want;
    } cases[] = {{30, "30 min"},          {60, "1 hr"},  {90, "1 hr 30 min"}, {120, "2 hrs"},
                 {150, "2 hrs 30 min"},   {0, "0 min"},  {2880, "48 hrs"},    {1, "1 min"}};
    for (auto c : cases) EXPECT_EQ(durationText(c.minutes), c.want) << c.minutes;
}

// The line of a zone's own row, from the real tz tables: a spring and an autumn change in both
// hemispheres, half an hour, two hours, the winter time Dublin's file writes as the daylight
// one, a change at local midnight, and zones without changes.
TEST_F(ClockChangeTest, LineOfTheZonesOwnRow) {
    struct Case {
        const char* id;
        Instant now;
        std::optional<std::string> want;
    } cases[] = {
        {"America/Los_Angeles", utc(2026, 3, 5, 12), "Clocks go forward 1 hr on Sun, Mar 8"},
        {"America/Los_Angeles", utc(2026, 10, 29, 12), "Clocks go back 1 hr on Sun, Nov 1"},
        {"Europe/London", utc(2026, 3, 25, 12), "Clocks go forward 1 hr on Sun, Mar 29"},
        {"Europe/London", utc(2026, 10, 20, 12), "Clocks go back 1 hr on Sun, Oct 25"},
        {"Australia/Sydney", utc(2026, 4, 1, 0), "Clocks go back 1 hr on Sun, Apr 5"},
        {"Australia/Sydney", utc(2026, 9, 30, 0), "Clocks go forward 1 hr on Sun, Oct 4"},
        {"Australia/Lord_Howe", utc(2026, 4, 1, 0), "Clocks go back 30 min on Sun, Apr 5"},
        {"Australia/Lord_Howe", utc(2026, 9, 30, 0), "Clocks go forward 30 min on Sun, Oct 4"},
        {"Europe/Dublin", utc(2026, 3, 25, 12), "Clocks go forward 1 hr on Sun, Mar 29"},
        {"Europe/Dublin", utc(2026, 10, 20, 12), "Clocks go back 1 hr on Sun, Oct 25"},
        {"Antarctica/Troll", utc(2026, 3, 25, 12), "Clocks go forward 2 hrs on Sun, Mar 29"},
        {"Antarctica/Troll", utc(2026, 10, 20, 12), "Clocks go back 2 hrs on Sun, Oct 25"},
        // 24:00 on Saturday is 23:00 on Saturday after the change.
        {"America/Santiago", utc(2026, 4, 1, 0), "Clocks go back 1 hr on Sat, Apr 4"},
        // A fat file writes changes out to 2037; after that only its closing rule has them.
        {"Europe/London", utc(2087, 3, 25, 12), "Clocks go forward 1 hr on Sun, Mar 30"},
        {"America/Los_Angeles", utc(2099, 10, 30, 12), "Clocks go back 1 hr on Sun, Nov 1"},
        {"Asia/Tokyo", utc(2026, 3, 25, 12), std::nullopt},
        {"Europe/London", utc(2026, 7, 1, 12), std::nullopt},
        {"UTC", utc(2026, 3, 25, 12), std::nullopt},
        {"Etc/GMT-14", utc(2026, 3, 25, 12), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clockChangeLine(zone(c.id), c.now), c.want) << c.id << " at " << c.now.seconds;
    }
}

// The week is counted from the instant given: a change exactly a week ahead is told, one a
// minute further is not yet; in the minute of the change and after it the clocks have changed.
TEST_F(ClockChangeTest, TheWeekBeforeTheChange) {
    const Instant change = utc(2026, 3, 8, 10);  // Los Angeles, 2:00 PST
    const TimeZone la = zone("America/Los_Angeles");
    const std::string line = "Clocks go forward 1 hr on Sun, Mar 8";
    struct Case {
        double before;
        bool shown;
    } cases[] = {{7 * day + minute, false}, {7 * day, true},   {7 * day - minute, true},
                 {day, true},               {minute, true},    {1, true},
                 {0, false},                {-minute, false},  {-day, false}};
    for (auto c : cases) {
        const Instant now{change.seconds - c.before};
        EXPECT_EQ(clockChangeLine(la, now), c.shown ? std::optional(line) : std::nullopt)
            << c.before << " s before";
        const std::optional<OffsetChange> next = upcomingClockChange(la, now);
        EXPECT_EQ(next.has_value(), c.shown) << c.before;
        if (next) {
            EXPECT_EQ(next->at, change);
            EXPECT_EQ(next->before, -8 * 3600);
            EXPECT_EQ(next->after, -7 * 3600);
        }
    }
}

// A listed zone's row says what its offset from the user will be when only its clocks change,
// or when both change by different amounts; nothing more when both change by the same amount,
// at one instant or hours apart. A change of
// the user's clocks alone is on the user's own row.
TEST_F(ClockChangeTest, LineOfAListedRowAgainstTheUser) {
    struct Case {
        const char* user;
        const char* row;
        Instant now;
        std::optional<std::string> row_line, own_line;
    } cases[] = {
        {"Europe/London", "America/New_York", utc(2026, 3, 5, 12),
         "Clocks go forward 1 hr on Sun, Mar 8 \u00B7 then 4 hrs behind", std::nullopt},
        {"Asia/Tokyo", "Europe/London", utc(2026, 10, 20, 12),
         "Clocks go back 1 hr on Sun, Oct 25 \u00B7 then 9 hrs behind", std::nullopt},
        {"America/Los_Angeles", "Asia/Tokyo", utc(2026, 3, 5, 12), std::nullopt,
         "Clocks go forward 1 hr on Sun, Mar 8"},
        // Both change by the same amount hours apart, either first: the offset ends as it is now.
        {"America/Los_Angeles", "America/New_York", utc(2026, 3, 5, 12),
         "Clocks go forward 1 hr on Sun, Mar 8", "Clocks go forward 1 hr on Sun, Mar 8"},
        {"America/New_York", "America/Los_Angeles", utc(2026, 3, 5, 12),
         "Clocks go forward 1 hr on Sun, Mar 8", "Clocks go forward 1 hr on Sun, Mar 8"},
        {"Europe/Paris", "Europe/London", utc(2026, 3, 25, 12),
         "Clocks go forward 1 hr on Sun, Mar 29", "Clocks go forward 1 hr on Sun, Mar 29"},
        {"Europe/London", "Europe/Dublin", utc(2026, 10, 20, 12),
         "Clocks go back 1 hr on Sun, Oct 25", "Clocks go back 1 hr on Sun, Oct 25"},
        {"Europe/Berlin", "Antarctica/Troll", utc(2026, 3, 25, 12),
         "Clocks go forward 2 hrs on Sun, Mar 29 \u00B7 then same time as you",
         "Clocks go forward 1 hr on Sun, Mar 29"},
        // The user's clocks changed earlier in the week: the offset after the row's change is
        // counted from the user's new time.
        {"America/New_York", "Europe/London", utc(2026, 3, 25, 12),
         "Clocks go forward 1 hr on Sun, Mar 29 \u00B7 then 5 hrs ahead", std::nullopt},
        {"Australia/Sydney", "Europe/London", utc(2026, 3, 25, 12),
         "Clocks go forward 1 hr on Sun, Mar 29 \u00B7 then 10 hrs behind", std::nullopt},
    };
    for (const auto& c : cases) {
        currentID = c.user;
        const TimeZone user = zones.current();
        EXPECT_EQ(clockChangeLine(zone(c.row), c.now, user), c.row_line) << c.user << " / " << c.row;
        EXPECT_EQ(clockChangeLine(user, c.now), c.own_line) << c.user;
    }
}

// A change of less than half a minute is no change
// worth a line; a zone whose rules report a change to the same offset says nothing.
TEST(ClockChange, FromTheZonesChanges) {
    testing::FixedZone hour("Hour/Zone", 0, "A");
    hour.changesAt(86400, 3600, "B");
    testing::FixedZone tiny("Tiny/Zone", 0, "A");
    tiny.changesAt(86400, 20, "B");
    testing::FixedZone same("Same/Zone", 3600, "A");
    same.changesAt(86400, 3600, "B");
    EXPECT_EQ(clockChangeLine(TimeZone(hour), Instant{0}), "Clocks go forward 1 hr on Fri, Jan 2");
    EXPECT_EQ(clockChangeLine(TimeZone(tiny), Instant{0}), std::nullopt);
    EXPECT_EQ(clockChangeLine(TimeZone(same), Instant{0}), std::nullopt);
}

}  // namespace
}  // namespace kestrelwick
