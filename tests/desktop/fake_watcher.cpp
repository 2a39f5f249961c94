/*
 * Puts a tray watcher on the session bus over its own named connection; start and stop make it
 * appear and vanish, keeping the recorded registrations.
 */
#include "desktop/fake_watcher.h"

namespace kestrelwick::testing {

FakeWatcher::FakeWatcher(const QString& connectionName)
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
    // Not leaked: the parent deletes it, and ExportAdaptors finds it among the children.
    new FakeWatcherAdaptor(this);
}

FakeWatcher::~FakeWatcher() {
    stop();
    QDBusConnection::disconnectFromBus(bus_.name());
}

bool FakeWatcher::start() {
    // Object before name, so whoever sees the name can already call it.
    return bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAdaptors) &&
           bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void FakeWatcher::stop() {
    bus_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

}  // namespace kestrelwick::testing
