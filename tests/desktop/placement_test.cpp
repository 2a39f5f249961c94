// Where the panel opens, how it starts with and without a tray, and the window it becomes when
// there is none; plus the choice of Qt platform made before the application exists.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>

#include <climits>
#include <cmath>
#include <map>

#include "adapters/bus/status_notifier_item.h"
#include "adapters/desktop/platform_choice.h"
#include "adapters/desktop/x11_struts.h"
#include "adapters/text/qt_text_service.h"
#include "app/kestrelwick_app.h"
#include "desktop/fake_watcher.h"
#include "support/fakes.h"
#include "ui/clock_panel.h"
#include "ui/clock_row.h"
#include "ui/panel_window.h"
#include "ui/style.h"

namespace kestrelwick {

void PrintTo(const PixelRect& r, std::ostream* out) { *out << r.x << "," << r.y << " " << r.width << "x" << r.height; }

namespace {

// --- placement, as pure functions ---

// A window system that says what a test tells it (docks, pointer) and reports presses on demand.
class StandInWindowSystem final : public WindowSystem {
public:
    // What the docks leave of a monitor, in device pixels, given the monitor; unset: nothing said.
    std::function<PixelRect(PixelRect monitor)> docksLeave;
    std::optional<PixelPoint> pointerAt;
    std::vector<NativeWindow> keptOffTaskbars;

    int docksAsked = 0;

    std::optional<PixelRect> dockFreeArea(PixelRect monitor) override {
        ++docksAsked;
        if (!docksLeave) return std::nullopt;
        return docksLeave(monitor);
    }
    void skipTaskbar(NativeWindow window) override { keptOffTaskbars.push_back(window); }
    int* pointerAsked = nullptr;  // counts the askings where set

    std::optional<PixelPoint> pointer() override {
        if (pointerAsked) ++*pointerAsked;
        return pointerAt;
    }
    void watchPresses(std::function<void()> pressed) override { pressed_ = std::move(pressed); }
    void stopWatchingPresses() override { pressed_ = nullptr; }

    bool watching() const { return static_cast<bool>(pressed_); }
    void press() {
        if (pressed_) pressed_();
    }

private:
    std::function<void()> pressed_;
};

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
    const std::vector<ScreenScale> unscaled = {{{0, 0, 1920, 1080}, 1}};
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
        EXPECT_EQ(activationPoint(c.host, c.pointer, unscaled), c.want);
    }
}

