// Where the panel opens, how it starts with and without a tray, and the window it becomes when
// there is none; plus the choice of Qt platform made before the application exists.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <map>

#include "desktop/fake_watcher.h"
#include "adapters/text/qt_text_service.h"
#include "adapters/bus/status_notifier_item.h"
#include "support/fakes.h"
#include "ui/clock_panel.h"
#include "ui/clock_row.h"
#include "app/kestrelwick_app.h"
#include "ui/panel_window.h"
#include "adapters/desktop/platform_choice.h"
#include "ui/style.h"

namespace kestrelwick {
namespace {

// --- placement, as pure functions ---

TEST(PopupPosition, ExtremePointsStayInsideTheArea) {
    const QSize size(340, 400);
    struct Case {
        QRect available;
        QPoint anchor;
        QPoint want;
    } cases[] = {
        {{0, 28, 1280, 772}, {INT_MIN, 5}, {0, 28}},
        {{0, 28, 1280, 772}, {INT_MAX, 5}, {940, 28}},
        {{0, 28, 1280, 772}, {5, INT_MIN}, {0, 28}},
        {{0, 28, 1280, 772}, {5, INT_MAX}, {0, 400}},
        {{0, 28, 1280, 772}, {INT_MIN, INT_MIN}, {0, 28}},
        {{0, 28, 1280, 772}, {INT_MAX, INT_MAX}, {940, 400}},
        {{0, 28, 1280, 772}, {INT_MIN, INT_MAX}, {0, 400}},
        {{0, 28, 1280, 772}, {INT_MAX, INT_MIN}, {940, 28}},
        {{0, 28, 1280, 772}, {-1, -1}, {0, 28}},
        {{-1920, 0, 1920, 1080}, {INT_MIN, 5}, {-1920, 11}},    // a screen left of the primary
        {{-1920, 0, 1920, 1080}, {INT_MAX, 1079}, {-340, 673}},
        {{0, 0, 300, 200}, {INT_MAX, INT_MAX}, {0, 0}},         // popup bigger than the area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.anchor.x() << "," << c.anchor.y());
        EXPECT_EQ(popupPosition(size, c.anchor, c.available), c.want);
    }
}

TEST(ActivationPoint, AnUnknownCoordinateComesFromALivePointerOrNotAtAll) {
    const QPoint pointer(1080, 12);
    struct Case {
        QPoint host;
        std::optional<QPoint> pointer;
        std::optional<QPoint> want;
    } cases[] = {
        {{1100, 16}, pointer, QPoint(1100, 16)},
        {{1100, 16}, std::nullopt, QPoint(1100, 16)},
        {{0, 25}, pointer, QPoint(1080, 25)},  // MATE sends x = 0
        {{0, 25}, std::nullopt, std::nullopt},  // ... and under XWayland the pointer is stale
        {{0, 0}, pointer, pointer},
        {{0, 0}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.host.x() << "," << c.host.y() << (c.pointer ? " pointer" : " no pointer"));
        EXPECT_EQ(activationPoint(c.host, c.pointer), c.want);
    }
}

TEST(CornerPosition, BesideThePanelTheWorkAreaLeavesOut) {
    const QRect screen(0, 0, 1280, 800);
    const QSize size(340, 300);
    struct Case {
        const char* panel;
        QRect available;
        QPoint want;
    } cases[] = {
        {"top (GNOME, Xfce, MATE)", {0, 32, 1280, 768}, {940, 32}},
        {"bottom (Plasma)", {0, 0, 1280, 756}, {940, 456}},
        {"left dock", {48, 0, 1232, 800}, {48, 500}},
        {"right dock", {0, 0, 1232, 800}, {892, 500}},
        {"none published (sway)", {0, 0, 1280, 800}, {940, 0}},
        {"top and a thinner left dock", {20, 32, 1260, 768}, {940, 32}},
        {"area smaller than the popup", {0, 32, 200, 100}, {0, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        EXPECT_EQ(cornerPosition(size, screen, c.available), c.want);
    }
}

// --- the platform choice ---

TEST(PlatformChoice, PrefersX11AndNeverOffersWhatCannotStart) {
    const QString noWaylandPlugin = QStringLiteral("Qt's Wayland plugin is not installed (Debian: qt6-wayland)");
    const QString noX = QStringLiteral("no X display (DISPLAY is not set)");
    struct Case {
        const char* name;
        QString requested;
        std::map<QString, QString> problems;  // key -> why it cannot start; absent = it can
        QString platforms;
        bool message;
    } cases[] = {
        {"Wayland session with XWayland and qt6-wayland", {}, {}, QStringLiteral("xcb;wayland"), false},
        {"Wayland session without qt6-wayland", {}, {{QStringLiteral("wayland"), noWaylandPlugin}}, QStringLiteral("xcb"), false},
        {"Wayland without XWayland", {}, {{QStringLiteral("xcb"), noX}}, QStringLiteral("wayland"), false},
        {"no display at all", {}, {{QStringLiteral("xcb"), noX}, {QStringLiteral("wayland"), noWaylandPlugin}}, {}, true},
        {"the user's choice is kept", QStringLiteral("wayland"), {}, QStringLiteral("wayland"), false},
        {"the user's order is kept", QStringLiteral("wayland;xcb"), {}, QStringLiteral("wayland;xcb"), false},
        {"a platform with options", QStringLiteral("xcb:nograb"), {}, QStringLiteral("xcb:nograb"), false},
        {"the user's choice that cannot start", QStringLiteral("wayland"), {{QStringLiteral("wayland"), noWaylandPlugin}},
         QStringLiteral("xcb"), true},
        {"the part of the user's list that can start", QStringLiteral("wayland;xcb"),
         {{QStringLiteral("wayland"), noWaylandPlugin}}, QStringLiteral("xcb"), false},
        {"another platform", QStringLiteral("offscreen"), {}, QStringLiteral("offscreen"), false},
        {"only separators is no choice", QStringLiteral(";"), {}, QStringLiteral("xcb;wayland"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlatformChoice choice = choosePlatform(c.requested, [&](const QString& key) {
            const auto it = c.problems.find(key);
            return it == c.problems.end() ? QString() : it->second;
        });
        EXPECT_EQ(choice.platforms, c.platforms);
        EXPECT_EQ(!choice.message.isEmpty(), c.message) << choice.message.toStdString();
        if (c.platforms.isEmpty()) {
            for (const auto& [key, why] : c.problems)
                EXPECT_TRUE(choice.message.contains(why)) << choice.message.toStdString();
        }
    }
}

TEST(PlatformChoice, ThisSystemHasTheOffscreenPluginAndNoWaylandDisplay) {
    EXPECT_EQ(platformProblem(QStringLiteral("offscreen")), QString());
    EXPECT_FALSE(platformProblem(QStringLiteral("no-such-platform")).isEmpty());
    qputenv("WAYLAND_DISPLAY", "/nonexistent/wayland-socket");
    EXPECT_FALSE(platformProblem(QStringLiteral("wayland")).isEmpty());
    qunsetenv("WAYLAND_DISPLAY");
}

// --- the application ---

class PlacementTest : public ::testing::Test, protected testing::StoreFixture {
protected:
    PlacementTest() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("placement"))) {
        clock.set(1705424400);
    }
    ~PlacementTest() override { QDBusConnection::disconnectFromBus(bus_.name()); }

    KestrelwickApp& startApp(KestrelwickApp::Options options = KestrelwickApp::Options::startedByHand()) {
        app = std::make_unique<KestrelwickApp>(AppServices{environment(), text, clipboard, delay, login}, options);
        app->start();
        return *app;
    }
    bool registered() {
        return QTest::qWaitFor([&] { return app->presence() == KestrelwickApp::Presence::StatusNotifier; }, 5000);
    }
    void activate(QPoint at) {
        QDBusMessage message = QDBusMessage::createMethodCall(app->statusItem()->serviceName(),
                                                              QLatin1String(StatusNotifierItem::itemPath),
                                                              QStringLiteral("org.kde.StatusNotifierItem"),
                                                              QStringLiteral("Activate"));
        message.setArguments({at.x(), at.y()});
        QDBusPendingCall pending = bus_.asyncCall(message);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->isPanelOpen(); }, 2000));
    }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    QDBusConnection bus_;
    QtTextService text;
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;
    testing::FakeWatcher watcher{QStringLiteral("watcher")};
    std::unique_ptr<KestrelwickApp> app;
};

// Counts the windows the application shows, so a test can tell that none ever flashed.
class ShowCounter final : public QObject {
public:
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow())
            ++shown;
        return false;
    }
};

