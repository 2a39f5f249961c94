#include "adapters/tzdata/zone_watcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sys/stat.h>

#include <optional>

#include "adapters/bus/listening_connection.h"

namespace kestrelwick {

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
        // On a connection of its own: QtDBus connects every bus on one internal thread, so a
        // system bus that accepts and never answers would also stall the session bus, and with it
        // the tray item. Here it can only stall the listening thread.
        ListeningConnection::Options bus;
        bus.address = ListeningConnection::systemBusAddress();
        bus.matchRules = {
            "type='signal',sender='org.freedesktop.timedate1',path='/org/freedesktop/timedate1',"
            "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"};
        bus.sender = "org.freedesktop.timedate1";
        bus.path = "/org/freedesktop/timedate1";
        bus.interface = "org.freedesktop.DBus.Properties";
        bus.member = "PropertiesChanged";
        bus.reconnect = true;  // a system bus restarted is listened to again
        bus.replyTimeout = options_.systemBusReplyTimeout;
        ListeningConnection::Handlers handlers{.heard = [this] { timedatePropertiesChanged(); }};
        systemBus_ = std::make_unique<ListeningConnection>(std::move(bus), std::move(handlers));
    }
}

ZoneWatcher::~ZoneWatcher() = default;

void ZoneWatcher::watchFiles() {
    if (options_.watchedDirectory.isEmpty()) return;
    const QStringList watched = files_.files() + files_.directories();
    if (!watched.contains(options_.watchedDirectory)) files_.addPath(options_.watchedDirectory);
    for (const char* name : {"/localtime", "/timezone"}) {
        const QString path = options_.watchedDirectory + QLatin1String(name);
        const std::optional<FileIdentity> now = identity(path);
        const auto armed = armed_.find(path);
        // A watch on a link sits on its target, and stays there when the link is replaced by a
        // file of another kind or a link elsewhere: armed again whenever what the path is changes.
        const bool current = watched.contains(path) && armed != armed_.end() && armed->second == now;
        if (current) continue;
        if (watched.contains(path)) files_.removePath(path);
        armed_.erase(path);
        if (now && files_.addPath(path)) armed_[path] = *now;
    }
}

std::optional<ZoneWatcher::FileIdentity> ZoneWatcher::identity(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat own {}, followed {};
    if (::lstat(name.constData(), &own) != 0 || ::stat(name.constData(), &followed) != 0) return std::nullopt;
    return FileIdentity{S_ISLNK(own.st_mode), own.st_dev, own.st_ino, followed.st_dev, followed.st_ino};
}

std::string ZoneWatcher::currentID() const {
    return options_.currentZoneID ? options_.currentZoneID() : std::string();
}

void ZoneWatcher::timedatePropertiesChanged() { debounce_.start(); }

void ZoneWatcher::check() {
    const std::string now = currentID();
    if (now == lastSeen_) return;
    lastSeen_ = now;
    changed_.notify();
}

std::unique_ptr<Subscription> ZoneWatcher::subscribe(std::function<void()> changed) {
    return changed_.subscribe(std::move(changed));
}

}  // namespace kestrelwick