// A whole point from the host stands, unless it lies on no dock while the pointer lies on one.
TEST(ActivationPoint, AHostPointOnNoDockGivesWayToAPointerOnOne) {
    // 2048x1200 with a 44 px panel at the bottom and, where said, a 28 px one at the top.
    auto docks = [](bool top) {
        return [top](QPoint p) { return p.x() >= 0 && p.x() < 2048 && (p.y() >= 1156 || (top && p.y() >= 0 && p.y() < 28)); };
    };
    struct Case {
        const char* name;
        bool topPanel;
        QPoint host;
        std::optional<QPoint> pointer;
        QPoint want;
        int asked;  // how often the pointer was asked for
    } cases[] = {
        {"Plasma's y within its bottom panel", false, {1826, 21}, QPoint(1826, 1177), {1826, 1177}, 1},
        {"the same with a top panel: on a dock, so the host's", true, {1826, 21}, QPoint(1826, 1177), {1826, 21}, 0},
        {"on the bottom panel", false, {1826, 1177}, QPoint(400, 1180), {1826, 1177}, 0},
        {"on the top panel", true, {1826, 14}, QPoint(1826, 1177), {1826, 14}, 0},
        {"the keyboard's: the pointer on the desktop", false, {1826, 21}, QPoint(700, 600), {1826, 21}, 1},
        {"no pointer (XWayland)", false, {1826, 21}, std::nullopt, {1826, 21}, 1},
        {"a tray on no dock, clicked", false, {1000, 700}, QPoint(1000, 700), {1000, 700}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        EXPECT_EQ(hostPointOrPointer(c.host, [&] { ++asked; return c.pointer; }, docks(c.topPanel)), c.want);
        EXPECT_EQ(asked, c.asked);
    }
}

// On a dock: on a screen, outside what the window system says its docks leave free there.
TEST(ActivationPoint, OnADockIsWhatTheWindowSystemSaysTheDocksCover) {
    StandInWindowSystem windows;
    const std::vector<ScreenScale> screens = {{{0, 0, 1024, 600}, 2}};  // 2048x1200 device pixels
    {
        DockAreas docks(windows);
        EXPECT_FALSE(onDock({5, 1190}, docks, screens));  // nothing said: on none
    }
    windows.docksLeave = [](PixelRect m) { return PixelRect{m.x, m.y, m.width, m.height - 44}; };
    DockAreas docks(windows);
    EXPECT_TRUE(onDock({5, 1190}, docks, screens));
    EXPECT_TRUE(onDock({2047, 1156}, docks, screens));
    EXPECT_FALSE(onDock({5, 1155}, docks, screens));
    EXPECT_FALSE(onDock({5, 1200}, docks, screens));  // off every screen
}

// Hosts send device pixels; Qt scales its own (Xft.dpi 192, QT_SCALE_FACTOR) per screen, keeping
// each screen's origin.
TEST(ActivationPoint, HostPointsAreDevicePixelsOnTheScreenTheyAreOn) {
    struct Case {
        const char* name;
        std::vector<ScreenScale> screens;
        QPoint host;
        std::optional<QPoint> pointer;
        QPoint want;
    } cases[] = {
        {"scale 1", {{{0, 0, 3840, 2160}, 1}}, {1879, 14}, std::nullopt, {1879, 14}},
        {"scale 1.5", {{{0, 0, 2560, 1440}, 1.5}}, {1879, 14}, std::nullopt, {1253, 9}},
        {"scale 2: Xfce's tray in the middle of a 4K panel", {{{0, 0, 1920, 1080}, 2}}, {1879, 14}, std::nullopt, {940, 7}},
        {"scale 2: MATE's edge, the pointer in device pixels too", {{{0, 0, 1920, 1080}, 2}}, {0, 25}, QPoint(2000, 10), {1000, 13}},
        {"scale 1.5: MATE's edge", {{{0, 0, 2560, 1440}, 1.5}}, {0, 36}, QPoint(1500, 8), {1000, 24}},
        {"second screen at scale 2", {{{0, 0, 1920, 1080}, 1}, {{1920, 0, 1920, 1080}, 2}}, {1920 + 600, 30}, std::nullopt,
         {1920 + 300, 15}},
        {"first screen beside a scaled one", {{{0, 0, 1920, 1080}, 1}, {{1920, 0, 1920, 1080}, 2}}, {600, 30}, std::nullopt,
         {600, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(activationPoint(c.host, c.pointer, c.screens), c.want);
    }
    // Far off every screen: still a point, by the nearest screen's scale.
    const std::vector<ScreenScale> scaled = {{{0, 0, 1920, 1080}, 2}};
    EXPECT_EQ(fromDevicePixels(QPoint(INT_MAX, INT_MIN), scaled), QPoint(INT_MAX / 2 + 1, INT_MIN / 2));
}

// Struts and work areas read from X are device pixels too; an area converts inwards, so that
// what a panel covers stays covered.
TEST(DevicePixels, AreasConvertInwardsAtEachScale) {
    struct Case {
        qreal ratio;
        QRect device;
        QRect want;
    } cases[] = {
        {1, {0, 0, 1024, 556}, {0, 0, 1024, 556}},
        {1.5, {0, 0, 1536, 856}, {0, 0, 1024, 570}},   // 856 / 1.5 = 570.7: the last partial row is the panel's
        {1.5, {0, 37, 1536, 863}, {0, 25, 1024, 575}}, // top 24.7 -> 25
        {2, {0, 50, 2048, 1150}, {0, 25, 1024, 575}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        const std::vector<ScreenScale> screens = {{QRect(0, 0, 1024, 600), c.ratio}};
        EXPECT_EQ(fromDevicePixels(c.device, screens), c.want);
    }
}

// Each dock's strut takes only the monitors its range crosses (X publishes one work area for
// all monitors together).
TEST(StrutFreeArea, EachMonitorLosesWhatItsOwnDocksCover) {
    const PixelRect wide{0, 0, 1920, 1080}, narrow{1920, 0, 1280, 1024};  // a shorter monitor on the right
    const PixelSize root{3200, 1080};
    const int all = 1 << 16;
    Strut bottomOfWide;
    bottomOfWide.bottom = 44, bottomOfWide.bottomStartX = 0, bottomOfWide.bottomEndX = 1919;
    Strut bottomOfNarrow;  // from the root's bottom edge: the 56 rows below the narrow monitor too
    bottomOfNarrow.bottom = 56 + 44, bottomOfNarrow.bottomStartX = 1920, bottomOfNarrow.bottomEndX = 3199;
    Strut topEverywhere;  // _NET_WM_STRUT only: along the whole edge
    topEverywhere.top = 28, topEverywhere.topStartX = 0, topEverywhere.topEndX = all;
    Strut leftOfWide;
    leftOfWide.left = 48, leftOfWide.leftStartY = 0, leftOfWide.leftEndY = 1079;
    Strut rightOfNarrow;
    rightOfNarrow.right = 40, rightOfNarrow.rightStartY = 0, rightOfNarrow.rightEndY = 1023;
    struct Case {
        const char* name;
        PixelRect monitor;
        PixelSize root;
        std::vector<Strut> struts;
        PixelRect want;
    } cases[] = {
        {"one monitor, bottom panel", {0, 0, 1024, 600}, {1024, 600}, {[] { Strut s; s.bottom = 44, s.bottomEndX = 1023; return s; }()},
         {0, 0, 1024, 556}},
        {"no docks", wide, root, {}, wide},
        {"bottom panel on the wide monitor: the wide one", wide, root, {bottomOfWide}, {0, 0, 1920, 1036}},
        {"bottom panel on the wide monitor: the narrow one is whole", narrow, root, {bottomOfWide}, narrow},
        {"bottom panel on the narrow monitor: its own bottom", narrow, root, {bottomOfNarrow}, {1920, 0, 1280, 980}},
        {"bottom panel on the narrow monitor: the wide one is whole", wide, root, {bottomOfNarrow}, wide},
        {"a top strut along the whole edge", narrow, root, {topEverywhere, bottomOfNarrow}, {1920, 28, 1280, 952}},
        {"left dock", wide, root, {leftOfWide, bottomOfWide}, {48, 0, 1872, 1036}},
        {"right dock of the narrow monitor", narrow, root, {rightOfNarrow}, {1920, 0, 1240, 1024}},
        {"right dock of the narrow monitor: the wide one", wide, root, {rightOfNarrow}, wide},
        {"a strut covering the monitor leaves it whole", {0, 0, 1024, 600}, {1024, 600},
         {[] { Strut s; s.bottom = 4000, s.bottomEndX = 1023; return s; }()}, {0, 0, 1024, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strutFreeArea(c.monitor, c.root, c.struts), c.want);
    }
}

// The kept edge is the one facing the item; the room is what the popup may grow to from it.
TEST(PopupPlacement, KeepsTheEdgeFacingTheItemAsTheHeightChanges) {
    const QRect area(0, 28, 1024, 528);  // a top and a bottom panel
    struct Case {
        const char* name;
        PopupPlacement placement;
        int keptTop;     // -1: the bottom is kept
        int keptBottom;  // one past the bottom
        int room;
    } cases[] = {
        {"item on a top panel", popupPlacement({900, 14}, area), 28, -1, 528},  // 14 + 6 is still on the panel
        {"item below a top panel", popupPlacement({900, 40}, area), 46, -1, 510},
        {"item on a bottom panel", popupPlacement({900, 580}, area), -1, 556, 528},
        {"item low on a left dock", popupPlacement({20, 400}, area), -1, 394, 366},
        {"item high on a right dock", popupPlacement({1010, 120}, area), 126, -1, 430},
        {"corner under a top panel", cornerPlacement({0, 0, 1024, 600}, {0, 28, 1024, 572}), 28, -1, 572},
        {"corner over a bottom panel", cornerPlacement({0, 0, 1024, 600}, {0, 0, 1024, 556}), -1, 556, 556},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.placement.room(), c.room);
        for (int height : {120, 282, 351, 489, c.room}) {
            SCOPED_TRACE(height);
            if (height > c.room) continue;
            const QRect g = c.placement.geometry({340, height});
            EXPECT_TRUE(c.placement.available.contains(g));
            EXPECT_EQ(c.keptTop >= 0 ? g.top() : g.bottom() + 1, c.keptTop >= 0 ? c.keptTop : c.keptBottom);
        }
    }
    // Taller than its room (never, once the rows scroll): inside the area all the same.
    const PopupPlacement low = popupPlacement({900, 580}, area);
    EXPECT_EQ(low.geometry({340, 600}).topLeft(), QPoint(684, 28));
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
        app = std::make_unique<KestrelwickApp>(AppServices{environment(), text, clipboard, delay, login, windows}, options);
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
    // The popup opened by a click, with three cities listed; none where that failed.
    PanelWindow* openWithThreeCities() {
        if (!watcher.start()) return nullptr;
        auto& a = startApp();
        if (!registered()) return nullptr;
        for (const char* id : {"Asia/Tokyo", "Europe/London", "America/New_York"}) a.store().addZone(id);
        activate({700, 10});
        return a.isPanelOpen() ? a.panelWindow() : nullptr;
    }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // What a host sends for a point of Qt's: device pixels.
    static QPoint devicePoint(QPoint logical) {
        return (QPointF(logical) * QGuiApplication::primaryScreen()->devicePixelRatio()).toPoint();
    }

    QDBusConnection bus_;
    QtTextService text;
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;
    StandInWindowSystem windows;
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

// Counts the events of one type (paint events unless told) each widget of the application gets.
class EventCounter final : public QObject {
public:
    explicit EventCounter(QEvent::Type type = QEvent::Paint) : type_(type) { qApp->installEventFilter(this); }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    std::map<QObject*, int> counts;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == type_) ++counts[object];
        return false;
    }

private:
    QEvent::Type type_;
};

// On X11 the window system activates the popup a moment after its first picture and only
// then gives its first button the focus; neither may paint anything again.
TEST_F(PlacementTest, TheActivationAndTheFirstFocusOfAnOpenPopupRepaintNothing) {
    PanelWindow* window = openWithThreeCities();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::qWait(50);  // the opening's own painting, which may still come after the activation
    QWidget* star = window->focusWidget();
    ASSERT_NE(star, nullptr);
    ASSERT_EQ(star->objectName(), QStringLiteral("starButton"));

    EventCounter counter;
    QEvent activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &activation);
    QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(star, &focus);
    QTest::qWait(50);  // nothing may be painted within this time
    for (const auto& [object, paints] : counter.counts)
        ADD_FAILURE() << object->metaObject()->className() << " " << object->objectName().toStdString() << " painted";

    // The keyboard moving the focus shows the ring: both buttons are painted again.
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_NE(window->focusWidget(), star);
    QWidget* next = window->focusWidget();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.counts[star] >= 1 && counter.counts[next] >= 1; }, 2000));
}

