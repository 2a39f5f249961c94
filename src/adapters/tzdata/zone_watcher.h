#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports/clock.h"

namespace kestrelwick {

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
        // The system's zone identifier, read as the clock reads it (QtZoneDatabase::current()).
        std::function<std::string()> currentZoneID;
        bool useSystemBus = true;
        int debounceMilliseconds = 250;
    };

    explicit ZoneWatcher(Options options, QObject* parent = nullptr);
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
