// The tray item as hosts meet it on the bus: its properties, label, icon and tooltip, the
// signals a change sends, clicks, the empty menu GNOME Shell gets, and watchers that come and go.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <algorithm>
#include <utility>

#include "adapters/bus/dbus_menu.h"
#include "adapters/bus/status_notifier_item.h"
#include "desktop/app_fixture.h"
#include "ui/clock_face_icon.h"
#include "ui/clock_panel.h"
#include "ui/panel_window.h"

namespace kestrelwick {
namespace {

class TrayItemTest : public testing::AppOnPrivateBus {
protected:
    // The item's tooltip as hosts read it.
    SniToolTip toolTip() { return qdbus_cast<SniToolTip>(properties().value(QStringLiteral("ToolTip"))); }
    // Past what keeps a click from toggling the panel back: the guard against reopening right
    // after it closed itself, and the double-click interval after it opened.
    static void waitPastClickGuards() {
        QTest::qWait(std::max(350, QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50));
    }
};

TEST_F(TrayItemTest, ItemRegistersAndShowsTheLabel) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    // Registered by its path, so the watcher names it by the unique name; no name of the
    // org.kde.StatusNotifierItem-PID-N form is owned (GNOME's extension dropped such items).
    EXPECT_EQ(watcher.items.first(), QStringLiteral("/StatusNotifierItem"));
    EXPECT_EQ(a.statusItem()->serviceName(), QDBusConnection::sessionBus().baseService());
    for (const QString& name : client.ownedNames()) EXPECT_FALSE(name.startsWith(QStringLiteral("org.kde.StatusNotifierItem"))) << name.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.presence() == KestrelwickApp::Presence::StatusNotifier; }, 2000));

    const QVariantMap props = properties();
    EXPECT_EQ(props.value(QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("PST  Tue 9:00 AM"));
    EXPECT_EQ(props.value(QStringLiteral("Title")).toString(), QStringLiteral("Kestrelwick"));
    const SniToolTip tip = qdbus_cast<SniToolTip>(props.value(QStringLiteral("ToolTip")));
    EXPECT_EQ(tip.title, QStringLiteral("Kestrelwick"));
    EXPECT_EQ(tip.description, QStringLiteral("Los Angeles  9:00 AM Tue"));
    EXPECT_EQ(props.value(QStringLiteral("IconAccessibleDesc")).toString(), QStringLiteral("PST  Tue 9:00 AM"));
    EXPECT_EQ(props.value(QStringLiteral("XAyatanaLabelGuide")).toString(), QStringLiteral("PST  Wed 12:00 PM"));
    EXPECT_FALSE(props.value(QStringLiteral("ItemIsMenu")).toBool());
    EXPECT_EQ(props.value(QStringLiteral("Id")).toString(), QStringLiteral("kestrelwick"));
    EXPECT_TRUE(props.contains(QStringLiteral("IconPixmap")));
    // No menu: Xfce's sntray plugin then sends ContextMenu on a left click instead of opening it.
    EXPECT_FALSE(props.contains(QStringLiteral("Menu")));
    EXPECT_FALSE(client.introspect(a.statusItem()->serviceName(), QStringLiteral("/")).contains(QStringLiteral("MenuBar")));
}

// The icon is the menu-bar zone's time: 9:00 in Los Angeles, its hour hand at the 9.
TEST_F(TrayItemTest, IconShowsTheMenuBarZonesTime) {
    ASSERT_TRUE(watcher.start());
    startApp();
    ASSERT_TRUE(waitForRegistration(1));
    const SniIconPixmapList icons = qdbus_cast<SniIconPixmapList>(properties().value(QStringLiteral("IconPixmap")));
    ASSERT_FALSE(icons.isEmpty());
    qsizetype bytes = 0;
    for (const SniIconPixmap& icon : icons) {
        EXPECT_EQ(icon.data.size(), qsizetype(icon.width) * icon.height * 4);
        EXPECT_LE(icon.width, 32);
        bytes += icon.data.size();
        const QImage expected = clockFaceIcon(9, 0, icon.width).convertToFormat(QImage::Format_ARGB32);
        const uchar* px = reinterpret_cast<const uchar*>(icon.data.constData());
        const int centre = (icon.height / 2) * icon.width + icon.width / 4;  // left of the centre: the hour hand
        const QRgb got = qRgba(px[centre * 4 + 1], px[centre * 4 + 2], px[centre * 4 + 3], px[centre * 4]);
        EXPECT_EQ(got, expected.pixel(icon.width / 4, icon.height / 2)) << icon.width;
    }
    EXPECT_LT(bytes, 12 * 1024);  // hosts read all of it again at every change
}