// Qt asks for every widget shown again with the window to be painted once it is shown, which
// comes after the window's first picture: an opening must not paint the panel twice.
TEST_F(PlacementTest, ALaterOpeningPaintsEveryWidgetOnce) {
    PanelWindow* window = openWithThreeCities();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->hide();
    QTest::qWait(50);

    EventCounter counter(QEvent::Paint), laterRequests(QEvent::UpdateLater);
    window->open(QPoint(700, 10));
    QTest::qWait(100);  // whatever the opening paints, it has painted by now
    EXPECT_GE(counter.counts[window->panel()->localRow()], 1);
    for (const auto& [object, paints] : counter.counts)
        EXPECT_EQ(paints, 1) << object->metaObject()->className() << " " << object->objectName().toStdString();
    // Offscreen answers those requests before the window's exposure and paints once either way;
    // X11 answers the exposure first and then paints again for each request that reaches a widget.
    for (const auto& [object, requests] : laterRequests.counts)
        ADD_FAILURE() << object->metaObject()->className() << " " << object->objectName().toStdString()
                      << " asked to be painted after the opening";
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
    activate(devicePoint(item));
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
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);  // no double click
    a.launchedAgain();
    EXPECT_FALSE(a.isPanelOpen());

    activate({INT_MIN, 5});  // a point on no screen is no new place
    EXPECT_EQ(a.panelWindow()->pos(), beside);
}

