#include "platform/zone_watcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/atomic_file.h"

namespace kestrelwick {

namespace {

class SlotSubscription final : public Subscription {
public:
    explicit SlotSubscription(std::function<void()> release) : release_(std::move(release)) {}
    ~SlotSubscription() override { release_(); }

private:
    std::function<void()> release_;
};

constexpr std::int64_t maxZoneFileBytes = 1 << 20;

QByteArray zoneFile(const QString& path) {
    const FileRead read = readRegularFile(path, maxZoneFileBytes);
    return read.status == FileRead::Status::Read ? read.bytes : QByteArray();
}

// A safe relative identifier ("Asia/Tokyo"), so a file's contents never lead outside the tz folder.
bool isZoneName(const QString& id) {
    return !id.isEmpty() && !id.startsWith(u'/') && !id.contains(QStringLiteral("..")) && !id.contains(u'\\');
}

}  // namespace

std::string systemTimeZoneID(const SystemZoneFiles& files) {
    const QString qtID = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (files.useEnvironment && !qEnvironmentVariableIsEmpty("TZ")) return qtID.toStdString();
    const QString localtime = files.etcDirectory + QStringLiteral("/localtime");
    struct stat st {};
    if (::lstat(QFile::encodeName(localtime).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (files.etcDirectory == QStringLiteral("/etc")) return qtID.toStdString();
        // An injected folder: its link's target names the zone.
        const QString target = QFileInfo(localtime).symLinkTarget();
        const qsizetype at = target.indexOf(QStringLiteral("/zoneinfo/"));
        return at < 0 ? qtID.toStdString() : target.mid(at + 10).toStdString();
    }
    // Read again only when localtime or timezone changed (or Qt's reading did).
    struct Key {
        QString etc, zoneInfo, qt;
        std::int64_t local[4], timezone[4];
        bool operator==(const Key&) const = default;
    };
    auto stamp = [](const QString& path, std::int64_t (&out)[4]) {
        struct stat s {};
        const bool ok = ::stat(QFile::encodeName(path).constData(), &s) == 0;
        out[0] = ok ? std::int64_t(s.st_ino) : -1;
        out[1] = ok ? std::int64_t(s.st_size) : -1;
        out[2] = ok ? std::int64_t(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec : -1;
        out[3] = ok ? std::int64_t(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec : -1;
    };
    Key key{files.etcDirectory, files.zoneInfoDirectory, qtID, {}, {}};
    stamp(localtime, key.local);
    stamp(files.etcDirectory + QStringLiteral("/timezone"), key.timezone);
    static std::mutex cacheMutex;
    static std::optional<std::pair<Key, std::string>> cache;
    const std::lock_guard lock(cacheMutex);
    if (cache && cache->first == key) return cache->second;
    auto remember = [&](std::string id) {
        cache.emplace(key, id);
        return id;
    };

    const QByteArray contents = zoneFile(localtime);
    if (contents.isEmpty()) return remember(qtID.toStdString());

    // The names given first: Qt's, then the timezone file's.
    QStringList candidates;
    if (files.etcDirectory == QStringLiteral("/etc")) candidates << qtID;
    candidates << QString::fromUtf8(zoneFile(files.etcDirectory + QStringLiteral("/timezone"))).trimmed();
    for (const QString& id : candidates) {
        if (isZoneName(id) && zoneFile(files.zoneInfoDirectory + u'/' + id) == contents) return remember(id.toStdString());
    }
    // Else the first known zone with these contents (Qt's list is sorted: "Asia/Tokyo" before "Japan").
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
        const QString name = QString::fromUtf8(id);
        if (!isZoneName(name)) continue;
        const QString path = files.zoneInfoDirectory + u'/' + name;
        if (QFileInfo(path).size() == contents.size() && zoneFile(path) == contents) return remember(name.toStdString());
    }
    return remember(qtID.toStdString());
}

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

DBusMessage* callBus(DBusConnection* connection, const char* member, const char* argument) {
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", member);
    if (!call) return nullptr;
    if (argument) dbus_message_append_args(call, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    // Hello is sent by hand: dbus_bus_register holds a lock of libdbus's own while it waits,
    // which would block QtDBus connecting to any bus meanwhile.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 25000, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    return reply;
}

void watchTimedate(std::shared_ptr<ZoneWatcher::SystemBusLink> link, std::string address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (!connection) return;
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    bool ready = false;
    if (DBusMessage* hello = callBus(connection, "Hello", nullptr)) {
        dbus_message_unref(hello);
        const char* rule =
            "type='signal',sender='org.freedesktop.timedate1',path='/org/freedesktop/timedate1',"
            "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'";
        if (DBusMessage* added = callBus(connection, "AddMatch", rule)) {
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
            } else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                       !dbus_message_get_no_reply(message)) {
                // This connection only listens: a call to it gets an error at once.
                if (DBusMessage* error = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "This connection only listens")) {
                    dbus_connection_send(connection, error, nullptr);
                    dbus_message_unref(error);
                }
            }
            dbus_message_unref(message);
        }
    }
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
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
    return options_.currentZoneID ? options_.currentZoneID() : systemTimeZoneID();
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
