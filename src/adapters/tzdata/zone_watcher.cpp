#include "adapters/tzdata/zone_watcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "adapters/settings/own_file.h"
#include "adapters/bus/listening_connection.h"

namespace kestrelwick {

namespace {

class SlotSubscription final : public Subscription {
public:
    explicit SlotSubscription(std::function<void()> release) : release_(std::move(release)) {}
    ~SlotSubscription() override { release_(); }

private:
    std::function<void()> release_;
};

}  // namespace

// The system bus, reached by libdbus on a thread of its own. QtDBus connects every bus on one
// internal thread, so a system bus that accepts and never answers would also stall the session
// bus, and with it the tray item. Here it can only stall this thread.
struct ZoneWatcher::SystemBusLink {
    std::mutex mutex;
    ZoneWatcher* watcher = nullptr;  // null once the watcher is gone

    // From the thread: tells the watcher, on the main thread, while it lives.
    void announce(const std::shared_ptr<SystemBusLink>& self) {
        const std::lock_guard lock(mutex);
        if (!watcher) return;
        QMetaObject::invokeMethod(
            watcher,
            [self] {
                if (self->watcher) self->watcher->timedatePropertiesChanged();
            },
            Qt::QueuedConnection);
    }
    bool alive() {
        const std::lock_guard lock(mutex);
        return watcher != nullptr;
    }
};

namespace {

void watchTimedate(std::shared_ptr<ZoneWatcher::SystemBusLink> link, std::string address) {
    DBusConnection* connection = listening_bus::open(address);
    if (!connection) return;
    bool ready = false;
    if (DBusMessage* hello = listening_bus::callBus(connection, "Hello")) {
        dbus_message_unref(hello);
        const char* rule =
            "type='signal',sender='org.freedesktop.timedate1',path='/org/freedesktop/timedate1',"
            "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'";
        if (DBusMessage* added = listening_bus::callBus(connection, "AddMatch", rule)) {
            ready = dbus_message_get_type(added) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
            dbus_message_unref(added);
        }
    }
    // Changes made before the match was in place are caught up with by one check.
    if (ready) link->announce(link);
    while (ready && link->alive() && dbus_connection_read_write(connection, -1)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            if (dbus_message_is_signal(message, "org.freedesktop.DBus.Properties", "PropertiesChanged")) {
                link->announce(link);
            } else {
                listening_bus::refuseCall(connection, message);
            }
            dbus_message_unref(message);
        }
    }
    listening_bus::close(connection);
}

}  // namespace

ZoneWatcher::ZoneWatcher(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    lastSeen_ = currentID();
    debounce_.setSingleShot(true);
    debounce_.setInterval(options_.debounceMilliseconds);
    connect(&debounce_, &QTimer::timeout, this, &ZoneWatcher::check);
    watchFiles();
    connect(&files_, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchFiles();  // a localtime made anew gets its own watch
        debounce_.start();
    });
    connect(&files_, &QFileSystemWatcher::fileChanged, this, [this] {
        watchFiles();  // a file replaced by rename loses its watch
        debounce_.start();
    });
    if (options_.useSystemBus) {
        systemBus_ = std::make_shared<SystemBusLink>();
        systemBus_->watcher = this;
        const QByteArray configured = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        std::string address = configured.isEmpty() ? "unix:path=/var/run/dbus/system_bus_socket" : configured.toStdString();
        std::thread(watchTimedate, systemBus_, std::move(address)).detach();
    }
}

ZoneWatcher::~ZoneWatcher() {
    if (systemBus_) {
        const std::lock_guard lock(systemBus_->mutex);
        systemBus_->watcher = nullptr;
    }
}

void ZoneWatcher::watchFiles() {
    if (options_.watchedDirectory.isEmpty()) return;
    QStringList wanted{options_.watchedDirectory};
    for (const char* name : {"/localtime", "/timezone"}) {
        const QString path = options_.watchedDirectory + QLatin1String(name);
        if (QFileInfo::exists(path)) wanted << path;
    }
    const QStringList watched = files_.files() + files_.directories();
    for (const QString& path : wanted) {
        if (!watched.contains(path)) files_.addPath(path);
    }
}

std::string ZoneWatcher::currentID() const {
    return options_.currentZoneID ? options_.currentZoneID() : std::string();
}

void ZoneWatcher::timedatePropertiesChanged() { debounce_.start(); }

void ZoneWatcher::check() {
    const std::string now = currentID();
    if (now == lastSeen_) return;
    lastSeen_ = now;
    const auto snapshot = slots_;
    for (const auto& slot : snapshot) {
        if (slot->action) slot->action();
    }
}

std::unique_ptr<Subscription> ZoneWatcher::subscribe(std::function<void()> changed) {
    auto slot = std::make_shared<Slot>(Slot{std::move(changed)});
    slots_.push_back(slot);
    return std::make_unique<SlotSubscription>([this, weak = std::weak_ptr<Slot>(slot)] {
        if (auto s = weak.lock()) {
            s->action = nullptr;
            std::erase(slots_, s);
        }
    });
}

}  // namespace kestrelwick
