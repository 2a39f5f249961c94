#include "core/views/tray_tooltip.h"

#include <gtest/gtest.h>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "core/store/clock_store.h"
#include "core/zones/zone_labels.h"
#include "support/fakes.h"

namespace kestrelwick {
namespace {

const Instant tuesday{1774333740};  // 2026-03-24 06:29 UTC: 3:29 PM in Tokyo

class TrayToolTipTest : public ::testing::Test {
protected:
    std::string tip(const std::vector<std::string>& ids, const std::string& menuBar,
                    const StringMap& labels = {}, Instant now = tuesday) {
        return trayToolTipText(now, ids, menuBar, labels, zones);
    }

    QtTextService text;
    std::string currentID = "America/Los_Angeles";
    QtZoneDatabase zones{text, {.currentZoneID = [this] { return currentID; }}};
};

// The menu-bar zone first, then the other listed zones in their order, client names where set;
// identifiers the database lacks are left out.
TEST_F(TrayToolTipTest, MenuBarZoneFirstThenTheList) {
    const std::vector<std::string> ids = {"America/Los_Angeles", "Asia/Tokyo", "No/Such",
                                          "Asia/Kolkata", "America/Argentina/Buenos_Aires"};
    EXPECT_EQ(tip(ids, "Asia/Tokyo"),
              "Tokyo  3:29 PM Tue\n"
              "Los Angeles  11:29 PM Mon\n"
              "Kolkata  11:59 AM Tue\n"
              "Buenos Aires  3:29 AM Tue");
    EXPECT_EQ(tip(ids, "Asia/Kolkata", {{"Asia/Kolkata", "Acme <India> & Co"}, {"Asia/Tokyo", ""}}),
              "Acme <India> & Co  11:59 AM Tue\n"
              "Los Angeles  11:29 PM Mon\n"
              "Tokyo  3:29 PM Tue\n"
              "Buenos Aires  3:29 AM Tue");
    // A menu-bar zone that names no zone shows the user's, as the label does.
    currentID = "Asia/Tokyo";
    EXPECT_EQ(tip({"Asia/Tokyo", "Asia/Kolkata"}, "No/Such"),
              "Tokyo  3:29 PM Tue\nKolkata  11:59 AM Tue");
    EXPECT_EQ(tip({}, "No/Such"), "Tokyo  3:29 PM Tue");
}

// Twelve zones, then how many more.
TEST_F(TrayToolTipTest, TwelveZonesThenHowManyMore) {
    std::vector<std::string> ids;
    for (const KnownZone& known : zones.knownZones()) {
        if (known.identifier.starts_with("Asia/") && ids.size() < 14) ids.push_back(known.identifier);
    }
    ASSERT_EQ(ids.size(), 14u);
    const auto lines = [](const std::string& text) {
        std::vector<std::string> result;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(text.substr(start, end - start));
        result.push_back(text.substr(start));
        return result;
    };
    std::vector<std::string> got = lines(tip(ids, ids[5]));
    ASSERT_EQ(got.size(), 13u);
    EXPECT_TRUE(got[0].starts_with(cityName(ids[5]))) << got[0];
    EXPECT_EQ(got[12], "and 2 more");
    got = lines(tip({ids.begin(), ids.begin() + 12}, ids[0]));
    EXPECT_EQ(got.size(), 12u);
    EXPECT_FALSE(got.back().starts_with("and ")) << got.back();
    got = lines(tip({ids.begin(), ids.begin() + 13}, "No/Such"));  // the user's zone is not listed
    EXPECT_EQ(got.back(), "and 2 more");
}

// The menu-bar zone's clock-change line, as its row has it, comes under its own line.
TEST_F(TrayToolTipTest, MenuBarZonesClockChange) {
    currentID = "Asia/Tokyo";
    EXPECT_EQ(tip({"Europe/London", "America/New_York"}, "Europe/London"),
              "London  6:29 AM Tue\n"
              "Clocks go forward 1 hr on Sun, Mar 29 \u00B7 then 8 hrs behind\n"
              "New York  2:29 AM Tue");
    EXPECT_EQ(tip({"Europe/London"}, "Europe/London", {}, Instant{tuesday.seconds + 7 * 86400}),
              "London  7:29 AM Tue");
}

// From the store: what it holds now.
TEST_F(TrayToolTipTest, FromTheStore) {
    testing::FakeClock clock(tuesday.seconds);
    testing::FakeTicker ticker;
    testing::FakeZoneChanges zoneChanges;
    testing::MemorySettings settings;
    settings.values["zoneIDs"] = std::vector<std::string>{"Asia/Tokyo", "Asia/Kolkata"};
    settings.values["menuBarZoneID"] = std::string("Asia/Kolkata");
    ClockStore store({clock, ticker, zoneChanges, settings, zones});
    store.setLabel("Mumbai office", "Asia/Kolkata");
    EXPECT_EQ(trayToolTipText(store), "Mumbai office  11:59 AM Tue\nTokyo  3:29 PM Tue");
}

}  // namespace
}  // namespace kestrelwick