// Records every geometry the popup takes while open: a change that moved and resized in two steps
// would show the in-between one.
class GeometryLog final : public QObject {
public:
    explicit GeometryLog(QWidget* window) : window_(window) { window->installEventFilter(this); }
    std::vector<QRect> seen;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            seen.push_back(window_->geometry());
        return false;
    }

private:
    QWidget* window_;
};

// Open beside an item on each side of the screen (and with none), then grow the panel by results,
// added zones, past the height it may take (the rows scroll) and the client-name editor, and
// shrink it by removals: every geometry it takes is inside the screen's area and keeps the edge
// facing the item, to the pixel. Host points are device pixels (the test runs at Qt scales 1,
// 1.5 and 2).
TEST_F(PlacementTest, AnOpenPanelKeepsItsItemSideEdgeAsItGrowsAndShrinks) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(registered());
    const QRect area = available();
    std::vector<std::string> more;  // enough rows to pass any screen's height
    for (int i = 1; i <= 14; ++i) {
        more.push_back("Test/Zone" + std::to_string(i));
        zones.add(more.back(), i * 600, "T" + std::to_string(i));
    }
    enum class Edge { Top, Bottom };
    struct Case {
        const char* item;
        std::optional<QPoint> at;  // in Qt's pixels; sent in device pixels
        Edge kept;
        int edge;  // the kept edge's top, or one past its bottom
    } cases[] = {
        {"none: the corner (before any host said where)", std::nullopt, Edge::Top, area.top()},
        {"top panel", QPoint(area.right() - 60, area.top() + 10), Edge::Top, area.top() + 16},
        {"bottom panel", QPoint(area.right() - 60, area.bottom() - 10), Edge::Bottom, area.bottom() - 16},
        {"left dock, low", QPoint(area.left() + 10, area.bottom() - 40), Edge::Bottom, area.bottom() - 46},
        {"right dock, high", QPoint(area.right() - 10, area.top() + 60), Edge::Top, area.top() + 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        a.store().setZoneIDs({"UTC"});
        a.store().setLabels({});
        if (c.at) {
            activate(devicePoint(*c.at));
        } else {
            a.launchedAgain();
            ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
        }
        PanelWindow* window = a.panelWindow();
        ClockPanel* panel = window->panel();
        GeometryLog log(window);
        int lastHeight = 0;
        auto check = [&](const char* step, int grows) {
            SCOPED_TRACE(step);
            // The refresh and the window's layout request (slow under the sanitizers).
            auto settled = [&] {
                return !panel->refreshPending() && window->size() == window->layout()->sizeHint() &&
                       (grows == 0 || (grows > 0 ? window->height() > lastHeight : window->height() < lastHeight));
            };
            EXPECT_TRUE(QTest::qWaitFor(settled, 5000));
            QTest::qWait(20);  // a second move or resize, were one to follow, comes within this time
            const QRect g = window->geometry();
            if (grows > 0) {
                EXPECT_GT(g.height(), lastHeight);
            } else if (grows < 0) {
                EXPECT_LT(g.height(), lastHeight);
            }
            lastHeight = g.height();
            log.seen.push_back(g);
            for (const QRect& seen : log.seen) {
                EXPECT_TRUE(area.contains(seen)) << seen.x() << "," << seen.y() << " " << seen.width() << "x" << seen.height();
                EXPECT_EQ(c.kept == Edge::Top ? seen.top() : seen.bottom() + 1, c.edge);
            }
            if (c.at) {
                EXPECT_NEAR(g.center().x(), std::clamp(c.at->x(), area.left() + g.width() / 2, area.right() - g.width() / 2), 1);
            }
            log.seen.clear();
        };
        check("opened", 0);
        panel->setSearch(QStringLiteral("tok"));
        check("results", 1);
        panel->chooseSearchResult("Asia/Tokyo");
        check("Tokyo added", 0);  // the results go, a row comes
        for (const char* id : {"Europe/London", "America/New_York", "Asia/Kolkata"}) a.store().addZone(id);
        check("three more", 1);
        ClockRow* tokyo = panel->rowFor("Asia/Tokyo");
        ASSERT_NE(tokyo, nullptr);
        tokyo->findChild<QToolButton*>(QStringLiteral("pencilButton"))->click();
        ASSERT_TRUE(tokyo->isEditing());
        check("the editor", 0);
        tokyo->editor()->setText(QStringLiteral("Acme"));
        QTest::keyClick(tokyo->editor(), Qt::Key_Return);
        check("the editor closed", 0);
        for (const std::string& id : more) a.store().addZone(id);
        check("more than fit: the rows scroll", 1);
        EXPECT_TRUE(panel->rowsScroll()) << window->height() << " of " << area.height() << " rows " << panel->zoneRows().size();
        for (const std::string& id : more) a.store().removeZone(id);
        check("the rows removed again", -1);
        a.store().removeZone("Europe/London");
        a.store().removeZone("Asia/Tokyo");
        check("two removed", -1);
        window->hide();
    }
}