// Counts the paint events each widget of the application gets.
class PaintCounter final : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    std::map<QObject*, int> paints;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[object];
        return false;
    }
};

// On X11 the window system activates the popup a moment after its first picture and only
// then gives its first button the focus; neither may paint anything again.
TEST_F(PlacementTest, TheActivationAndTheFirstFocusOfAnOpenPopupRepaintNothing) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(registered());
    for (const char* id : {"Asia/Tokyo", "Europe/London", "America/New_York"}) a.store().addZone(id);
    activate({700, 10});
    PanelWindow* window = a.panelWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::qWait(50);  // the opening's own painting
    QWidget* star = window->focusWidget();
    ASSERT_NE(star, nullptr);
    ASSERT_EQ(star->objectName(), QStringLiteral("starButton"));

    PaintCounter counter;
    QEvent activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &activation);
    QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(star, &focus);
    QTest::qWait(50);
    for (const auto& [object, paints] : counter.paints)
        ADD_FAILURE() << object->metaObject()->className() << " " << object->objectName().toStdString() << " painted";

    // The keyboard moving the focus shows the ring: both buttons are painted again.
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::qWait(50);
    ASSERT_NE(window->focusWidget(), star);
    EXPECT_GE(counter.paints[star], 1);
    EXPECT_GE(counter.paints[window->focusWidget()], 1);
}