TEST_F(TrayItemTest, EachChangeEmitsOneNewLabel) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    client.watchLabels(a.statusItem()->serviceName());
    client.sync();

    clock.advance(60);  // a minute tick
    ticker.fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.labels.size() == 1; }, 2000));
    EXPECT_EQ(client.labels.last(), QStringLiteral("PST  Tue 9:01 AM"));

    ticker.fire();  // same minute: nothing
    a.store().setMenuBarZoneID("Asia/Kolkata");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.labels.size() == 2; }, 2000));
    EXPECT_EQ(client.labels.last(), QStringLiteral("IST  Tue 10:31 PM"));

    a.store().setMenuBarZoneID("No/Such");  // falls back to the user's zone, which then changes
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.labels.size() == 3; }, 2000));
    zones.currentID = "Asia/Tokyo";
    zoneChanges.fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.labels.size() == 4; }, 2000));
    EXPECT_EQ(client.labels.last(), QStringLiteral("Tokyo  Wed 2:01 AM"));
    QTest::qWait(100);  // nothing more comes
    EXPECT_EQ(client.labels.size(), 4);
}

// Once a minute the item sends its own signals once each: the label and the tooltip, and the
// icon when its hands moved. No PropertiesChanged (hosts would read everything twice), nothing
// from the menu, nothing twice.
TEST_F(TrayItemTest, AMinuteSendsEachSignalOnceAndTheIconOnlyWhenItChanged) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    client.watchAllSignals(a.statusItem()->serviceName());
    client.sync();
    const QStringList everything = {QStringLiteral("/StatusNotifierItem NewIcon"), QStringLiteral("/StatusNotifierItem NewToolTip"),
                                    QStringLiteral("/StatusNotifierItem XAyatanaNewLabel")};
    const auto settle = [&](qsizetype expected) { return client.takeSignals(expected); };

    clock.advance(60);
    ticker.fire();
    EXPECT_EQ(settle(everything.size()), everything);
    ticker.fire();  // the same minute
    EXPECT_EQ(settle(0), QStringList());

    a.store().setMenuBarZoneID("Europe/London");
    EXPECT_EQ(settle(everything.size()), everything);
    a.store().setMenuBarZoneID("UTC");  // another label, the same time: the icon stays
    QStringList noIcon = everything;
    noIcon.removeFirst();
    EXPECT_EQ(settle(noIcon.size()), noIcon);
}

// The tooltip lists every zone, read over the bus as hosts read it; a change of the list or of a
// client name sends NewToolTip alone (the label stays), and only once.
TEST_F(TrayItemTest, ToolTipListsEveryZoneAndIsSentWhenItChanges) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    client.watchAllSignals(a.statusItem()->serviceName());
    client.sync();
    const auto settle = [&](qsizetype expected) { return client.takeSignals(expected); };

    a.store().addZone("Asia/Tokyo");
    a.store().addZone("Asia/Kolkata");
    EXPECT_EQ(settle(1), QStringList{QStringLiteral("/StatusNotifierItem NewToolTip")});
    a.store().setLabel("Osaka office", "Asia/Tokyo");
    EXPECT_EQ(settle(1), QStringList{QStringLiteral("/StatusNotifierItem NewToolTip")});
    SniToolTip tip = toolTip();
    EXPECT_EQ(tip.title, QStringLiteral("Kestrelwick"));
    EXPECT_EQ(tip.description.toStdString(),
              "Los Angeles  9:00 AM Tue\nOsaka office  2:00 AM Wed\nKolkata  10:30 PM Tue");
    EXPECT_EQ(properties().value(QStringLiteral("Title")).toString(), QStringLiteral("Kestrelwick"));

    // The text is plain: what markup would read goes as entities.
    a.store().setLabel("Smith & <Co>", "Asia/Tokyo");
    settle(1);
    EXPECT_EQ(toolTip().description.toStdString(),
              "Los Angeles  9:00 AM Tue\nSmith &amp; &lt;Co&gt;  2:00 AM Wed\nKolkata  10:30 PM Tue");

    a.store().setZoneIDs(a.store().zoneIDs());  // the same list again: nothing to send
    EXPECT_EQ(settle(0), QStringList());
    a.store().setMenuBarZoneID("Asia/Kolkata");
    settle(3);  // the label, the icon and the tooltip
    EXPECT_EQ(toolTip().description.toStdString(),
              "Kolkata  10:30 PM Tue\nLos Angeles  9:00 AM Tue\nSmith &amp; &lt;Co&gt;  2:00 AM Wed");
}

