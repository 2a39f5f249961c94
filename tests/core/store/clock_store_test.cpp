/*
 * Builds a ClockStore over fake settings, clock, ticker, zone database and zone-change source, and
 * checks what it holds, what it writes and when it signals. A test seeds the settings and the
 * clock first, because the store reads both while it is constructed, and then calls a setter or
 * fires a fake. The outcome is compared with the store's own values, with the ordered key names in
 * settings.writes and with signals_, the count of objectWillChange signals. The last two
 * accumulate through a test, so they are cleared before a step that is checked on its own.
 */
#include "core/store/clock_store.h"
#include "core/views/menu_bar_title.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace kestrelwick {
namespace {

using testing::MemorySettings;
using testing::StoreFixture;
using Strings = std::vector<std::string>;

// The fakes live in the StoreFixture base, so they exist before the members here and before a
// store built in a test body, and they outlive both.
class ClockStoreTest : public ::testing::Test, protected StoreFixture {
protected:
    // Subscribes only once the store is built, so signals_ starts from a finished store. A
    // ClockStore constructed directly in a test is not counted.
    std::unique_ptr<ClockStore> makeStore() {
        auto store = std::make_unique<ClockStore>(environment());
        connection_ = store->objectWillChange.connect([this] { ++signals_; });
        return store;
    }
    int signals_ = 0;
    Signal::Connection connection_;
};

TEST_F(ClockStoreTest, EmptySettingsGiveTheDefaultsAndWriteNothing) {
    auto store = makeStore();
    EXPECT_EQ(store->zoneIDs(), Strings{"America/Los_Angeles"});
    EXPECT_EQ(store->menuBarZoneID(), "America/Los_Angeles");
    EXPECT_TRUE(store->labels().empty());
    EXPECT_EQ(store->now(), clock.now());
    EXPECT_FALSE(store->isFrozen);
    EXPECT_TRUE(store->hasTimer());
    EXPECT_EQ(ticker.lastInterval, std::chrono::seconds(1));
    EXPECT_TRUE(settings.writes.empty());
    EXPECT_EQ(signals_, 0);
}

TEST_F(ClockStoreTest, EachKeyFallsBackOnItsOwn) {
    struct Case {
        const char* name;
        MemorySettings::Value zoneIDs, menuBar, labels;
        Strings wantIDs;
        std::string wantMenuBar;
        StringMap wantLabels;
    };
    using Mixed = std::map<std::string, std::variant<std::string, MemorySettings::Other>>;
    // The fallback depends on a key being missing or of the wrong type, not on its content:
    // duplicates, an empty list and an empty menu-bar string are all taken as stored. Labels are
    // accepted or refused as a whole, so in the last case London's valid "Acme" is lost along with
    // Tokyo's bad entry.
    const std::vector<Case> cases = {
        {"stored values", Strings{"Asia/Tokyo", "Asia/Tokyo"}, std::string("Asia/Tokyo"),
         StringMap{{"Asia/Tokyo", "Acme"}}, {"Asia/Tokyo", "Asia/Tokyo"}, "Asia/Tokyo",
         {{"Asia/Tokyo", "Acme"}}},
        {"empty list stays empty", Strings{}, std::string(""), StringMap{}, {}, "", {}},
        {"ill-typed keys", std::string("Asia/Tokyo"), Strings{"x"}, std::string("x"),
         {"America/Los_Angeles"}, "America/Los_Angeles", {}},
        {"one bad label discards the map", Strings{"Europe/London"}, MemorySettings::Other{},
         Mixed{{"Europe/London", std::string("Acme")}, {"Asia/Tokyo", MemorySettings::Other{}}},
         {"Europe/London"}, "America/Los_Angeles", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.values = {{"zoneIDs", c.zoneIDs}, {"menuBarZoneID", c.menuBar}, {"zoneLabels", c.labels}};
        ClockStore store(environment());
        EXPECT_EQ(store.zoneIDs(), c.wantIDs);
        EXPECT_EQ(store.menuBarZoneID(), c.wantMenuBar);
        EXPECT_EQ(store.labels(), c.wantLabels);
        // A refused value is left in the settings as it was; the default replaces it in memory
        // only.
        EXPECT_TRUE(settings.writes.empty());
    }
}

TEST_F(ClockStoreTest, AddZoneAppendsOnceAndPicksTheMenuBarZoneOfAnEmptyList) {
    // The list has to be stored as empty, since a missing key would give the one-zone default and
    // the menu-bar zone would not move.
    settings.values["zoneIDs"] = Strings{};
    auto store = makeStore();
    store->addZone("Asia/Tokyo");
    EXPECT_EQ(store->zoneIDs(), Strings{"Asia/Tokyo"});
    EXPECT_EQ(store->menuBarZoneID(), "Asia/Tokyo");
    // One signal goes with each written key, and the list is written before the menu-bar zone.
    EXPECT_EQ(settings.writes, (Strings{"zoneIDs", "menuBarZoneID"}));
    EXPECT_EQ(signals_, 2);

    store->addZone("Europe/London");
    EXPECT_EQ(store->zoneIDs(), (Strings{"Asia/Tokyo", "Europe/London"}));
    EXPECT_EQ(store->menuBarZoneID(), "Asia/Tokyo");

    settings.writes.clear();
    signals_ = 0;
    // A zone already listed ends the call early: nothing is written or announced, unlike the plain
    // setters, which do both even for an equal value.
    store->addZone("Asia/Tokyo");
    EXPECT_TRUE(settings.writes.empty());
    EXPECT_EQ(signals_, 0);
    EXPECT_EQ(std::get<Strings>(settings.values["zoneIDs"]), (Strings{"Asia/Tokyo", "Europe/London"}));
}

TEST_F(ClockStoreTest, SetLabelTrimsStoresAndRemoves) {
    auto store = makeStore();
    // The label comes first and the zone second. Tokyo is not in the zone list here, so a label
    // does not depend on its zone being listed. Only the ends are trimmed; the space inside "Acme
    // Corp" stays.
    store->setLabel("  Acme Corp \n", "Asia/Tokyo");
    EXPECT_EQ(store->labels(), (StringMap{{"Asia/Tokyo", "Acme Corp"}}));
    EXPECT_EQ(std::get<StringMap>(settings.values["zoneLabels"]), store->labels());

    // The ideographic space U+3000 counts as blank too. A label with nothing left after trimming
    // erases the entry instead of storing an empty string.
    store->setLabel(" \t\u3000\n", "Asia/Tokyo");
    EXPECT_TRUE(store->labels().empty());

    settings.writes.clear();
    signals_ = 0;
    store->setLabel("   ", "Europe/Paris");  // no entry: still written and announced
    EXPECT_EQ(settings.writes, Strings{"zoneLabels"});
    EXPECT_EQ(signals_, 1);
}

TEST_F(ClockStoreTest, RemoveZoneDropsLabelEveryCopyAndMovesTheMenuBarZone) {
    // Tokyo is listed twice and is also the menu-bar zone, so a removal that stopped at the first
    // copy or left the menu bar alone would show.
    settings.values = {{"zoneIDs", Strings{"Asia/Tokyo", "Europe/London", "Asia/Tokyo"}},
                       {"menuBarZoneID", std::string("Asia/Tokyo")},
                       {"zoneLabels", StringMap{{"Asia/Tokyo", "Acme"}, {"Europe/London", "Bee"}}}};
    auto store = makeStore();
    store->removeZone("Asia/Tokyo");
    EXPECT_EQ(store->zoneIDs(), Strings{"Europe/London"});
    EXPECT_EQ(store->labels(), (StringMap{{"Europe/London", "Bee"}}));
    EXPECT_EQ(store->menuBarZoneID(), "Europe/London");
    EXPECT_EQ(settings.writes, (Strings{"zoneLabels", "zoneIDs", "menuBarZoneID"}));
    EXPECT_EQ(signals_, 3);

    settings.writes.clear();
    store->removeZone("Nowhere/Else");  // not listed, not the menu-bar zone
    // Labels and list are written even when the zone was in neither; only the menu-bar key depends
    // on whether that zone was the one removed.
    EXPECT_EQ(settings.writes, (Strings{"zoneLabels", "zoneIDs"}));

    // Changed after the store was built, to show that emptying the list takes the user's zone as
    // it is at the removal, not as it was at construction.
    zones.currentID = "Asia/Kolkata";
    store->removeZone("Europe/London");
    EXPECT_TRUE(store->zoneIDs().empty());
    EXPECT_EQ(store->menuBarZoneID(), "Asia/Kolkata");

    // A second store on the same settings shows that the emptied list was saved as empty, so the
    // default zone does not come back.
    ClockStore reloaded(environment());
    EXPECT_TRUE(reloaded.zoneIDs().empty());
    EXPECT_EQ(reloaded.menuBarZoneID(), "Asia/Kolkata");
}

TEST_F(ClockStoreTest, EveryAssignmentAnnouncesAndWritesItsKey) {
    auto store = makeStore();
    store->setMenuBarZoneID(store->menuBarZoneID());  // equal value still counts
    store->setZoneIDs(store->zoneIDs());
    store->setLabels(store->labels());
    EXPECT_EQ(signals_, 3);
    EXPECT_EQ(settings.writes, (Strings{"menuBarZoneID", "zoneIDs", "zoneLabels"}));
}

TEST_F(ClockStoreTest, SignalComesBeforeTheValueChanges) {
    auto store = makeStore();
    std::string seen;
    // A handler runs while the old value is still in place, so one that needs the new value has to
    // read it after the assignment.
    auto connection = store->objectWillChange.connect([&] { seen = store->menuBarZoneID(); });
    store->setMenuBarZoneID("Asia/Tokyo");
    EXPECT_EQ(seen, "America/Los_Angeles");
}

TEST_F(ClockStoreTest, MenuBarTitle) {
    // Set before makeStore, because the title is formatted from the instant the store read at
    // construction.
    clock.set(1709650020);  // Tue 2024-03-05 14:47 UTC
    struct Case {
        const char* menuBar;
        const char* want;
    } cases[] = {
        {"America/Los_Angeles", "PST  Tue 6:47 AM"},
        {"Asia/Tokyo", "Tokyo  Tue 11:47 PM"},  // offset-only abbreviation: the city
        {"Europe/London", "London  Tue 2:47 PM"},
        {"Not/AZone", "PST  Tue 6:47 AM"},  // unknown: the user's zone
    };
    auto store = makeStore();
    for (const auto& c : cases) {
        // The setter accepts an identifier that names no zone; the fallback happens when the title
        // is made.
        store->setMenuBarZoneID(c.menuBar);
        EXPECT_EQ(menuBarTitle(*store), c.want) << c.menuBar;
    }
}

// Cutting toward zero makes minute 0 nearly two minutes wide, from just after -60 to just before
// 60.
TEST(MinuteNumber, TruncatesTowardZero) {
    struct Case {
        double seconds;
        std::int64_t minute;
    } cases[] = {{0, 0}, {59.9, 0}, {-59.9, 0}, {-60, -1}, {-60.5, -1}, {60, 1}, {-120, -2},
                 {1709650020.25, 28494167}};
    for (auto c : cases) EXPECT_EQ(minuteNumber(Instant{c.seconds}), c.minute) << c.seconds;
}

TEST_F(ClockStoreTest, TickAnnouncesOncePerMinute) {
    clock.set(600.0);
    auto store = makeStore();
    // From 600 the ticks run to 659, all in minute 10, so none of them signals.
    for (int i = 0; i < 59; ++i) {
        clock.advance(1.0);
        ticker.fire();
    }
    EXPECT_EQ(signals_, 0);
    clock.advance(1.5);  // 660.5: next minute
    ticker.fire();
    EXPECT_EQ(signals_, 1);
    EXPECT_EQ(store->now().seconds, 660.5);  // the tick's instant, not the minute's start
    // The clock has not moved since the last tick, so the minute is still 11 and there is no
    // second signal.
    ticker.fire();
    EXPECT_EQ(signals_, 1);
}

TEST_F(ClockStoreTest, ClockJumps) {
    // 6030 is in minute 100. Going back to 6020 stays there, while 5900 is minute 98: the tick
    // looks for a different minute, not a later one, so a clock set back is followed as well.
    clock.set(6000.0 + 30);
    auto store = makeStore();
    clock.advance(-10);  // back within the minute
    ticker.fire();
    EXPECT_EQ(signals_, 0);
    clock.advance(-120);  // back two minutes
    ticker.fire();
    EXPECT_EQ(signals_, 1);
    EXPECT_EQ(store->now(), clock.now());
    clock.advance(86400);  // a day forward
    ticker.fire();
    EXPECT_EQ(store->now(), clock.now());
}

TEST_F(ClockStoreTest, FrozenIgnoresTicksButNotZoneChanges) {
    clock.set(6000.0);
    auto store = makeStore();
    store->isFrozen = true;
    // 6300 is five minutes on, so an unfrozen store would have taken this tick.
    clock.advance(300);
    ticker.fire();
    EXPECT_EQ(store->now().seconds, 6000.0);
    // A zone change bypasses the freeze: it takes the current time and resets the zone database
    // once.
    zoneChanges.fire();
    EXPECT_EQ(store->now().seconds, 6300.0);
    EXPECT_EQ(zones.resets, 1);
}

TEST_F(ClockStoreTest, ZoneChangeMidMinuteReplacesNowOnce) {
    clock.set(6000.0);
    auto store = makeStore();
    clock.advance(20);
    // 6020 is still in minute 100, where a tick would do nothing; a zone change skips that
    // comparison and signals anyway. The tick at 6040 then finds the same minute and adds no
    // signal.
    zoneChanges.fire();
    EXPECT_EQ(signals_, 1);
    EXPECT_EQ(store->now().seconds, 6020.0);
    clock.advance(20);
    ticker.fire();
    EXPECT_EQ(signals_, 1);
}

TEST_F(ClockStoreTest, NothingRunsOnceTheStoreIsGone) {
    auto store = makeStore();
    EXPECT_EQ(ticker.live(), 1);
    EXPECT_EQ(zoneChanges.live(), 1);
    store.reset();
    // The store has to end both subscriptions when it is destroyed, or the fires below would call
    // into a dead object. Ten minutes are added first so that a surviving tick handler would have
    // a new minute to announce.
    EXPECT_EQ(ticker.live(), 0);
    EXPECT_EQ(zoneChanges.live(), 0);
    clock.advance(600);
    ticker.fire();
    zoneChanges.fire();
    EXPECT_EQ(signals_, 0);
}

}  // namespace
}  // namespace kestrelwick
