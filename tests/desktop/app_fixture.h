#pragma once

// What the tray item's and the application's tests share: a client of the item on the private
// session bus, and an application started there with faked time, zones and settings.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QTest>

#include <memory>
#include <utility>

#include "adapters/bus/status_notifier_item.h"
#include "adapters/desktop/no_window_system.h"
#include "adapters/text/qt_text_service.h"
#include "app/kestrelwick_app.h"
#include "desktop/fake_watcher.h"
#include "support/fakes.h"

namespace kestrelwick::testing {

// A client of its own on the private bus, whose calls never block the event loop.
class BusClient final : public QObject {
    Q_OBJECT
public:
    BusClient() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"))) {}
    ~BusClient() override { QDBusConnection::disconnectFromBus(bus_.name()); }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = bus_.asyncCall(message);
        (void)QTest::qWaitFor([&] { return pending.isFinished(); }, 5000);
        return pending.reply();
    }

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
        for (const char* path : {StatusNotifierItem::itemPath, StatusNotifierItem::menuPath}) {
            const QString p = QLatin1String(path);
            for (const QString& name : sni)
                bus_.connect(service, p, QStringLiteral("org.kde.StatusNotifierItem"), name, this, SLOT(onSignal(QDBusMessage)));
            for (const QString& name : menu)
                bus_.connect(service, p, QStringLiteral("com.canonical.dbusmenu"), name, this, SLOT(onSignal(QDBusMessage)));
            bus_.connect(service, p, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                         this, SLOT(onSignal(QDBusMessage)));
        }
    }
    // The signals received, sorted, once `expected` are there and 200 ms more have passed in
    // which nothing else may come (each is sent once); forgotten then.
    QStringList takeSignals(qsizetype expected) {
        (void)QTest::qWaitFor([&] { return received.size() >= expected; }, 2000);
        QTest::qWait(200);  // nothing more comes
        QStringList got = std::exchange(received, {});
        got.sort();
        return got;
    }
    QString introspect(const QString& service, const QString& path) {
        const QDBusMessage reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                        QStringLiteral("Introspect"));
        return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
    }
    // A call to the bus itself: whatever this client sent before, the match rules of watchLabels()
    // and watchAllSignals() too, has then been handled by the bus.
    void sync() {
        call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    }
    bool ownName(const QString& name) { return bus_.registerService(name); }
    QStringList ownedNames() {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
        return reply.arguments().isEmpty() ? QStringList() : reply.arguments().first().toStringList();
    }

    QStringList labels;
    QStringList received;

public Q_SLOTS:
    void onLabel(const QString& label, const QString&) { labels << label; }
    void onSignal(const QDBusMessage& message) { received << message.path() + QLatin1Char(' ') + message.member(); }

private:
    QDBusConnection bus_;
};

class AppOnPrivateBus : public ::testing::Test, protected testing::StoreFixture {
protected:
    AppOnPrivateBus() {
        clock.set(1705424400);  // Tue 2024-01-16 17:00 UTC
        qunsetenv("XDG_CURRENT_DESKTOP");  // the item as hosts other than GNOME Shell get it
    }

    KestrelwickApp& startApp(int waitMs = 3000) {
        app = std::make_unique<KestrelwickApp>(
            AppServices{environment(), text, clipboard, delay, login, windows}, KestrelwickApp::Options{waitMs});
        app->start();
        return *app;
    }
    bool waitForRegistration(int count) {
        return QTest::qWaitFor([&] { return watcher.items.size() >= count; }, 5000);
    }
    QVariantMap properties() {
        const QDBusMessage reply = client.call(app->statusItem()->serviceName(),
                                               QLatin1String(StatusNotifierItem::itemPath),
                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("GetAll"), {QStringLiteral("org.kde.StatusNotifierItem")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return qdbus_cast<QVariantMap>(reply.arguments().first());
    }
    void activate() {
        client.call(app->statusItem()->serviceName(), QLatin1String(StatusNotifierItem::itemPath),
                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {100, 10});
    }

    QtTextService text;
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;
    NoWindowSystem windows;
    testing::FakeWatcher watcher{QStringLiteral("watcher")};
    BusClient client;
    std::unique_ptr<KestrelwickApp> app;
};

}  // namespace kestrelwick::testing
