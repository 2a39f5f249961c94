// When the panel brings its rows up to date: store changes coalesced, the system zone changing,
// a suspend, and nothing at all while it is off the screen.
#include "adapters/desktop/no_window_system.h"
#include "ui/panel_fixture.h"

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QToolButton>

#include "ui/panel_window.h"

namespace kestrelwick {
namespace {

TEST_F(ClockPanelTest, StoreSignalsCoalesceIntoOneRefresh) {
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"}, "Asia/Tokyo");
    QSignalSpy refreshed(&p, &ClockPanel::refreshed);
    store->removeZone("Asia/Tokyo");  // three signals
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_TRUE(p.refreshPending());
    settle();
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(p.zoneRows().size(), 1u);
}

TEST_F(ClockPanelTest, SystemZoneChangesWhileOpenAndWhileShifted) {
    auto& p = makePanel({"Asia/Tokyo"});
    p.show();
    zones.currentID = "Asia/Kolkata";
    zoneChanges.fire();
    settle();
    EXPECT_EQ(textOf(p.localRow(), "headline"), QStringLiteral("You \u00B7 Kolkata"));
    EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "caption1"), QStringLiteral("GMT+9 \u00B7 3h 30m ahead"));

    p.setSteps(2);
    const Instant planned = p.planner().plannedDate();
    zones.currentID = "Europe/London";
    clock.advance(20);
    zoneChanges.fire();
    settle();
    EXPECT_EQ(p.planner().steps(), 2);
    EXPECT_EQ(p.planner().plannedDate(), planned);  // the plan stays where it was
    EXPECT_EQ(textOf(p.localRow(), "headline"), QStringLiteral("You \u00B7 London"));
    EXPECT_EQ(textOf(p.localRow(), "time"), QStringLiteral("6:00 PM"));
    EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "caption1"), QStringLiteral("GMT+9 \u00B7 9 hrs ahead"));
}

TEST_F(ClockPanelTest, ASuspendOfAnHour) {
    auto& p = makePanel({"Asia/Tokyo"});
    auto* copy = p.findChild<QToolButton*>(QStringLiteral("copyButton"));
    copy->click();
    settle();
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    // The machine sleeps for an hour: the wait's clock counts it, the next tick moves now.
    clock.advance(3600);
    delay.advance(std::chrono::hours(1));
    ticker.fire();
    settle();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_EQ(store->now(), clock.now());
    EXPECT_EQ(textOf(p.localRow(), "time"), QStringLiteral("10:00 AM"));
}

TEST_F(ClockPanelTest, OffTheScreenNothingRefreshesAndShowingBringsItUpToDate) {
    for (bool inItsWindow : {false, true}) {
        SCOPED_TRACE(inItsWindow ? "in its popup" : "on its own");
        clock.set(tuesday);
        settings.values.erase("zoneLabels");
        auto& p = makePanel({"Asia/Tokyo"});
        NoWindowSystem windows;  // outlives the window
        std::unique_ptr<PanelWindow> window;
        if (inItsWindow) window = std::make_unique<PanelWindow>(&p, false, windows);
        auto open = [&] { window ? window->open(QPoint(400, 0)) : p.show(); };
        auto close = [&] { window ? window->hide() : p.hide(); };
        open();
        settle();
        p.setSteps(2);
        settle();
        close();
        settle();

        // A minute passes, a zone is added and one renamed while it is away: nothing is evaluated.
        QSignalSpy refreshed(&p, &ClockPanel::refreshed);
        clock.advance(60);
        ticker.fire();
        store->addZone("Europe/London");
        store->setLabel("Acme", "Asia/Tokyo");
        settle();
        EXPECT_EQ(refreshed.count(), 0);
        EXPECT_FALSE(p.refreshPending());
        EXPECT_EQ(p.rowFor("Europe/London"), nullptr);
        EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "headline"), QStringLiteral("Tokyo"));

        // Shown again, it is up to date before it paints, planner back at now included.
        open();
        EXPECT_EQ(refreshed.count(), 1);
        ASSERT_NE(p.rowFor("Europe/London"), nullptr);
        EXPECT_EQ(p.zoneRows().size(), 2u);
        EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "headline"), QStringLiteral("Acme"));
        EXPECT_EQ(textOf(p.localRow(), "time"), QStringLiteral("9:01 AM"));
        EXPECT_EQ(textOf(p.rowFor("Europe/London"), "time"), QStringLiteral("5:01 PM"));
        EXPECT_EQ(p.findChild<QLabel*>(QStringLiteral("plannerCaption"))->text(),
                  QStringLiteral("Now \u00B7 drag to plan a time"));
        settle();
        EXPECT_EQ(refreshed.count(), 1);  // once, not again on the next turn
        expectSoundLayout(p, "shown again");

        // And live again while it shows.
        store->addZone("Asia/Kolkata");
        settle();
        EXPECT_NE(p.rowFor("Asia/Kolkata"), nullptr);
        if (window) {
            window->hide();
            window->layout()->removeWidget(&p);
            p.setParent(nullptr);  // the fixture owns the panel
        }
    }
}

}  // namespace
}  // namespace kestrelwick
