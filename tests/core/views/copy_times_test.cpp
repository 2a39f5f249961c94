/*
 * Checks the text that lists one instant in several zones, and the order of its entries. copyOrder
 * settles which zones appear and where, and copyTimesText writes one entry for each, joined by " /
 * ". The order is tested by identifiers alone, so a change of wording leaves those cases
 * untouched.
 */
#include "core/views/copy_times.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace kestrelwick {
namespace {

using Strings = std::vector<std::string>;
constexpr Instant tuesday{1705424400};  // 2024-01-16 17:00 UTC

// Each entry carries its own date because the zones can differ: 17:00 UTC on Tuesday is already
// 2:00 AM on Wednesday in Tokyo.
TEST(CopyTimes, WorkedExample) {
    testing::FixedZones zones;  // Los Angeles is the user's zone
    EXPECT_EQ(copyTimesText(tuesday, {"Europe/London", "Asia/Tokyo"}, "Asia/Tokyo", zones),
              "Wed, Jan 17 at 2:00 AM Tokyo time / Tue, Jan 16 at 5:00 PM London time / "
              "Tue, Jan 16 at 9:00 AM PST (Los Angeles)");
}

// The menu-bar zone leads if it is listed, the other zones keep their order, and the user's zone
// is added at the end unless the list already has it. A menu-bar zone that is not listed is not
// added, and duplicates are kept.
TEST(CopyTimes, Order) {
    testing::FixedZones zones;
    struct Case {
        const char* name;
        Strings ids;
        std::string menuBar;
        Strings want;
    };
    const std::vector<Case> cases = {
        {"empty list", {}, "Asia/Tokyo", {"America/Los_Angeles"}},
        {"user's zone is the menu-bar zone",
         {"Asia/Tokyo", "America/Los_Angeles"}, "America/Los_Angeles",
         {"America/Los_Angeles", "Asia/Tokyo"}},
        {"user's zone keeps its place",
         {"Asia/Tokyo", "America/Los_Angeles", "Europe/London"}, "Europe/London",
         {"Europe/London", "Asia/Tokyo", "America/Los_Angeles"}},
        {"menu-bar zone not listed", {"Asia/Tokyo", "Europe/London"}, "Asia/Kolkata",
         {"Asia/Tokyo", "Europe/London", "America/Los_Angeles"}},
        {"unknown identifiers left out", {"Gone/Zone", "Asia/Tokyo", "Gone/Too"}, "Gone/Zone",
         {"Asia/Tokyo", "America/Los_Angeles"}},
        {"duplicates of the menu-bar zone come first", {"Asia/Tokyo", "Europe/London", "Europe/London"},
         "Europe/London", {"Europe/London", "Europe/London", "Asia/Tokyo", "America/Los_Angeles"}},
    };
    for (const auto& c : cases) {
        Strings got;
        for (const auto& zone : copyOrder(c.ids, c.menuBar, zones)) got.push_back(zone.identifier());
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// An empty abbreviation or one like "GMT+5:30" gives the city followed by "time", whereas a real
// one such as IST comes with the city in brackets. The empty menu-bar identifier moves nothing
// forward.
TEST(CopyTimes, EntryForms) {
    testing::FixedZones zones;
    zones.add("Test/Empty", 0, "");
    zones.add("Test/Offset", 19800, "GMT+5:30");
    zones.currentID = "Asia/Kolkata";
    EXPECT_EQ(copyTimesText(tuesday, {"Test/Empty", "Test/Offset", "America/Argentina/Buenos_Aires"},
                            "", zones),
              "Tue, Jan 16 at 5:00 PM Empty time / Tue, Jan 16 at 10:30 PM Offset time / "
              "Tue, Jan 16 at 2:00 PM Buenos Aires time / Tue, Jan 16 at 10:30 PM IST (Kolkata)");
}

}  // namespace
}  // namespace kestrelwick