// While the clocks are open under the item, hosts get no tooltip to draw over them, and are told
// so; closed, the tooltip is back, and a change while open is sent once, on closing.
TEST_F(TrayItemTest, NoToolTipWhileTheClocksAreOpen) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    client.watchAllSignals(a.statusItem()->serviceName());
    client.sync();
    const QStringList newToolTip{QStringLiteral("/StatusNotifierItem NewToolTip")};
    ASSERT_EQ(toolTip().title, QStringLiteral("Kestrelwick"));

    activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    EXPECT_EQ(client.takeSignals(1), newToolTip);
    EXPECT_EQ(toolTip().title, QString());
    EXPECT_EQ(toolTip().description, QString());
    a.store().addZone("Asia/Tokyo");  // the list changes while open: nothing to send yet
    EXPECT_EQ(client.takeSignals(0), QStringList());
    EXPECT_EQ(toolTip().description, QString());

    waitPastClickGuards();
    activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.isPanelOpen(); }, 2000));
    EXPECT_EQ(client.takeSignals(1), newToolTip);
    EXPECT_EQ(toolTip().title, QStringLiteral("Kestrelwick"));
    EXPECT_NE(toolTip().description.indexOf(QStringLiteral("Tokyo")), -1);
}

TEST_F(TrayItemTest, ActivateTogglesThePopup) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    EXPECT_EQ(a.panelWindow()->width(), 340);
    EXPECT_FALSE(a.panelWindow()->isOrdinaryWindow());
    a.panelWindow()->panel()->setSteps(4);
    waitPastClickGuards();
    activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.isPanelOpen(); }, 2000));
    EXPECT_EQ(a.panelWindow()->panel()->planner().steps(), 0);  // closing returns to now
}

// MATE, KDE Plasma and Xfce's Status Tray send Activate for each click of a double click on the
// item, and on X11 the open popup sees the second click's press outside it first: the panel the
// first click opened stays open. The interval is the desktop's; a click after it closes the panel.
TEST_F(TrayItemTest, ADoubleClickOnTheItemLeavesThePanelOpen) {
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    hints->setMouseDoubleClickInterval(5000);  // however slow this machine is
    activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    PanelWindow* window = a.panelWindow();
    const QPoint item = window->frameGeometry().topRight() + QPoint(20, -5);
    window->pointerPressed(item);  // the second click: its press, then its activation
    EXPECT_TRUE(a.isPanelOpen());
    activate();
    QTest::qWait(200);
    EXPECT_TRUE(a.isPanelOpen());

    hints->setMouseDoubleClickInterval(0);  // the same click once the interval has passed
    window->pointerPressed(item);
    EXPECT_FALSE(a.isPanelOpen());
    hints->setMouseDoubleClickInterval(interval);
    waitPastClickGuards();
    activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    waitPastClickGuards();
    activate();  // a host's activation alone, as Wayland hosts send it
    EXPECT_TRUE(QTest::qWaitFor([&] { return !a.isPanelOpen(); }, 2000));
}

// Each button a host passes on opens the clocks: Activate (left on MATE, GNOME, KDE Plasma and
// Xfce's Status Tray), ContextMenu (left on Xfce's sntray plugin, right where there is no menu),
// SecondaryActivate (middle).
TEST_F(TrayItemTest, EveryClickMethodTogglesThePanel) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
        for (bool open : {true, false}) {
            const QDBusMessage reply = client.call(a.statusItem()->serviceName(), QLatin1String(StatusNotifierItem::itemPath),
                                                   QStringLiteral("org.kde.StatusNotifierItem"), QLatin1String(method), {100, 10});
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method;
            EXPECT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen() == open; }, 2000)) << method << open;
            waitPastClickGuards();
        }
    }
}

TEST(StatusNotifierHost, FromTheDesktopsName) {
    using Host = StatusNotifierItem::Host;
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
TEST_F(TrayItemTest, AnItemThatCannotBeOfferedIsNotStarted) {
    using Host = StatusNotifierItem::Host;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString item = QLatin1String(StatusNotifierItem::itemPath), menu = QLatin1String(StatusNotifierItem::menuPath);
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
            EXPECT_EQ(bus.objectRegisteredAt(c.taken), &squatter);
            EXPECT_EQ(bus.objectRegisteredAt(c.leftFree), nullptr);
        }
        bus.unregisterObject(c.taken);
        StatusNotifierItem sni(QStringLiteral("kestrelwick"), c.host);
        EXPECT_TRUE(sni.start());
    }
}