// A press anywhere outside the open popup closes it (the bare desktop moves no focus, so only the
// press tells); the host's activation for the same click on the item does not reopen it.
TEST_F(PlacementTest, APressOutsideClosesThePopupAndTheSameClickOnTheItemDoesNotReopenIt) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(registered());
    const QRect area = available();
    const QPoint item(area.right() - 60, area.top() + 10);
    activate(devicePoint(item));
    PanelWindow* window = a.panelWindow();
    const QRect open = window->frameGeometry();
    const int doubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QTest::qWait(doubleClick + 50);  // later than a double click's second press

    window->pointerPressed(open.center());  // on the panel itself
    window->pointerPressed(open.topLeft());
    window->pointerPressed(open.bottomRight());
    EXPECT_TRUE(a.isPanelOpen());

    window->pointerPressed(item);  // on the item: closed by the press, ...
    EXPECT_FALSE(a.isPanelOpen());
    a.togglePanel(item);  // ... and the host's Activate for the click that follows opens nothing
    EXPECT_FALSE(a.isPanelOpen());

    QTest::qWait(400);  // past the guard against reopening, which is counted in time
    activate(devicePoint(item));  // a later click opens it
    QTest::qWait(doubleClick + 50);
    window->pointerPressed({area.left() + 5, area.bottom() - 5});  // the bare desktop
    EXPECT_FALSE(a.isPanelOpen());

    window->pointerPressed({area.left() + 5, area.bottom() - 5});  // closed: nothing happens
    EXPECT_FALSE(a.isPanelOpen());
}

