#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

namespace kestrelwick::testing {

// A StatusNotifierWatcher on a bus connection of its own, recording registrations.
class FakeWatcher final : public QObject, public QDBusContext {
    Q_OBJECT
public:
    explicit FakeWatcher(const QString& connectionName);
    ~FakeWatcher() override;

    bool start();
    void stop();

    QStringList items;    // what each registration named: a bus name or an object path
    QStringList senders;  // the connection each came from, where its item is called

private:
    QDBusConnection bus_;
};

class FakeWatcherAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit FakeWatcherAdaptor(FakeWatcher* watcher) : QDBusAbstractAdaptor(watcher), watcher_(watcher) {}
    QStringList registeredItems() const { return watcher_->items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        watcher_->items << service;
        watcher_->senders << watcher_->message().service();
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    FakeWatcher* watcher_;
};

}  // namespace kestrelwick::testing
