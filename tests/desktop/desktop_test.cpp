/*
 * Runs the tray item, the panel, the single instance, the login item and the zone watcher against
 * a real session bus, real files and real child processes, while time, ticks, settings and the
 * clipboard come from fakes. Most of the bus tests start the fake watcher, build the app, wait for
 * its registration, change something in the store or the clock, and look at the outcome from a
 * second bus connection. App, fake watcher and client share one thread, so a wait for an answer
 * has to keep the event loop running. The later tests leave the bus aside: they check drawing and
 * placement functions, autostart entries written to a temporary directory, and a zone link that is
 * replaced on disk.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "desktop/fake_watcher.h"
#include "adapters/desktop/autostart.h"
#include "adapters/desktop/desktop_entry.h"
#include "adapters/desktop/no_window_system.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "adapters/bus/single_instance.h"
#include "adapters/bus/status_notifier_item.h"
#include "adapters/tzdata/zone_watcher.h"
#include "support/fakes.h"
#include "ui/clock_face_icon.h"
#include "ui/clock_panel.h"
#include "app/kestrelwick_app.h"
#include "ui/clock_row.h"
#include "ui/panel_window.h"

namespace kestrelwick {
namespace {

using namespace std::chrono_literals;

// A client of its own on the private bus, whose calls never block the event loop.
class Client final : public QObject {
    Q_OBJECT
public:
    // A connection name of its own gives a second connection with its own unique name, so calls
    // and signals between client and app go through the bus as they would between two processes.
    Client() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"))) {}
    // connectToBus() hands back the existing connection for a name still in use. Without this line
    // the next test's client would inherit this one's connection, with the bus names it owns.
    ~Client() override { QDBusConnection::disconnectFromBus(bus_.name()); }

    // The called object lives in this same thread, so a blocking call would keep it from ever
    // answering. The call is sent asynchronously instead and the event loop runs until the reply
    // is in, for 5 seconds at most.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = bus_.asyncCall(message);
        (void)QTest::qWaitFor([&] { return pending.isFinished(); }, 5000);
        // When the time ran out this is a message of type InvalidMessage, and a refused call gives
        // an ErrorMessage; a check for ReplyMessage catches both.
        return pending.reply();
    }

    // Collects only what is sent after the subscription, so tests call it once the item is
    // registered and let the event loop run briefly before the first change.
    void watchLabels(const QString& service) {
        bus_.connect(service, QLatin1String(StatusNotifierItem::itemPath), QStringLiteral("org.kde.StatusNotifierItem"),
                     QStringLiteral("XAyatanaNewLabel"), this, SLOT(onLabel(QString, QString)));
    }

    // Every signal the item's objects send, as "path member", whichever interface it is on.
    void watchAllSignals(const QString& service) {
        const QStringList sni = {QStringLiteral("NewTitle"),   QStringLiteral("NewIcon"),
                                 QStringLiteral("NewAttentionIcon"), QStringLiteral("NewOverlayIcon"),
                                 QStringLiteral("NewToolTip"), QStringLiteral("NewStatus"),
                                 QStringLiteral("XAyatanaNewLabel")};
        const QStringList menu = {QStringLiteral("ItemsPropertiesUpdated"), QStringLiteral("LayoutUpdated"),
                                  QStringLiteral("ItemActivationRequested")};
        // Each name is subscribed on both paths, also where it does not belong. A menu signal sent
        // from the item's object would then appear in `received` with the wrong path instead of
        // going unnoticed.
        for (const char* path : {StatusNotifierItem::itemPath, StatusNotifierItem::menuPath}) {
            const QString p = QLatin1String(path);
            for (const QString& name : sni)
                bus_.connect(service, p, QStringLiteral("org.kde.StatusNotifierItem"), name, this, SLOT(onSignal(QDBusMessage)));
            for (const QString& name : menu)
                bus_.connect(service, p, QStringLiteral("com.canonical.dbusmenu"), name, this, SLOT(onSignal(QDBusMessage)));
            // Subscribed so that its absence can be proved: a signal nobody listens for could
            // never make a test fail.
            bus_.connect(service, p, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                         this, SLOT(onSignal(QDBusMessage)));
        }
    }
    // The XML names the interfaces and child objects found at a path, so a search for a name in it
    // tells whether something is exported there.
    QString introspect(const QString& service, const QString& path) {
        const QDBusMessage reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                        QStringLiteral("Introspect"));
        return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
    }
    // Lets the client pass for another program: while it holds the name, the bus gives the
    // client's connection as that name's owner.
    bool ownName(const QString& name) { return bus_.registerService(name); }
    QStringList ownedNames() {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
        return reply.arguments().isEmpty() ? QStringList() : reply.arguments().first().toStringList();
    }

    // Both lists grow in order of arrival and are filled only once the matching watch method was
    // called. Tests that count from zero again empty `received` themselves.
    QStringList labels;
    QStringList received;

public Q_SLOTS:
    void onLabel(const QString& label, const QString&) { labels << label; }
    // A slot that takes just the message fits signals with whatever arguments, so one slot serves
    // all the names. A new icon is recorded as "/StatusNotifierItem NewIcon".
    void onSignal(const QDBusMessage& message) { received << message.path() + QLatin1Char(' ') + message.member(); }

private:
    QDBusConnection bus_;
};

// Fixture for the tests that need a running app. The base class brings the fake clock, ticker,
// settings and zones; the members add the other services, the tray's watcher and the client. The
// app is not started here, because each test decides first whether a watcher exists and what the
// settings hold.
class DesktopTest : public ::testing::Test, protected testing::StoreFixture {
protected:
    DesktopTest() {
        // The times expected below follow from this instant: 9:00 AM in Los Angeles (UTC-8), 10:30
        // PM in Kolkata (UTC+5:30) and 2:00 AM on Wednesday in Tokyo (UTC+9).
        clock.set(1705424400);  // Tue 2024-01-16 17:00 UTC
        qunsetenv("XDG_CURRENT_DESKTOP");  // the item as hosts other than GNOME Shell get it
    }

    // `waitMs` is how long the app stays in Presence::Waiting for a tray before it falls back to a
    // window. The reference returned is to the object `app` owns, so a second call in one test
    // would leave the first reference dangling.
    KestrelwickApp& startApp(int waitMs = 3000) {
        app = std::make_unique<KestrelwickApp>(
            AppServices{environment(), text, clipboard, delay, login, windows}, KestrelwickApp::Options{waitMs});
        app->start();
        return *app;
    }
    // Counts the registrations received since the test began, not those now in force, so after a
    // restart of the watcher the next count to wait for is one higher.
    bool waitForRegistration(int count) {
        return QTest::qWaitFor([&] { return watcher.items.size() >= count; }, 5000);
    }
    // Reads the item the way a host does, with GetAll over the bus, so marshalling is tested along
    // with the values. A failed call gives an empty map.
    QVariantMap properties() {
        const QDBusMessage reply = client.call(app->statusItem()->serviceName(),
                                               QLatin1String(StatusNotifierItem::itemPath),
                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("GetAll"), {QStringLiteral("org.kde.StatusNotifierItem")});
        // An error reply can carry an argument too, its message text, so the type is looked at
        // before the first argument is read as a map.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return qdbus_cast<QVariantMap>(reply.arguments().first());
    }
    void activate() {
        client.call(app->statusItem()->serviceName(), QLatin1String(StatusNotifierItem::itemPath),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {100, 10});
        // Lets the event loop go on after the reply. It is no proof that the panel has opened or
        // closed; callers wait for that state themselves.
        QTest::qWait(50);
    }

    QtTextService text;
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;
    NoWindowSystem windows;
    // Owns no bus name until a test calls start(). A test can therefore run without a watcher,
    // bring one in late, or take it away and bring it back.
    testing::FakeWatcher watcher{QStringLiteral("watcher")};
    Client client;
    // Declared last and so destroyed first, while the services it was given, the watcher and the
    // client still exist.
    std::unique_ptr<KestrelwickApp> app;
};

TEST_F(DesktopTest, ItemRegistersAndShowsTheLabel) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    // Registered by its path, so the watcher names it by the unique name; no name of the
    // org.kde.StatusNotifierItem-PID-N form is owned (GNOME's extension dropped such items).
    EXPECT_EQ(watcher.items.first(), QStringLiteral("/StatusNotifierItem"));
    EXPECT_EQ(a.statusItem()->serviceName(), QDBusConnection::sessionBus().baseService());
    for (const QString& name : client.ownedNames()) EXPECT_FALSE(name.startsWith(QStringLiteral("org.kde.StatusNotifierItem"))) << name.toStdString();
    // The watcher can have the registration before the app has noted its own success, so the state
    // is waited for and not read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.presence() == KestrelwickApp::Presence::StatusNotifier; }, 2000));

    const QVariantMap props = properties();
    EXPECT_EQ(props.value(QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("PST  Tue 9:00 AM"));
    EXPECT_EQ(props.value(QStringLiteral("Title")).toString(), QStringLiteral("Kestrelwick"));
    const SniToolTip tip = qdbus_cast<SniToolTip>(props.value(QStringLiteral("ToolTip")));
    EXPECT_EQ(tip.title, QStringLiteral("Kestrelwick"));
    EXPECT_EQ(tip.description, QStringLiteral("Los Angeles  9:00 AM Tue"));
    EXPECT_EQ(props.value(QStringLiteral("IconAccessibleDesc")).toString(), QStringLiteral("PST  Tue 9:00 AM"));
    // The guide is not the current time. A host can reserve the label's width by it, so it holds a
    // wide text, with an hour of two digits, and the panel need not shift when 9:59 becomes 10:00.
    EXPECT_EQ(props.value(QStringLiteral("XAyatanaLabelGuide")).toString(), QStringLiteral("PST  Wed 12:00 PM"));
    EXPECT_FALSE(props.value(QStringLiteral("ItemIsMenu")).toBool());
    EXPECT_EQ(props.value(QStringLiteral("Id")).toString(), QStringLiteral("kestrelwick"));
    EXPECT_TRUE(props.contains(QStringLiteral("IconPixmap")));
    // No menu: Xfce's sntray plugin then sends ContextMenu on a left click instead of opening it.
    EXPECT_FALSE(props.contains(QStringLiteral("Menu")));
    // Introspecting "/" lists the child objects, so this shows that no menu object is registered
    // at all, beyond the item merely not naming one.
    EXPECT_FALSE(client.introspect(a.statusItem()->serviceName(), QStringLiteral("/")).contains(QStringLiteral("MenuBar")));
}

// The icon is the menu-bar zone's time: 9:00 in Los Angeles, its hour hand at the 9.
TEST_F(DesktopTest, IconShowsTheMenuBarZonesTime) {
    ASSERT_TRUE(watcher.start());
    startApp();
    ASSERT_TRUE(waitForRegistration(1));
    const SniIconPixmapList icons = qdbus_cast<SniIconPixmapList>(properties().value(QStringLiteral("IconPixmap")));
    ASSERT_FALSE(icons.isEmpty());
    qsizetype bytes = 0;
    for (const SniIconPixmap& icon : icons) {
        // Four bytes for each pixel and no padding at the ends of rows; the index computed below
        // relies on that.
        EXPECT_EQ(icon.data.size(), qsizetype(icon.width) * icon.height * 4);
        EXPECT_LE(icon.width, 32);
        bytes += icon.data.size();
        const QImage expected = clockFaceIcon(9, 0, icon.width).convertToFormat(QImage::Format_ARGB32);
        const uchar* px = reinterpret_cast<const uchar*>(icon.data.constData());
        // An index in pixels, row times width plus column. In an icon 22 pixels wide it is 11 * 22
        // + 5 = 247, so the pixel's bytes are 988 to 991.
        const int centre = (icon.height / 2) * icon.width + icon.width / 4;  // left of the centre: the hour hand
        // The item's pixmaps are ARGB in network byte order: alpha comes first, then red, green
        // and blue, whatever the machine's own order. Reading the bytes one by one makes the check
        // independent of the machine.
        const QRgb got = qRgba(px[centre * 4 + 1], px[centre * 4 + 2], px[centre * 4 + 3], px[centre * 4]);
        EXPECT_EQ(got, expected.pixel(icon.width / 4, icon.height / 2)) << icon.width;
    }
    // The sizes 16, 22, 24 and 32 together take (256 + 484 + 576 + 1024) * 4 = 9360 bytes. One
    // more of 48 pixels would add 9216 and break the limit.
    EXPECT_LT(bytes, 12 * 1024);  // hosts read all of it again at every change
}

TEST_F(DesktopTest, EachChangeEmitsOneNewLabel) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    client.watchLabels(a.statusItem()->serviceName());
    // Lets the subscription reach the bus before the first change, whose signal would otherwise be
    // missed.
    QTest::qWait(50);

    // The clock moves before the ticker fires, so that the tick finds the new minute.
    clock.advance(60);  // a minute tick
    ticker.fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.labels.size() == 1; }, 2000));
    EXPECT_EQ(client.labels.last(), QStringLiteral("PST  Tue 9:01 AM"));

    ticker.fire();  // same minute: nothing
    a.store().setMenuBarZoneID("Asia/Kolkata");
    // Also proves that the tick before sent nothing: a stray label would have taken the second
    // place, and the text checked next would be the Los Angeles one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.labels.size() == 2; }, 2000));
    EXPECT_EQ(client.labels.last(), QStringLiteral("IST  Tue 10:31 PM"));

    a.store().setMenuBarZoneID("No/Such");  // falls back to the user's zone, which then changes
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.labels.size() == 3; }, 2000));
    // The new zone is in place before the change is announced, since the announcement carries no
    // zone and the app has to ask for it. At 17:01 UTC it is 2:01 AM on Wednesday in Tokyo.
    zones.currentID = "Asia/Tokyo";
    zoneChanges.fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.labels.size() == 4; }, 2000));
    EXPECT_EQ(client.labels.last(), QStringLiteral("Tokyo  Wed 2:01 AM"));
    // The waits above end as soon as the count is right, so a late duplicate would slip past them;
    // this one gives it time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(client.labels.size(), 4);
}

// Once a minute the item sends its own signals once each: the label and the tooltip, and the
// icon when its hands moved. No PropertiesChanged (hosts would read everything twice), nothing
// from the menu, nothing twice.
TEST_F(DesktopTest, AMinuteSendsEachSignalOnceAndTheIconOnlyWhenItChanged) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    client.watchAllSignals(a.statusItem()->serviceName());
    QTest::qWait(50);
    // Kept in alphabetical order because settle() sorts what it returns. The removeFirst() further
    // down relies on NewIcon standing first.
    const QStringList everything = {QStringLiteral("/StatusNotifierItem NewIcon"), QStringLiteral("/StatusNotifierItem NewToolTip"),
                                    QStringLiteral("/StatusNotifierItem XAyatanaNewLabel")};
    // Waits a fixed time instead of for a count, because the test must also notice signals that
    // are one too many or should not come at all. It then takes the list, empties it for the next
    // step and sorts it, so the order of sending does not matter.
    const auto settle = [&] {
        QTest::qWait(200);
        QStringList got = client.received;
        client.received.clear();
        got.sort();
        return got;
    };

    clock.advance(60);
    ticker.fire();
    EXPECT_EQ(settle(), everything);
    ticker.fire();  // the same minute
    EXPECT_EQ(settle(), QStringList());

    a.store().setMenuBarZoneID("Europe/London");
    EXPECT_EQ(settle(), everything);
    // London is at UTC+0 in January, so both zones show 5:01 PM. The hands stay where they are,
    // and only the texts differ.
    a.store().setMenuBarZoneID("UTC");  // another label, the same time: the icon stays
    QStringList noIcon = everything;
    noIcon.removeFirst();
    EXPECT_EQ(settle(), noIcon);
}

// The tooltip lists every zone, read over the bus as hosts read it; a change of the list or of a
// client name sends NewToolTip alone (the label stays), and only once.
TEST_F(DesktopTest, ToolTipListsEveryZoneAndIsSentWhenItChanges) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    client.watchAllSignals(a.statusItem()->serviceName());
    QTest::qWait(50);
    // Takes what has come and leaves the list empty for the next step. Nothing is sorted here,
    // since each step expects one signal at most.
    const auto settle = [&] {
        QTest::qWait(200);
        return std::exchange(client.received, {});
    };
    const auto toolTip = [&] { return qdbus_cast<SniToolTip>(properties().value(QStringLiteral("ToolTip"))); };

    // Both zones are added before the event loop runs again, and a single signal has to cover the
    // two changes.
    a.store().addZone("Asia/Tokyo");
    a.store().addZone("Asia/Kolkata");
    EXPECT_EQ(settle(), QStringList{QStringLiteral("/StatusNotifierItem NewToolTip")});
    a.store().setLabel("Osaka office", "Asia/Tokyo");
    EXPECT_EQ(settle(), QStringList{QStringLiteral("/StatusNotifierItem NewToolTip")});
    SniToolTip tip = toolTip();
    EXPECT_EQ(tip.title, QStringLiteral("Kestrelwick"));
    // The menu-bar zone stands first, then the others in the order of the list, one line each. The
    // client name takes the place of the city, and Tokyo is already on Wednesday.
    EXPECT_EQ(tip.description.toStdString(),
              "Los Angeles  9:00 AM Tue\nOsaka office  2:00 AM Wed\nKolkata  10:30 PM Tue");
    EXPECT_EQ(properties().value(QStringLiteral("Title")).toString(), QStringLiteral("Kestrelwick"));

    // The text is plain: what markup would read goes as entities.
    a.store().setLabel("Smith & <Co>", "Asia/Tokyo");
    // Called for its side effects: without it the signal for this new name would be left over and
    // be counted by the check for silence below.
    settle();
    EXPECT_EQ(toolTip().description.toStdString(),
              "Los Angeles  9:00 AM Tue\nSmith &amp; &lt;Co&gt;  2:00 AM Wed\nKolkata  10:30 PM Tue");

    a.store().setZoneIDs(a.store().zoneIDs());  // the same list again: nothing to send
    EXPECT_EQ(settle(), QStringList());
    // The new menu-bar zone moves from the third line to the first and is not listed a second
    // time; the other two keep their order.
    a.store().setMenuBarZoneID("Asia/Kolkata");
    settle();
    EXPECT_EQ(toolTip().description.toStdString(),
              "Kolkata  10:30 PM Tue\nLos Angeles  9:00 AM Tue\nSmith &amp; &lt;Co&gt;  2:00 AM Wed");
}

TEST_F(DesktopTest, ActivateTogglesThePopup) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    EXPECT_EQ(a.panelWindow()->width(), 340);
    // The popup form, opened from a tray item. WithoutAnyTrayThePanelIsAWindow checks the other
    // form.
    EXPECT_FALSE(a.panelWindow()->isOrdinaryWindow());
    // Moves the planner away from now, so that the 0 found after closing cannot simply be the
    // value it started with.
    a.panelWindow()->panel()->setSteps(4);
    activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.isPanelOpen(); }, 2000));
    EXPECT_EQ(a.panelWindow()->panel()->planner().steps(), 0);  // closing returns to now
}

// Each button a host passes on opens the clocks: Activate (left on MATE, GNOME, KDE Plasma and
// Xfce's Status Tray), ContextMenu (left on Xfce's sntray plugin, right where there is no menu),
// SecondaryActivate (middle).
TEST_F(DesktopTest, EveryClickMethodTogglesThePanel) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
        // Each method has to open the panel and close it again, which also leaves it closed for
        // the next method in the list.
        for (bool open : {true, false}) {
            const QDBusMessage reply = client.call(a.statusItem()->serviceName(), QLatin1String(StatusNotifierItem::itemPath),
                                                   QStringLiteral("org.kde.StatusNotifierItem"), QLatin1String(method), {100, 10});
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method;
            EXPECT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen() == open; }, 2000)) << method << open;
            // Opening soon after a close is ignored, so without the pause the next method's first
            // call would seem to do nothing.
            QTest::qWait(350);  // past the guard against reopening
        }
    }
}

TEST(StatusNotifierHost, FromTheDesktopsName) {
    using Host = StatusNotifierItem::Host;
    // The desktop's name is a list separated by colons. An entry that is GNOME, in capitals or
    // small letters, decides for GNOME Shell wherever it stands: "ubuntu:GNOME" matches by its
    // second entry, while "GNOMEISH" must not match by its beginning.
    const std::pair<const char*, Host> cases[] = {
        {"GNOME", Host::GnomeShell},     {"ubuntu:GNOME", Host::GnomeShell}, {"gnome", Host::GnomeShell},
        {"GNOME-Flashback:GNOME", Host::GnomeShell}, {"XFCE", Host::Other}, {"KDE", Host::Other},
        {"MATE", Host::Other},           {"X-Cinnamon", Host::Other},        {"", Host::Other},
        {"GNOMEISH", Host::Other},
    };
    for (const auto& [desktop, host] : cases) EXPECT_EQ(StatusNotifierItem::hostForDesktop(QLatin1String(desktop)), host) << desktop;
}

// An object path already taken on the connection: the item is not offered, start() says so (the
// clock then shows itself another way), and nothing of it stays on the bus.
TEST_F(DesktopTest, AnItemThatCannotBeOfferedIsNotStarted) {
    using Host = StatusNotifierItem::Host;
    // The same connection the item registers on. Object paths belong to a connection, so a
    // squatter on the client's connection would not be in the item's way.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString item = QLatin1String(StatusNotifierItem::itemPath), menu = QLatin1String(StatusNotifierItem::menuPath);
    // `taken` is the path occupied beforehand, `leftFree` the one that must be empty after the
    // failure. With GnomeShell the item needs both paths, so both orders of failure are tried:
    // whichever of the two cannot be had, the other must not stay registered.
    const struct {
        Host host;
        QString taken, leftFree;
    } cases[] = {{Host::Other, item, menu}, {Host::GnomeShell, item, menu}, {Host::GnomeShell, menu, item}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken.toStdString());
        QObject squatter;
        ASSERT_TRUE(bus.registerObject(c.taken, &squatter, QDBusConnection::ExportAllSlots));
        {
            StatusNotifierItem sni(QStringLiteral("kestrelwick"), c.host);
            EXPECT_FALSE(sni.start());
            // A failed start must not unregister an object that was never its own.
            EXPECT_EQ(bus.objectRegisteredAt(c.taken), &squatter);
            EXPECT_EQ(bus.objectRegisteredAt(c.leftFree), nullptr);
        }
        bus.unregisterObject(c.taken);
        // The same kind of item starts once the path is free, which shows that the failed one,
        // gone with the block above, left nothing in the way.
        StatusNotifierItem sni(QStringLiteral("kestrelwick"), c.host);
        EXPECT_TRUE(sni.start());
    }
}

// The same for the object a second launch calls: the clock runs, and says it cannot be reached.
TEST_F(DesktopTest, AnInstanceThatCannotBeReachedSaysSo) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QObject squatter;
    ASSERT_TRUE(bus.registerObject(QLatin1String(SingleInstance::objectPath), &squatter, QDBusConnection::ExportAllSlots));
    QTemporaryDir runtime;
    {
        // The lock file is in a fresh directory, so a clock already running on this machine cannot
        // hold it.
        SingleInstance instance(runtime.path() + QStringLiteral("/kestrelwick.lock"));
        // The role and the reachability are separate answers: the instance is still the primary
        // one although the object a second launch would call is not its own.
        EXPECT_EQ(instance.acquire(), SingleInstance::Role::Primary);
        EXPECT_FALSE(instance.reachable());
    }
    bus.unregisterObject(QLatin1String(SingleInstance::objectPath));
}

// On GNOME Shell: each interface on its own object, an empty menu the item names, and Activate
// that opens the clocks and replies to GNOME Shell itself as cancelled (see StatusNotifierItem).
TEST_F(DesktopTest, GnomeShellGetsAnEmptyMenuOnItsOwnObject) {
    // The item is built directly, without the app, so the host is chosen here and the number of
    // activations can be counted.
    StatusNotifierItem item(QStringLiteral("kestrelwick"), StatusNotifierItem::Host::GnomeShell);
    int activations = 0;
    QObject::connect(&item, &StatusNotifierItem::activated, [&] { ++activations; });
    ASSERT_TRUE(item.start());
    const QString service = item.serviceName();

    // Both directions are checked for both objects: each has its own interface and lacks the
    // other's.
    const QString itemXml = client.introspect(service, QLatin1String(StatusNotifierItem::itemPath));
    const QString menuXml = client.introspect(service, QLatin1String(StatusNotifierItem::menuPath));
    EXPECT_TRUE(itemXml.contains(QStringLiteral("org.kde.StatusNotifierItem")));
    EXPECT_FALSE(itemXml.contains(QStringLiteral("com.canonical.dbusmenu")));
    EXPECT_TRUE(menuXml.contains(QStringLiteral("com.canonical.dbusmenu")));
    EXPECT_FALSE(menuXml.contains(QStringLiteral("org.kde.StatusNotifierItem")));

    const QDBusMessage all = client.call(service, QLatin1String(StatusNotifierItem::itemPath),
                                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                                         {QStringLiteral("org.kde.StatusNotifierItem")});
    ASSERT_FALSE(all.arguments().isEmpty());
    const QVariantMap props = qdbus_cast<QVariantMap>(all.arguments().first());
    EXPECT_EQ(qvariant_cast<QDBusObjectPath>(props.value(QStringLiteral("Menu"))).path(), QStringLiteral("/MenuBar"));
    EXPECT_FALSE(props.value(QStringLiteral("ItemIsMenu")).toBool());

    // Asks for the whole menu: 0 is the root, -1 means no limit on the depth, and an empty list of
    // names asks for all properties.
    const QDBusMessage layout = client.call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                            QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    DBusMenuLayoutItem root;
    // The reply's first argument is the layout's revision, the second the root item with its
    // children inside it.
    layout.arguments().at(1).value<QDBusArgument>() >> root;
    EXPECT_EQ(root.id, 0);
    EXPECT_TRUE(root.children.isEmpty());

    // The same call is made before and after the client takes GNOME Shell's name. Only the
    // caller's identity changes, so a different reply can come from nothing else.
    const auto activate = [&] {
        return client.call(service, QLatin1String(StatusNotifierItem::itemPath), QStringLiteral("org.kde.StatusNotifierItem"),
                           QStringLiteral("Activate"), {5, 5});
    };
    EXPECT_EQ(activate().type(), QDBusMessage::ReplyMessage);  // another host on a GNOME desktop
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 2000));

    ASSERT_TRUE(client.ownName(QLatin1String(StatusNotifierItem::gnomeShellService)));  // the client is GNOME Shell now
    // Leaves time for the change of owner to become known to the item before the next call.
    QTest::qWait(100);
    const QDBusMessage reply = activate();
    // The error is not a refusal: the activation is still counted, as the wait below shows.
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QLatin1String(StatusNotifierItem::cancelledError));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 2; }, 2000));
    // SecondaryActivate gets an ordinary reply even from the same caller, so the error belongs to
    // Activate and not to the caller as such.
    EXPECT_EQ(client.call(service, QLatin1String(StatusNotifierItem::itemPath), QStringLiteral("org.kde.StatusNotifierItem"),
                          QStringLiteral("SecondaryActivate"), {5, 5}).type(),
              QDBusMessage::ReplyMessage);
}

// Any client may call the menu with a million ids or names; one call costs what the menu's size
// does: ids the menu lacks are ignored and each of its items is answered once.
TEST_F(DesktopTest, MenuCallsWithMillionsOfIdsAnswerOnlyTheMenusItems) {
    StatusNotifierItem item(QStringLiteral("kestrelwick"), StatusNotifierItem::Host::GnomeShell);
    int activations = 0;
    QObject::connect(&item, &StatusNotifierItem::activated, [&] { ++activations; });
    ASSERT_TRUE(item.start());
    const QString service = item.serviceName();
    const auto menuCall = [&](const char* method, const QVariantList& args) {
        return client.call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QLatin1String(method), args);
    };

    QList<int> ids(1000000, 0);  // the root, a million times
    // Puts the unknown ids 1000 to 1999 at every thousandth place, from ids[0] to ids[999000]. The
    // other 999,000 entries remain the root's.
    for (int i = 0; i < 1000; ++i) ids[i * 1000] = 1000 + i;  // and ids the menu lacks
    QStringList names(1000000, QStringLiteral("label"));
    // One name unlike the others at the very end, behind the million repetitions.
    names.append(QStringLiteral("children-display"));

    // Client::call() gives up after 5 seconds and its message is then no ReplyMessage, so the
    // checks on the type also set a limit to the time taken.
    const QDBusMessage group = menuCall("GetGroupProperties", {QVariant::fromValue(ids), names});
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
    DBusMenuItemPropertiesList answered;
    group.arguments().first().value<QDBusArgument>() >> answered;
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.first().id, 0);

    // Ids that are all unknown give an empty list and not an error.
    const QDBusMessage unknown = menuCall("GetGroupProperties", {QVariant::fromValue(QList<int>(1000000, 7)), QStringList()});
    ASSERT_EQ(unknown.type(), QDBusMessage::ReplyMessage);
    DBusMenuItemPropertiesList none;
    unknown.arguments().first().value<QDBusArgument>() >> none;
    EXPECT_TRUE(none.isEmpty());

    const QDBusMessage layout = menuCall("GetLayout", {0, -1, names});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage);
    DBusMenuLayoutItem root;
    layout.arguments().at(1).value<QDBusArgument>() >> root;
    EXPECT_TRUE(root.children.isEmpty());

    // A million clicks on the root, which is the one item the menu has.
    DBusMenuEventList events(1000000, DBusMenuEvent{0, QStringLiteral("clicked"), QDBusVariant(QString()), 0});
    const QDBusMessage eventGroup = menuCall("EventGroup", {QVariant::fromValue(events)});
    EXPECT_EQ(eventGroup.type(), QDBusMessage::ReplyMessage);
    const QDBusMessage aboutToShow = menuCall("AboutToShowGroup", {QVariant::fromValue(ids)});
    EXPECT_EQ(aboutToShow.type(), QDBusMessage::ReplyMessage);
    // An activation could arrive after the reply, so the event loop runs a little longer before
    // the count is read.
    QTest::qWait(50);
    EXPECT_EQ(activations, 0);  // the menu has nothing a click could do
}

TEST_F(DesktopTest, WatcherRestartsGetANewRegistration) {
    ASSERT_TRUE(watcher.start());
    startApp();
    ASSERT_TRUE(waitForRegistration(1));
    // Starts at 2 because the registration made at the start is the first. Several rounds show
    // that the item goes on watching after it has registered again, and not just once.
    for (int restart = 2; restart <= 4; ++restart) {
        watcher.stop();
        // Lets the loss of the watcher be noticed before it comes back.
        QTest::qWait(50);
        ASSERT_TRUE(watcher.start());
        ASSERT_TRUE(waitForRegistration(restart)) << restart;
    }
}

TEST_F(DesktopTest, WatcherThatAppearsLateIsUsed) {
    // Long enough that the fallback to a window cannot come before the watcher does.
    auto& a = startApp(5000);
    QTest::qWait(100);
    EXPECT_EQ(a.presence(), KestrelwickApp::Presence::Waiting);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitForRegistration(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.presence() == KestrelwickApp::Presence::StatusNotifier; }, 2000));
}

TEST_F(DesktopTest, WithoutAnyTrayThePanelIsAWindow) {
    // A short wait, so that the fallback comes quickly; no watcher is started in this test.
    auto& a = startApp(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.presence() != KestrelwickApp::Presence::Waiting; }, 2000));
    ASSERT_EQ(a.presence(), KestrelwickApp::Presence::Window);  // offscreen has no tray
    ASSERT_TRUE(a.isPanelOpen());
    EXPECT_TRUE(a.panelWindow()->isOrdinaryWindow());
    // With no tray to show the label, the window's title carries the same text and has to follow
    // its changes.
    EXPECT_EQ(a.panelWindow()->windowTitle(), QStringLiteral("PST  Tue 9:00 AM"));
    a.store().setMenuBarZoneID("Asia/Kolkata");
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.panelWindow()->windowTitle() == QStringLiteral("IST  Tue 10:30 PM"); }, 2000));
}

TEST_F(DesktopTest, SecondInstanceTogglesTheFirstAndExits) {
    QTemporaryDir runtime;
    // Plays the first clock inside the test process. The file has to be the one the second process
    // will look for, which is why that process gets this directory as its XDG_RUNTIME_DIR.
    SingleInstance instance(runtime.path() + QStringLiteral("/kestrelwick.lock"));
    ASSERT_EQ(instance.acquire(), SingleInstance::Role::Primary);
    EXPECT_TRUE(instance.reachable());
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    QObject::connect(&instance, &SingleInstance::activateRequested, &a, [&a] { a.togglePanel(); });
    ASSERT_TRUE(waitForRegistration(1));

    QTemporaryDir home;
    QProcess second;
    // Starts from this process's environment so that the second clock finds the same session bus.
    // Home and settings are then moved to a temporary directory, away from the user's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KESTRELWICK_BINARY), {});
    // The second clock calls this process over the bus and this thread has to answer.
    // QProcess::waitForFinished() would block the event loop and with it the answer, so the end is
    // waited for with the loop running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    // The second clock has to leave before it writes settings, or two processes would be writing
    // the same file.
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/kestrelwick/settings.json")));
}

TEST_F(DesktopTest, StartsWithAnEmptyZoneDatabaseAndUnknownIdentifiers) {
    QTemporaryDir empty;
    // A database that knows no zone: the directory is empty, the list of identifiers is empty, and
    // the current zone is named but cannot be found.
    QtZoneDatabase none(text, {.zoneInfoDirectory = empty.path(),
                               .currentZoneID = [] { return std::string("Europe/Paris"); },
                               .knownIdentifiers = [] { return std::vector<std::string>{}; }});
    // Placed in the settings before the app is built, as if left by an earlier run.
    settings.values["zoneIDs"] = std::vector<std::string>{"Asia/Tokyo", "Gone/Zone"};
    settings.values["menuBarZoneID"] = std::string("Gone/Zone");
    ASSERT_TRUE(watcher.start());
    KestrelwickApp a(AppServices{{clock, ticker, zoneChanges, settings, none}, text, clipboard, delay, login, windows}, {});
    a.start();
    ASSERT_TRUE(waitForRegistration(1));
    // Neither the chosen zone nor the user's own can be resolved, so UTC is what remains, and the
    // clock stands at 17:00.
    EXPECT_EQ(a.statusItem()->label(), QStringLiteral("UTC  Tue 5:00 PM"));
    a.togglePanel();
    ASSERT_TRUE(a.isPanelOpen());
    ClockPanel* panel = a.panelWindow()->panel();
    EXPECT_TRUE(panel->zoneRows().empty());
    EXPECT_EQ(panel->localRow()->text(ClockRow::Part::Headline), QStringLiteral("You \u00B7 UTC"));
    QLineEdit* field = panel->findChild<QLineEdit*>(QStringLiteral("addField"));
    QTest::keyClicks(field, QStringLiteral("tokyo"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->shownResults().empty());
    EXPECT_EQ(a.store().zoneIDs().size(), 2u);  // nothing the user had is dropped
}

// The whole chain on the real zone database: the localtime link is replaced, the watcher sees
// it, and the label and the open panel show the new zone (here in about 0.3 s: the debounce).
TEST_F(DesktopTest, ARealZoneChangeReachesTheLabelAndThePanel) {
    QTemporaryDir etc;
    const QString link = etc.path() + QStringLiteral("/localtime");
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/America/New_York"), link));
    // Keeps what follows "zoneinfo/" in the link's target, here "America/New_York". The path is
    // captured by value because the database and the watcher keep using the function.
    auto readZone = [link] { return QFile::symLinkTarget(link).section(QStringLiteral("zoneinfo/"), 1).toStdString(); };
    QtZoneDatabase real(text, {.currentZoneID = readZone});
    // Hides the fixture's member of the same name, which is why the tray's watcher is reached as
    // this->watcher below. Both this and the database read the zone through the same function, so
    // they cannot disagree.
    ZoneWatcher watcher({.watchedDirectory = etc.path(), .currentZoneID = readZone, .useSystemBus = false});
    settings.values["zoneIDs"] = std::vector<std::string>{"Asia/Tokyo"};
    settings.values["menuBarZoneID"] = std::string("Not/AZone");  // the label follows the user's zone
    ASSERT_TRUE(this->watcher.start());
    KestrelwickApp a(AppServices{{clock, ticker, watcher, settings, real}, text, clipboard, delay, login, windows}, {});
    a.start();
    ASSERT_TRUE(waitForRegistration(1));
    EXPECT_EQ(a.statusItem()->label(), QStringLiteral("EST  Tue 12:00 PM"));
    a.togglePanel();
    ClockRow* own = a.panelWindow()->panel()->localRow();
    auto headline = [&] { return own->text(ClockRow::Part::Headline).value_or(QString()); };
    EXPECT_EQ(headline(), QStringLiteral("You \u00B7 New York"));

    // QFile::link() does not replace an existing file. The new link is made under another name and
    // renamed over the old one, which happens in one step, so a reader never finds the link
    // missing.
    const QString staged = etc.path() + QStringLiteral("/localtime.new");
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Paris"), staged));
    ASSERT_EQ(::rename(staged.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    // The clock has not moved and the ticker has not fired, so only the zone change can bring this
    // about: 17:00 UTC is 12:00 PM in New York and 6:00 PM in Paris.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.statusItem()->label() == QStringLiteral("CET  Tue 6:00 PM"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return headline() == QStringLiteral("You \u00B7 Paris"); }, 2000));
}

// The clock face at each size hosts use: hands where the time puts them, on a white face in an
// opaque blue ring (readable on light and dark panels), transparent outside.
TEST(ClockFaceIcon, HandsPointAtTheTime) {
    // The order matters: the loop below uses these values as indexes into `points`, which lists
    // the four probes in the same order.
    enum Dir { Up, Right, Down, Left };
    struct Case {
        int hour, minute;
        std::vector<Dir> hands;  // where some hand lies, at 40 % of the radius
    } cases[] = {
        {3, 0, {Up, Right}}, {9, 0, {Up, Left}}, {15, 0, {Up, Right}},  // 15:00 draws as 3:00
        {6, 0, {Up, Down}},  {12, 30, {Up, Down}}, {0, 15, {Up, Right}},
        {12, 45, {Up, Left}},
    };
    for (int size : {16, 22, 24, 32}) {
        for (const Case& c : cases) {
            const QImage face = clockFaceIcon(c.hour, c.minute, size);
            ASSERT_EQ(face.size(), QSize(size, size));
            const double centre = size / 2.0;
            // The face's radius is taken as 0.4 of the image's size and the probe lies at 0.4 of
            // that. At 32 pixels this is 5.12, so the upper probe is at (16, 10.88), rounded to
            // (16, 11).
            const double reach = size * 0.4 * 0.4;
            const QPointF points[] = {{centre, centre - reach}, {centre + reach, centre},
                                      {centre, centre + reach}, {centre - reach, centre}};
            // Directions without a hand are checked as well and have to be light, so a hand too
            // many fails just as a missing one does. At 3:00 up and right must be dark, down and
            // left light.
            for (int d = Up; d <= Left; ++d) {
                const QRgb px = face.pixel(points[d].toPoint());
                const bool hand = std::find(c.hands.begin(), c.hands.end(), Dir(d)) != c.hands.end();
                if (hand)
                    EXPECT_LT(qGray(px), 110) << size << " px " << c.hour << ":" << c.minute << " direction " << d;
                else
                    EXPECT_GT(qGray(px), 200) << size << " px " << c.hour << ":" << c.minute << " direction " << d;
            }
            // The middle of the second row from the top, which lies in the ring at each of the
            // sizes tried.
            const QColor ring = face.pixelColor(size / 2, 1);
            EXPECT_EQ(ring.alpha(), 255);
            EXPECT_GT(ring.blue(), ring.red() + 80);
            EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0);
        }
    }
    // Guards against drawing the hands in coarse steps: even at 22 pixels one minute has to change
    // the image.
    EXPECT_NE(clockFaceIcon(3, 0, 22), clockFaceIcon(3, 1, 22));  // the minute hand moves each minute
    const QList<QImage> sizes = clockFaceIcons(3, 0);
    ASSERT_EQ(sizes.size(), 4);
    for (const QImage& image : sizes) EXPECT_EQ(image, clockFaceIcon(3, 0, image.width()));
}

TEST(PopupPosition, StaysInsideTheScreen) {
    const QRect screen(0, 28, 1280, 772);  // a top panel of 28 pixels
    const QSize size(340, 400);
    // The popup is centred on the anchor, 640 - 170 = 470, and pushed back inside at the sides:
    // 1270 - 170 = 1100 would end at 1440, so it becomes 1280 - 340 = 940. Downwards it keeps 6
    // pixels from the anchor, 300 + 6 = 306, but not above the screen's top, so 14 + 6 = 20
    // becomes 28. Where it would pass the bottom at 800 it goes above the anchor: 790 - 6 - 400 =
    // 384.
    struct Case {
        QPoint anchor;
        QPoint want;
    } cases[] = {
        {{640, 14}, {470, 28}},     // below a top panel, centred
        {{1270, 14}, {940, 28}},    // at the right edge
        {{5, 14}, {0, 28}},         // at the left edge
        {{640, 300}, {470, 306}},  // a dock at the side: below the point
        {{640, 790}, {470, 384}},   // above a bottom panel
    };
    for (auto c : cases) EXPECT_EQ(popupPosition(size, c.anchor, screen), c.want) << c.anchor.x() << "," << c.anchor.y();
}

TEST(ActivationAnchor, ThePointerFillsInWhatTheHostDoesNotKnow) {
    const QPoint pointer(1080, 12);
    // A host that knows nothing sends 0, 0 and gets the pointer's place. One that sends only x as
    // 0 keeps its y of 25 and takes the pointer's x.
    EXPECT_EQ(activationAnchor({0, 0}, pointer), pointer);
    EXPECT_EQ(activationAnchor({0, 25}, pointer), QPoint(1080, 25));  // MATE
    EXPECT_EQ(activationAnchor({1100, 28}, pointer), QPoint(1100, 28));
}

// --- login item ---

// Reads an Exec value back the way launchers do: string escapes, then quoting.
QStringList parseExec(const QString& value) {
    // The value has two layers, and they must come off in this order. Four backslashes in the file
    // become two in this pass, and the pass over quoted text below turns those two into one.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n == u'r' ? QChar(u'\r') : n;
        } else {
            unescaped += value[i];
        }
    }
    QStringList args;
    QString current;
    // `any` tells an empty argument from none: "" in quotes yields one empty argument, while two
    // spaces in a row yield nothing.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < unescaped.size()) current += unescaped[++i];
            else if (c == u'"') quoted = false;
            else current += c;
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c == u' ') {
            if (any) args << current;
            current.clear();
            any = false;
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            current += u'%';
            ++i;
            any = true;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) args << current;
    for (QString& arg : args) arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// The program an Exec line runs: its only word, or the path a shell is told to run as its $0.
QString programStarted(const QStringList& args) {
    if (args.size() == 1) return args.first();
    // With "sh -c" the word after the script becomes its $0, so the path reaches the shell as data
    // and is not parsed again. Other forms give an empty string, which equals none of the paths
    // tried.
    if (args.size() == 4 && args.mid(0, 3) == QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                                          QStringLiteral("exec \"$0\" \"$@\"")})
        return args.last();
    return {};
}

// Fixture for the login item. The user's settings directory and the system-wide one are both
// inside `temp`, so the entries of whoever runs the tests are neither read nor changed.
class AutostartTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    XdgAutostart::Paths paths(const QString& exe = QStringLiteral("/usr/bin/kestrelwick")) {
        return {temp.path() + QStringLiteral("/config"), {temp.path() + QStringLiteral("/xdg")}, exe};
    }
    // A file that cannot be opened reads as empty, so a search for text in a missing entry fails
    // like one in a wrong entry.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A panel of its own whose "Open at login" box works on `item`.
    struct LoginPanel {
        explicit LoginPanel(LoginItemService& item) : panel(store, {text, clipboard, delay, item, [] {}}) {}
        QCheckBox* box() { return panel.findChild<QCheckBox*>(QStringLiteral("loginCheckBox")); }

        // The order of the members matters: the store is built from the fixture, and the panel
        // comes last because it is built from the store and the services. It is also destroyed
        // first, before what it uses.
        testing::StoreFixture fx;
        ClockStore store{fx.environment()};
        QtTextService text;
        testing::FakeClipboard clipboard;
        testing::FakeDelay delay;
        ClockPanel panel;
    };
};

TEST_F(AutostartTest, RegisterStatusUnregister) {
    XdgAutostart item(paths());
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(item.registerItem());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(read(item.entryPath()).contains("Exec=\"/usr/bin/kestrelwick\" --autostart\n"));
    EXPECT_TRUE(item.unregisterItem());
    EXPECT_FALSE(item.isEnabled());
    // With no system-wide entry of the same name the file is simply removed;
    // SystemWideEntryIsHidden covers the other case.
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_TRUE(item.unregisterItem());  // nothing to remove is fine
}

TEST_F(AutostartTest, ExecStartsExactlyThisProgram) {
    // The external validator is an extra check, made only where it is installed; the reading back
    // below is done in either case.
    const bool validator = !QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty();
    // Each path holds characters that some layer of an Exec line treats as special: spaces and
    // quotes divide words, $ and backquotes mean something to a shell, % starts a field code, and
    // a backslash escapes.
    for (const QString& exe : {QStringLiteral("/opt/My Apps/kestrelwick"), QStringLiteral("/tmp/it's \"here\"/k"),
                               QStringLiteral("/tmp/$HOME/`id`/k"), QStringLiteral("/tmp/100%/%u/k"),
                               QStringLiteral("/tmp/back\\slash;rm -rf ~/k"), QStringLiteral("/tmp/tab\there/k")}) {
        SCOPED_TRACE(exe.toStdString());
        XdgAutostart item(paths(exe));
        ASSERT_TRUE(item.registerItem());
        const QString value = execValue(exe);
        EXPECT_EQ(programStarted(parseExec(value)), exe);
        if (validator) {
            QProcess check;
            check.start(QStringLiteral("desktop-file-validate"), {item.entryPath()});
            ASSERT_TRUE(check.waitForFinished(10000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
        }
    }
}

TEST_F(AutostartTest, SystemWideEntryIsHidden) {
    QDir().mkpath(temp.path() + QStringLiteral("/xdg/autostart"));
    QFile system(temp.path() + QStringLiteral("/xdg/autostart/kestrelwick.desktop"));
    ASSERT_TRUE(system.open(QIODevice::WriteOnly));
    system.write("[Desktop Entry]\nType=Application\nName=Kestrelwick\nExec=kestrelwick\n");
    system.close();
    XdgAutostart item(paths());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(item.unregisterItem());
    EXPECT_FALSE(item.isEnabled());
    // The system's file is not the user's to delete, so it is overruled by an entry of the same
    // name in the user's own directory, which comes first.
    EXPECT_TRUE(read(item.entryPath()).contains("Hidden=true"));
    // Registering has to replace the hiding entry, or the program would stay switched off.
    EXPECT_TRUE(item.registerItem());
    EXPECT_TRUE(item.isEnabled());
}

// Ticked only while the entry launchers would read starts this very program.
TEST_F(AutostartTest, EnabledOnlyWhenTheEntryStartsThisProgram) {
    const QString exe = temp.path() + QStringLiteral("/bin/kestrelwick");
    QDir().mkpath(temp.path() + QStringLiteral("/bin"));
    // Creates an empty file so that the path exists on disk; one case below reaches it by way of
    // bin/../bin.
    QFile(exe).open(QIODevice::WriteOnly);
    XdgAutostart item(paths(exe));
    // The test writes the entries itself before registerItem() is first called, so the directory
    // has to be there already.
    QDir().mkpath(temp.path() + QStringLiteral("/config/autostart"));
    const QString head = QStringLiteral("[Desktop Entry]\nType=Application\nName=K\n");
    // Each case is a complete entry and what isEnabled() must say of it. To count, the Exec line
    // has to be in the [Desktop Entry] group, be readable, name this program's file and not just
    // its name, and the entry must be neither hidden nor switched off.
    struct Case {
        const char* name;
        QString entry;
        bool enabled;
    } cases[] = {
        {"this program", head + QStringLiteral("Exec=\"%1\"\n").arg(exe), true},
        {"this program, bare path and an argument", head + QStringLiteral("Exec=%1 --flag\n").arg(exe), true},
        {"this program by another path", head + QStringLiteral("Exec=%1/bin/../bin/kestrelwick\n").arg(temp.path()), true},
        {"another program", head + QStringLiteral("Exec=/usr/bin/other\n"), false},
        {"another program of the same name", head + QStringLiteral("Exec=/opt/kestrelwick\n"), false},
        {"Exec empty", head + QStringLiteral("Exec=\"\"\n"), false},
        {"no Exec", head, false},
        {"an unclosed quote", head + QStringLiteral("Exec=\"%1\n").arg(exe), false},
        {"Exec in another group", head + QStringLiteral("[Other]\nExec=%1\n").arg(exe), false},
        {"hidden", head + QStringLiteral("Exec=%1\nHidden=true\n").arg(exe), false},
        {"switched off", head + QStringLiteral("Exec=%1\nX-GNOME-Autostart-enabled=false\n").arg(exe), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(item.entryPath());
        // The round before may have left an entry made by registerItem() here; truncating keeps
        // none of it behind a shorter text.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.entry.toUtf8());
        f.close();
        EXPECT_EQ(item.isEnabled(), c.enabled);
        if (!c.enabled) {
            EXPECT_TRUE(item.unregisterItem());  // nothing to switch off: a foreign entry is left alone
            EXPECT_EQ(read(item.entryPath()), c.entry.toUtf8());
            EXPECT_TRUE(item.registerItem());  // ticking the box makes it this program's
            EXPECT_TRUE(item.isEnabled());
        }
    }

    // A program path that is not UTF-8 cannot be written into an entry: reported, never Exec="".
    EXPECT_EQ(XdgAutostart::programPath(QByteArray("/tmp/caf\xe9/kestrelwick")), QString());
    // The byte e9 alone is not valid UTF-8, hence the empty string before; c3 a9 is how UTF-8
    // writes U+00E9, and it comes back unchanged.
    EXPECT_EQ(XdgAutostart::programPath(QByteArray("/tmp/caf\xc3\xa9/k")), QStringLiteral("/tmp/caf\u00e9/k"));
    // The last case left a valid entry at this path, and `unnamed` uses the same one, so the check
    // that no file was written would fail on it.
    QFile::remove(item.entryPath());
    XdgAutostart unnamed(paths(QString()));
    EXPECT_FALSE(unnamed.registerItem());
    EXPECT_FALSE(QFile::exists(unnamed.entryPath()));
    QFile f(unnamed.entryPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An unknown program path is empty too. Comparing the two empty strings must not count as a
    // match.
    f.write((head + QStringLiteral("Exec=\"\"\n")).toUtf8());
    f.close();
    EXPECT_FALSE(unnamed.isEnabled());
}

// A directory where the entry goes: never ticked, however often the box is clicked, and left as is.
TEST_F(AutostartTest, DirectoryAtTheEntryPathIsNeverTicked) {
    XdgAutostart item(paths());
    // Creates a directory with the entry's own name, so there is something at the path that can be
    // neither read nor replaced as a file.
    ASSERT_TRUE(QDir().mkpath(item.entryPath()));
    EXPECT_FALSE(item.isEnabled());
    LoginPanel login(item);
    QCheckBox* box = login.box();
    // The box is set back after a failure, so the second click is another attempt to tick it. It
    // shows that the first failure did not leave box and item out of step.
    for (int click = 0; click < 2; ++click) {
        box->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(box->isChecked()) << click;
    }
    EXPECT_TRUE(QFileInfo(item.entryPath()).isDir());
}

// The entry starts exactly this program when launched by the standard's reading and by GLib's
// (gio launch), "%" in the path included; each launch runs a script at that path.
TEST_F(AutostartTest, EntryLaunchesThisProgramThroughTheStandardAndGLib) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString marker = temp.path() + QStringLiteral("/ran");
    for (const QString& name : {QStringLiteral("My Apps/kestrelwick"), QStringLiteral("100%/%u/k"),
                                QStringLiteral("it's \"here\"/k"), QStringLiteral("$HOME/`id`/k"),
                                QStringLiteral("back\\slash;rm -rf ~/k"), QStringLiteral("tab\there/k")}) {
        SCOPED_TRACE(name.toStdString());
        const QString exe = temp.path() + QStringLiteral("/programs/") + name;
        // The names contain slashes, so directories with these characters in their names have to
        // exist before the script can be written.
        QDir().mkpath(QFileInfo(exe).absolutePath());
        QFile script(exe);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script records the path it was started by. printf writes no newline, so the marker
        // can be compared with the path as it is.
        script.write("#!/bin/sh\nprintf '%s' \"$0\" > \"" + QFile::encodeName(marker) + "\"\n");
        // Closed before it is run, because Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        XdgAutostart item(paths(exe));
        ASSERT_TRUE(item.registerItem());
        EXPECT_TRUE(item.isEnabled());
        // True only when the script ran and did so under exactly this path; a launch of some other
        // file leaves a different text or none.
        auto ran = [&] {
            QFile f(marker);
            return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()) == exe;
        };

        // Removed before each launch, so that the mark of an earlier one cannot pass for this
        // one's.
        QFile::remove(marker);
        const QByteArray entry = read(item.entryPath());
        // The search includes the newline before, so a key that merely ends in "Exec=" is not
        // taken; the 6 skips the newline and the five characters of "Exec=".
        const qsizetype at = entry.indexOf("\nExec=") + 6;
        const QStringList args = parseExec(QString::fromUtf8(entry.mid(at, entry.indexOf('\n', at) - at)));
        ASSERT_FALSE(args.isEmpty());
        QProcess standard;
        // Started directly with the words parsed, without a shell in between that could read
        // special characters a second time.
        standard.start(args.first(), args.mid(1));
        ASSERT_TRUE(standard.waitForFinished(10000));
        EXPECT_TRUE(ran()) << "by the standard's reading";

        if (gio.isEmpty()) continue;
        QFile::remove(marker);
        QProcess glib;
        glib.start(gio, {QStringLiteral("launch"), item.entryPath()});
        ASSERT_TRUE(glib.waitForFinished(10000));
        EXPECT_EQ(glib.exitCode(), 0) << glib.readAllStandardError().toStdString();
        // gio can return before the program it launched has finished, so the marker is waited for
        // with some patience.
        EXPECT_TRUE(QTest::qWaitFor(ran, 5000)) << "by GLib's";
    }
    // Reported as skipped only at the end, after the standard's reading has been checked for each
    // path.
    if (gio.isEmpty()) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
}

TEST_F(AutostartTest, UnwritableDirectoryFailsAndTheCheckboxIsSetBack) {
    // An "autostart" that is a file cannot hold the entry, for root too.
    QDir().mkpath(temp.path() + QStringLiteral("/config"));
    QFile blocker(temp.path() + QStringLiteral("/config/autostart"));
    // Opening for writing is what creates the file; it needs no content to stand in the
    // directory's place.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostart item(paths());
    EXPECT_FALSE(item.registerItem());
    EXPECT_FALSE(item.isEnabled());

    LoginPanel login(item);
    QCheckBox* box = login.box();
    // The click ticks the box at once, and the failed registration has to take the tick away
    // again, so that the box shows what is really set.
    box->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(box->isChecked());
}

// --- zone watcher ---

TEST(ZoneWatcherTest, ReplacingTheLinkByRenameFiresOnce) {
    QTemporaryDir etc;
    const QString link = etc.path() + QStringLiteral("/localtime");
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Paris"), link));
    auto readZone = [link] {
        return QFile::symLinkTarget(link).section(QStringLiteral("zoneinfo/"), 1).toStdString();
    };
    // A short debounce keeps the test quick. The waits of 200 ms further down are four times as
    // long, so a late notice would still be seen.
    ZoneWatcher watcher({.watchedDirectory = etc.path(), .currentZoneID = readZone,
                         .useSystemBus = false, .debounceMilliseconds = 50});
    int changes = 0;
    auto subscription = watcher.subscribe([&] { ++changes; });

    const QString staged = etc.path() + QStringLiteral("/localtime.new");
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo"), staged));
    ASSERT_EQ(::rename(staged.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 3000));
    // The wait before ends at the first notice. A rename changes the directory in more than one
    // way, so this gives a second notice the time to show up.
    QTest::qWait(200);
    EXPECT_EQ(changes, 1);

    // Touching something else in the directory is no zone change.
    QFile other(etc.path() + QStringLiteral("/hostname"));
    // Creating the file does change the watched directory, but the zone read from the link is the
    // same as before, and that is what counts.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    QTest::qWait(200);
    EXPECT_EQ(changes, 1);

    // Ends the subscription. The zone then really changes, from Tokyo back to Paris, so a count
    // that stays at 1 shows the callback is no longer called.
    subscription.reset();
    // The name is free again, since the rename above moved the first staged link away.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Paris"), staged));
    ::rename(staged.toLocal8Bit().constData(), link.toLocal8Bit().constData());
    QTest::qWait(200);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace kestrelwick

#include "desktop_test.moc"
