#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kestrelwick {

// Where the system keeps its zone: the folder holding localtime (and timezone), and the tz files.
struct SystemZoneFiles {
    QString etcDirectory = QStringLiteral("/etc");
    QString zoneInfoDirectory = QStringLiteral("/usr/share/zoneinfo");
    bool useEnvironment = true;  // TZ, when set, names the zone
};

// The system's zone identifier as Qt reads it, except when localtime is a regular file (a copy of
// a tz file, changed by copying another over it): then the identifier of the tz file with the
// same contents, preferring the one Qt or the timezone file names. Qt alone keeps the name it
// read first as long as the file keeps its inode, which a copy over it does.
std::string systemTimeZoneID(const SystemZoneFiles& files = {});

// Tells when the system's time zone changed: timedate1 announces it on the system bus, and a
// watch on the directory holding the localtime link (a link replaced by rename) and on the
// localtime and timezone files themselves (contents copied over them) catches an edit by hand.
// All are debounced, then the zone is compared with the last one seen. The system bus is reached
// from a thread of its own, so a system bus that does not answer never holds up anything else;
// until it answers, the file watch does the work.
class ZoneWatcher final : public QObject, public ZoneChangeSource {
    Q_OBJECT
public:
    struct Options {
        QString watchedDirectory = QStringLiteral("/etc");
        std::function<std::string()> currentZoneID;  // systemTimeZoneID() by default
        bool useSystemBus = true;
        int debounceMilliseconds = 250;
    };

    explicit ZoneWatcher(Options options, QObject* parent = nullptr);
    ZoneWatcher() : ZoneWatcher(Options{}) {}
    ~ZoneWatcher() override;

    std::unique_ptr<Subscription> subscribe(std::function<void()> changed) override;

    // Shared with the system-bus thread, which may outlive the watcher.
    struct SystemBusLink;

private Q_SLOTS:
    void timedatePropertiesChanged();

private:
    void check();
    void watchFiles();
    std::string currentID() const;

    struct Slot {
        std::function<void()> action;
    };

    Options options_;
    QFileSystemWatcher files_;
    QTimer debounce_;
    std::string lastSeen_;
    std::vector<std::shared_ptr<Slot>> slots_;
    std::shared_ptr<SystemBusLink> systemBus_;
};

}  // namespace kestrelwick
