// The zone watcher's two sources: the files in /etc (a link replaced by rename, a tz file copied
// over a regular localtime) and timedate1 on the system bus, which must never hold anything up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/extra_bus.h"
#include "desktop/fake_watcher.h"
#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "adapters/tzdata/zone_watcher.h"
#include "support/scenario.h"

namespace kestrelwick {
namespace {

QByteArray zoneBytes(const char* id) {
    QFile f(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(id));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes into the existing file, as cp does: same inode, new contents.
void copyOver(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

ino_t inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The zone comes from the localtime file only while TZ is unset; put back as it was.
class UnsetTz {
public:
    UnsetTz() {
        if (const char* value = std::getenv("TZ")) before_ = value;
        unsetenv("TZ");
    }
    ~UnsetTz() {
        if (before_) setenv("TZ", before_->c_str(), 1);
    }
    UnsetTz(const UnsetTz&) = delete;
    UnsetTz& operator=(const UnsetTz&) = delete;

private:
    std::optional<std::string> before_;
};

// localtime as a regular file: `cp /usr/share/zoneinfo/Asia/Tokyo /etc/localtime` changes its
// contents only. Followed once per change, with the zone its contents are.
TEST(ZoneWatcherFiles, CopyingAZoneOverARegularLocaltimeIsFollowed) {
    QTemporaryDir etc;
    const QString localtime = etc.path() + QStringLiteral("/localtime");
    QFile(localtime).open(QIODevice::WriteOnly);
    copyOver(localtime, zoneBytes("Europe/Paris"));
    copyOver(etc.path() + QStringLiteral("/timezone"), "Europe/Paris\n");
    const UnsetTz noTz;
    QtTextService text;
    QtZoneDatabase zones(text, {.localTimePath = localtime});
    auto readZone = [&zones] { return zones.current().identifier(); };
    ASSERT_EQ(readZone(), "Europe/Paris");
    ZoneWatcher watcher({.watchedDirectory = etc.path(), .currentZoneID = readZone, .useSystemBus = false,
                         .debounceMilliseconds = 50});
    int changes = 0;
    auto subscription = watcher.subscribe([&] { ++changes; });
    const ino_t before = inode(localtime);

    struct Step {
        const char* zone;
        bool byRename;
        int changesAfter;
    } steps[] = {
        {"Asia/Tokyo", false, 1},     // copied over: same inode
        {"Asia/Tokyo", false, 1},     // the same again: no change
        {"Europe/Paris", false, 2},   // back
        {"Europe/London", true, 3},   // a new file renamed over it
        {"Asia/Kolkata", false, 4},   // and copied over the new one: still watched
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.zone);
        if (step.byRename) {
            const QString staged = etc.path() + QStringLiteral("/localtime.new");
            QFile(staged).open(QIODevice::WriteOnly);
            copyOver(staged, zoneBytes(step.zone));
            ASSERT_EQ(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(localtime).constData()), 0);
        } else {
            copyOver(localtime, zoneBytes(step.zone));
            if (changes < 3) {
                EXPECT_EQ(inode(localtime), before);
            }
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return changes == step.changesAfter; }, 3000));
        QTest::qWait(150);
        EXPECT_EQ(changes, step.changesAfter);
        EXPECT_EQ(readZone(), step.zone);
    }
}

// Accepts connections and never answers, as a stuck system bus does.
class StuckBus {
public:
    explicit StuckBus(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.constData());
        ok = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0;
    }
    ~StuckBus() { ::close(fd_); }
    bool ok = false;

private:
    int fd_ = -1;
};

const testing::ScenarioRegistrar stuckWatch("watch-beside-a-stuck-system-bus", [] {
    QTemporaryDir etc;
    const QString link = etc.path() + QStringLiteral("/localtime");
    if (!QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Paris"), link)) return 2;
    const UnsetTz noTz;
    QtTextService text;
    QtZoneDatabase zones(text, {.localTimePath = link});
    ZoneWatcher watcher({.watchedDirectory = etc.path(), .currentZoneID = [&zones] { return zones.current().identifier(); },
                         .useSystemBus = true, .debounceMilliseconds = 50});
    int changes = 0;
    auto subscription = watcher.subscribe([&] { ++changes; });
    const QString staged = etc.path() + QStringLiteral("/localtime.new");
    if (!QFile::link(QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo"), staged)) return 3;
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(link).constData()) != 0) return 4;
    return QTest::qWaitFor([&] { return changes == 1; }, 3000) ? 0 : 5;
});

// A system bus that accepts and never answers holds up neither the start of the program (its
// item registers at once) nor the file watch.
TEST(ZoneWatcherSystemBus, AStuckSystemBusHoldsUpNothing) {
    QTemporaryDir temp;
    const QString socket = temp.path() + QStringLiteral("/system_bus_socket");
    StuckBus stuck(socket);
    ASSERT_TRUE(stuck.ok);
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(socket));

    // A watcher in a child process (so a hang is seen as one) is made at once, and its file
    // watch works.
    QProcess child;
    testing::startScenario(child, QStringLiteral("watch-beside-a-stuck-system-bus"));
    if (!child.waitForFinished(15000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the watcher hung";
    } else {
        EXPECT_EQ(child.exitCode(), 0);
    }

    // The real program: its item registers with the panel's watcher.
    testing::FakeWatcher panel{QStringLiteral("stuck-watcher")};
    ASSERT_TRUE(panel.start());
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KESTRELWICK_BINARY), {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.items.isEmpty(); }, 10000)) << "no item while the system bus hangs";
    program.terminate();
    program.waitForFinished(10000);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}

// timedate1's PropertiesChanged on the system bus is followed (here a bus of the test's own
// stands in for the system bus, with a client owning timedate1's name).
TEST(ZoneWatcherSystemBus, TimedateAnnouncementsAreFollowed) {
    testing::ExtraBus system;
    ASSERT_FALSE(system.address.isEmpty());
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system.address.toLocal8Bit());
    std::string zone = "Europe/Paris";
    ZoneWatcher watcher({.watchedDirectory = QString(), .currentZoneID = [&] { return zone; }, .useSystemBus = true,
                         .debounceMilliseconds = 50});
    int changes = 0;
    auto subscription = watcher.subscribe([&] { ++changes; });

    QDBusConnection timedate = QDBusConnection::connectToBus(system.address, QStringLiteral("timedate"));
    ASSERT_TRUE(timedate.isConnected());
    ASSERT_TRUE(timedate.registerService(QStringLiteral("org.freedesktop.timedate1")));
    auto announce = [&](const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/timedate1"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.timedate1") << QVariantMap{{QStringLiteral("Timezone"), id}}
               << QStringList();
        timedate.send(signal);
    };
    zone = "Asia/Tokyo";
    // Until the watcher's thread is listening, announcements may go unheard; announce again now
    // and then (not so often that the debounce never ends).
    QElapsedTimer sinceAnnounced;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!sinceAnnounced.isValid() || sinceAnnounced.elapsed() > 300) {
                announce(QStringLiteral("Asia/Tokyo"));
                sinceAnnounced.start();
            }
            return changes == 1;
        },
        5000));
    zone = "Europe/London";
    announce(QStringLiteral("Europe/London"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, 3000));
    QDBusConnection::disconnectFromBus(QStringLiteral("timedate"));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}

}  // namespace
}  // namespace kestrelwick