TEST_F(PlacementTest, ThePopupHasNoInactiveColoursAndFollowsANewThemeWhileHidden) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(registered());
    a.store().addZone("Asia/Tokyo");
    activate({700, 10});
    PanelWindow* window = a.panelWindow();
    window->hide();
    EXPECT_TRUE(window->palette().isEqual(QPalette::Active, QPalette::Inactive));

    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Active, QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    dark.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x60, 0x60, 0x60));
    QApplication::setPalette(dark);  // while hidden, so nothing reads the active colours
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->palette().isEqual(QPalette::Active, QPalette::Inactive));
    EXPECT_EQ(window->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(0x3D, 0xAE, 0xE9));
    ClockRow* tokyo = window->panel()->rowFor("Asia/Tokyo");
    ASSERT_NE(tokyo, nullptr);
    EXPECT_EQ(tokyo->colour(ClockRow::Part::Caption1), style::secondary(dark));

    // Without a tray the window is an ordinary one, inactive behind others as windows are.
    window->setOrdinaryWindow(true);
    EXPECT_EQ(window->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(0x60, 0x60, 0x60));
    window->setOrdinaryWindow(false);
    EXPECT_TRUE(window->palette().isEqual(QPalette::Active, QPalette::Inactive));
    QApplication::setPalette(before);
}

TEST_F(PlacementTest, ThePopupIsMadeAheadWithoutItsRowsAndIsUpToDateAtTheFirstOpening) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp({.prepareMilliseconds = 0});
    ASSERT_TRUE(registered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.panelWindow() != nullptr; }, 2000));
    ClockPanel* panel = a.panelWindow()->panel();
    auto headline = [&] { return panel->localRow()->text(ClockRow::Part::Headline).value_or(QString()); };
    EXPECT_FALSE(a.isPanelOpen());
    EXPECT_TRUE(panel->zoneRows().empty());
    EXPECT_EQ(headline(), QString());  // nothing of the rows evaluated while it waits
    a.store().addZone("Asia/Tokyo");
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->zoneRows().empty());

    activate({700, 10});
    EXPECT_NE(panel->rowFor("Asia/Tokyo"), nullptr);
    EXPECT_EQ(panel->zoneRows().size(), a.store().zoneIDs().size());
    EXPECT_EQ(headline(), QStringLiteral("You \u00B7 Los Angeles"));
}

TEST_F(PlacementTest, ExtremePointsFromTheBusOpenInsideTheScreen) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(registered());
    const QPoint extremes[] = {{INT_MIN, 5}, {INT_MAX, 5}, {5, INT_MIN}, {5, INT_MAX}, {INT_MIN, INT_MIN},
                               {INT_MAX, INT_MAX}, {-1, -1}, {0, 0}, {100000, 100000}};
    for (const QPoint& point : extremes) {
        SCOPED_TRACE(::testing::Message() << point.x() << "," << point.y());
        activate(point);
        EXPECT_TRUE(available().contains(a.panelWindow()->geometry())) << a.panelWindow()->geometry().x();
        a.panelWindow()->hide();
    }
}

TEST_F(PlacementTest, WithoutAPointThePanelOpensWhereTheHostLastSaidThenInTheCorner) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(registered());
    const QRect area = available();

    // Nothing reported yet: a second launch opens it in the corner beside the panel.
    a.launchedAgain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    const QSize size = a.panelWindow()->size();
    EXPECT_EQ(a.panelWindow()->pos(), cornerPosition(size, QGuiApplication::primaryScreen()->geometry(), area));
    a.panelWindow()->hide();

    // A click on the item: beside it; from then on, everything without a point opens there too.
    const QPoint item(area.right() - 60, area.top() + 10);
    activate(item);
    const QPoint beside = popupPosition(size, item, area);
    EXPECT_EQ(a.panelWindow()->pos(), beside);
    EXPECT_NE(beside, cornerPosition(size, QGuiApplication::primaryScreen()->geometry(), area));
    a.panelWindow()->hide();

    a.launchedAgain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    EXPECT_EQ(a.panelWindow()->pos(), beside);
    a.panelWindow()->hide();

    a.launchedAgain();  // a second launch toggles the popup, at the same place
    ASSERT_TRUE(a.isPanelOpen());
    EXPECT_EQ(a.panelWindow()->pos(), beside);
    a.launchedAgain();
    EXPECT_FALSE(a.isPanelOpen());

    activate({INT_MIN, 5});  // a point on no screen is no new place
    EXPECT_EQ(a.panelWindow()->pos(), beside);
}

