#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "adapters/bus/listening_connection.h"
#include "core/base/signal.h"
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
        // How long the system bus may leave Hello unanswered before it is tried again.
        std::chrono::milliseconds systemBusReplyTimeout{25000};
    };

    explicit ZoneWatcher(Options options, QObject* parent = nullptr);
    ~ZoneWatcher() override;

    std::unique_ptr<Subscription> subscribe(std::function<void()> changed) override;

private Q_SLOTS:
    void timedatePropertiesChanged();

private:
    // What a watched path is: a link or not, the file itself and the file it leads to.
    struct FileIdentity {
        bool link = false;
        dev_t device = 0;
        ino_t inode = 0;
        dev_t targetDevice = 0;
        ino_t targetInode = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    void check();
    void watchFiles();
    static std::optional<FileIdentity> identity(const QString& path);
    std::string currentID() const;

    Options options_;
    QFileSystemWatcher files_;
    QTimer debounce_;
    std::string lastSeen_;
    Signal changed_;
    std::map<QString, FileIdentity> armed_;  // the watched files as they were when watched
    std::unique_ptr<ListeningConnection> systemBus_;
};

}  // namespace kestrelwick