// The window system reports presses to the popup only while it is open, and is asked before
// every mapping to keep it off the taskbars; the watch ends when it closes and when it goes.
TEST_F(PlacementTest, TheWindowSystemWatchesPressesOnlyWhileThePopupIsOpen) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(registered());
    EXPECT_FALSE(windows.watching());
    activate({700, 10});
    PanelWindow* window = a.panelWindow();
    EXPECT_TRUE(windows.watching());
    EXPECT_EQ(windows.keptOffTaskbars, std::vector<NativeWindow>{window->winId()});

    QCursor::setPos(window->frameGeometry().center());
    windows.press();  // on the panel
    EXPECT_TRUE(a.isPanelOpen());
    const QRect area = available();
    QCursor::setPos(area.left() + 5, area.bottom() - 5);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);  // no double click
    windows.press();  // on the desktop
    EXPECT_FALSE(a.isPanelOpen());
    EXPECT_FALSE(windows.watching());

    // Past the guard against reopening on the same click.
    ASSERT_TRUE(QTest::qWaitFor([&] { a.togglePanel(QPoint(700, 10)); return a.isPanelOpen(); }, 2000));
    EXPECT_TRUE(windows.watching());
    EXPECT_EQ(windows.keptOffTaskbars.size(), 2u);
    app.reset();  // gone while open
    EXPECT_FALSE(windows.watching());
}