TEST_F(PlacementTest, StartedByHandWithoutATrayTheWindowShowsAtOnceAndMovesToTheTrayLater) {
    auto& a = startApp();
    QCoreApplication::processEvents();  // one turn of the loop: no waiting for a watcher
    ASSERT_EQ(a.presence(), KestrelwickApp::Presence::Window);  // offscreen has no tray
    ASSERT_TRUE(a.isPanelOpen());
    EXPECT_TRUE(a.panelWindow()->isOrdinaryWindow());

    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(registered());
    EXPECT_FALSE(a.isPanelOpen());  // the window does not linger once the item is in the tray
    EXPECT_FALSE(a.panelWindow()->isOrdinaryWindow());
    EXPECT_FALSE(a.panelWindow()->testAttribute(Qt::WA_QuitOnClose));
    activate({100, 10});
    EXPECT_FALSE(a.panelWindow()->isOrdinaryWindow());
}

TEST_F(PlacementTest, StartedAtLoginItWaitsForTheTrayAndShowsNoWindow) {
    ShowCounter windows;
    auto options = KestrelwickApp::Options::startedAtLogin();
    EXPECT_GT(options.watcherWaitMilliseconds, 3000);  // longer than a panel takes at a slow login
    auto& a = startApp(options);
    QTest::qWait(300);
    EXPECT_EQ(a.presence(), KestrelwickApp::Presence::Waiting);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(registered());
    QTest::qWait(50);
    EXPECT_EQ(windows.shown, 0);
}

TEST_F(PlacementTest, AtLoginWithNoTrayEverTheWindowComesAfterTheWait) {
    ShowCounter windows;
    auto& a = startApp({.watcherWaitMilliseconds = 200});
    QTest::qWait(100);
    EXPECT_EQ(windows.shown, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    EXPECT_EQ(a.presence(), KestrelwickApp::Presence::Window);
}

TEST_F(PlacementTest, TheWindowWithoutATrayStaysForEscapeAndASecondLaunch) {
    auto& a = startApp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    ASSERT_EQ(a.presence(), KestrelwickApp::Presence::Window);
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    PanelWindow* window = a.panelWindow();
    auto* field = window->panel()->findChild<QLineEdit*>(QStringLiteral("addField"));
    ASSERT_NE(field, nullptr);
    window->activateWindow();
    field->setFocus();

    QTest::keyClicks(field, QStringLiteral("tok"));
    QCoreApplication::processEvents();
    ASSERT_FALSE(window->panel()->shownResults().empty());
    QTest::keyClick(field, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->panel()->shownResults().empty(); }, 1000));
    EXPECT_TRUE(a.isPanelOpen());
    QTest::keyClick(field, Qt::Key_Escape);  // an empty field: still nothing else
    QCoreApplication::processEvents();
    EXPECT_TRUE(a.isPanelOpen());

    for (int launch = 0; launch < 3; ++launch) {  // shown and raised, never hidden
        a.launchedAgain();
        EXPECT_TRUE(a.isPanelOpen()) << launch;
    }
    window->hide();  // say it was minimised away or hidden: a launch brings it back
    a.launchedAgain();
    EXPECT_TRUE(a.isPanelOpen());
    EXPECT_EQ(lastClosed.count(), 0);

    EXPECT_TRUE(window->testAttribute(Qt::WA_QuitOnClose));  // closing it may still end the program
}

TEST_F(PlacementTest, ASecondLaunchWhileWaitingForATrayShowsTheClocksNow) {
    auto& a = startApp(KestrelwickApp::Options::startedAtLogin());
    QTest::qWait(50);
    ASSERT_EQ(a.presence(), KestrelwickApp::Presence::Waiting);
    a.launchedAgain();
    EXPECT_EQ(a.presence(), KestrelwickApp::Presence::Window);
    EXPECT_TRUE(a.isPanelOpen());
}

}  // namespace
}  // namespace kestrelwick