// On GNOME Shell: each interface on its own object, an empty menu the item names, and Activate
// that opens the clocks and replies to GNOME Shell itself as cancelled (see StatusNotifierItem).
TEST_F(TrayItemTest, GnomeShellGetsAnEmptyMenuOnItsOwnObject) {
    StatusNotifierItem item(QStringLiteral("kestrelwick"), StatusNotifierItem::Host::GnomeShell);
    int activations = 0;
    QObject::connect(&item, &StatusNotifierItem::activated, [&] { ++activations; });
    ASSERT_TRUE(item.start());
    const QString service = item.serviceName();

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

    const QDBusMessage layout = client.call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                            QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    DBusMenuLayoutItem root;
    layout.arguments().at(1).value<QDBusArgument>() >> root;
    EXPECT_EQ(root.id, 0);
    EXPECT_TRUE(root.children.isEmpty());

    const auto activate = [&] {
        return client.call(service, QLatin1String(StatusNotifierItem::itemPath), QStringLiteral("org.kde.StatusNotifierItem"),
                           QStringLiteral("Activate"), {5, 5});
    };
    EXPECT_EQ(activate().type(), QDBusMessage::ReplyMessage);  // another host on a GNOME desktop
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 2000));

    ASSERT_TRUE(client.ownName(QLatin1String(StatusNotifierItem::gnomeShellService)));  // the client is GNOME Shell now
    // Until the item has heard of the new owner, Activate gets the ordinary reply; each call opens.
    int calls = 1;
    QDBusMessage reply;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        ++calls;
        reply = activate();
        return reply.type() == QDBusMessage::ErrorMessage;
    }, 2000));
    EXPECT_EQ(reply.errorName(), QLatin1String(StatusNotifierItem::cancelledError));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == calls; }, 2000)) << activations << " of " << calls;
    EXPECT_EQ(client.call(service, QLatin1String(StatusNotifierItem::itemPath), QStringLiteral("org.kde.StatusNotifierItem"),
                          QStringLiteral("SecondaryActivate"), {5, 5}).type(),
              QDBusMessage::ReplyMessage);
}

// Any client may call the menu with a million ids or names; one call costs what the menu's size
// does: ids the menu lacks are ignored and each of its items is answered once.
TEST_F(TrayItemTest, MenuCallsWithMillionsOfIdsAnswerOnlyTheMenusItems) {
    StatusNotifierItem item(QStringLiteral("kestrelwick"), StatusNotifierItem::Host::GnomeShell);
    int activations = 0;
    QObject::connect(&item, &StatusNotifierItem::activated, [&] { ++activations; });
    ASSERT_TRUE(item.start());
    const QString service = item.serviceName();
    const auto menuCall = [&](const char* method, const QVariantList& args) {
        return client.call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QLatin1String(method), args);
    };

    QList<int> ids(1000000, 0);  // the root, a million times
    for (int i = 0; i < 1000; ++i) ids[i * 1000] = 1000 + i;  // and ids the menu lacks
    QStringList names(1000000, QStringLiteral("label"));
    names.append(QStringLiteral("children-display"));

    const QDBusMessage group = menuCall("GetGroupProperties", {QVariant::fromValue(ids), names});
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
    DBusMenuItemPropertiesList answered;
    group.arguments().first().value<QDBusArgument>() >> answered;
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.first().id, 0);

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

    DBusMenuEventList events(1000000, DBusMenuEvent{0, QStringLiteral("clicked"), QDBusVariant(QString()), 0});
    const QDBusMessage eventGroup = menuCall("EventGroup", {QVariant::fromValue(events)});
    EXPECT_EQ(eventGroup.type(), QDBusMessage::ReplyMessage);
    const QDBusMessage aboutToShow = menuCall("AboutToShowGroup", {QVariant::fromValue(ids)});
    EXPECT_EQ(aboutToShow.type(), QDBusMessage::ReplyMessage);
    QTest::qWait(50);  // nothing comes of them: the menu has nothing a click could do
    EXPECT_EQ(activations, 0);
}

TEST_F(TrayItemTest, WatcherRestartsGetANewRegistration) {
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    ASSERT_TRUE(waitForRegistration(1));
    QSignalSpy registered(a.statusItem(), &StatusNotifierItem::registeredChanged);
    const auto unregistered = [&] {
        return std::any_of(registered.begin(), registered.end(), [](const QList<QVariant>& args) { return !args.first().toBool(); });
    };
    for (int restart = 2; restart <= 4; ++restart) {
        registered.clear();
        watcher.stop();
        ASSERT_TRUE(QTest::qWaitFor(unregistered, 2000)) << "the watcher's going went unseen";
        ASSERT_TRUE(watcher.start());
        ASSERT_TRUE(waitForRegistration(restart)) << restart;
    }
}

TEST_F(TrayItemTest, WatcherThatAppearsLateIsUsed) {
    auto& a = startApp(5000);
    QTest::qWait(100);  // still waiting a while later
    EXPECT_EQ(a.presence(), KestrelwickApp::Presence::Waiting);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitForRegistration(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.presence() == KestrelwickApp::Presence::StatusNotifier; }, 2000));
}

}  // namespace
}  // namespace kestrelwick
