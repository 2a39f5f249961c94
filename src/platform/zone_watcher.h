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

// Tells when the system's time zone changed: timedate1 announces it on the system bus, and a
// watch on the directory holding the localtime link catches an edit by hand. Both are debounced,
// then the zone is compared with the last one seen.
class ZoneWatcher final : public QObject, public ZoneChangeSource {
    Q_OBJECT
public:
    struct Options {
        QString watchedDirectory = QStringLiteral("/etc");
        std::function<std::string()> currentZoneID;  // the system's by default
        bool useSystemBus = true;
        int debounceMilliseconds = 250;
    };

    explicit ZoneWatcher(Options options, QObject* parent = nullptr);
    ZoneWatcher() : ZoneWatcher(Options{}) {}

    std::unique_ptr<Subscription> subscribe(std::function<void()> changed) override;

private Q_SLOTS:
    void timedatePropertiesChanged();

private:
    void check();
    std::string currentID() const;

    struct Slot {
        std::function<void()> action;
    };

    Options options_;
    QFileSystemWatcher files_;
    QTimer debounce_;
    std::string lastSeen_;
    std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace kestrelwick