// Where the window system says the docks are (X11's struts, which Qt's work area may not know:
// it spans every monitor), the popup keeps off them, read in device pixels at every scale; and a
// coordinate the host leaves out comes from the window system's pointer, asked only then.
TEST_F(PlacementTest, ThePopupKeepsOffTheDocksAndTakesThePointerTheWindowSystemReports) {
    const int dock = 88;  // device pixels at the bottom
    windows.docksLeave = [dock](PixelRect monitor) { return PixelRect{monitor.x, monitor.y, monitor.width, monitor.height - dock}; };
    int pointerAsked = 0;
    windows.pointerAsked = &pointerAsked;
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(registered());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen->devicePixelRatio();
    const int deviceHeight = qRound(screen->geometry().height() * ratio);
    const int freeBottom = static_cast<int>(std::floor((deviceHeight - dock) / ratio));  // one past, in Qt's pixels
    const QRect area = available();
    ASSERT_LT(freeBottom, area.bottom() + 1);

    activate(devicePoint({400, area.bottom() - 10}));  // an item on the dock
    PanelWindow* window = a.panelWindow();
    EXPECT_EQ(window->geometry().bottom() + 1, freeBottom);
    EXPECT_EQ(pointerAsked, 0);

    window->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.isPanelOpen(); }, 2000));
    windows.docksLeave = nullptr;
    windows.pointerAt = PixelPoint{devicePoint({300, 0}).x(), 0};
    const QPoint host(0, devicePoint({0, 25}).y());  // MATE's: no x
    activate(host);
    EXPECT_EQ(window->geometry().left() + window->geometry().width() / 2, 300);  // centred on the pointer
    EXPECT_EQ(pointerAsked, 1);
    // A host's point on no dock while the pointer is on one (Plasma's): the pointer's.
    window->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.isPanelOpen(); }, 2000));
    windows.docksLeave = [dock](PixelRect monitor) { return PixelRect{monitor.x, monitor.y, monitor.width, monitor.height - dock}; };
    windows.pointerAt = PixelPoint{devicePoint({400, 0}).x(), deviceHeight - dock / 2};
    windows.docksAsked = 0;
    activate({devicePoint({400, 0}).x(), 21});
    EXPECT_EQ(window->geometry().bottom() + 1, freeBottom);
    EXPECT_EQ(pointerAsked, 2);
    // The host's point, the pointer and the popup's area: the docks read once for all three.
    EXPECT_EQ(windows.docksAsked, 1);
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
    QTest::qWait(300);  // no window may come within this time
    EXPECT_EQ(a.presence(), KestrelwickApp::Presence::Waiting);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(registered());
    QTest::qWait(50);  // nor once the item is in the tray
    EXPECT_EQ(windows.shown, 0);
}

TEST_F(PlacementTest, AtLoginWithNoTrayEverTheWindowComesAfterTheWait) {
    ShowCounter windows;
    QElapsedTimer since;
    since.start();
    auto& a = startApp({.watcherWaitMilliseconds = 200});
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 5000));
    // Not before the wait was over (Qt's coarse timers may end theirs up to 5 % early, and the
    // clock here counts in whole milliseconds).
    EXPECT_GE(since.elapsed(), 180);
    EXPECT_EQ(windows.shown, 1);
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
    QCoreApplication::processEvents();  // the start's own posted work
    ASSERT_EQ(a.presence(), KestrelwickApp::Presence::Waiting);
    a.launchedAgain();
    EXPECT_EQ(a.presence(), KestrelwickApp::Presence::Window);
    EXPECT_TRUE(a.isPanelOpen());
}

}  // namespace
}  // namespace kestrelwick
