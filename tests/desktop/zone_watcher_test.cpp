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

#include <dbus/dbus.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "adapters/bus/listening_connection.h"
#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "adapters/tzdata/zone_watcher.h"
#include "desktop/extra_bus.h"
#include "desktop/fake_watcher.h"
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

// An environment variable set for a scope, then put back as it was.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value) : name_(name), before_(qgetenv(name)), was_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv() {
        if (was_) qputenv(name_, before_);
        else qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray before_;
    bool was_;
};

// A peer on a bus, through libdbus so that it can also send from a thread of its own.
class Peer {
public:
    explicit Peer(const QString& address) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.toUtf8().constData(), &error);
        if (connection_ && dbus_bus_register(connection_, &error)) uniqueName = dbus_bus_get_unique_name(connection_);
        dbus_error_free(&error);
    }
    ~Peer() {
        stopFlood();
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool own(const char* name) {
        return connection_ && dbus_bus_request_name(connection_, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) ==
                                  DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    }
    // A PropertiesChanged of timedate1's interface, to everyone or to one connection.
    void announce(const char* path = "/org/freedesktop/timedate1", const std::string& to = {},
                  const char* interface = "org.freedesktop.DBus.Properties") {
        DBusMessage* message = dbus_message_new_signal(path, interface, "PropertiesChanged");
        const char* changed = "org.freedesktop.timedate1";
        dbus_message_append_args(message, DBUS_TYPE_STRING, &changed, DBUS_TYPE_INVALID);
        if (!to.empty()) dbus_message_set_destination(message, to.c_str());
        dbus_connection_send(connection_, message, nullptr);
        dbus_message_unref(message);
        dbus_connection_flush(connection_);
    }
    // Calls something on `to` and waits for its answer, whatever it is: everything this peer
    // sent it before has then been read.
    bool roundTrip(const std::string& to) {
        DBusMessage* call = dbus_message_new_method_call(to.c_str(), "/", "org.example.Test", "Sync");
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 5000, &error);
        const bool answered = reply || (error.name && std::string(error.name) != DBUS_ERROR_NO_REPLY);
        dbus_message_unref(call);
        if (reply) dbus_message_unref(reply);
        dbus_error_free(&error);
        return answered;
    }
    // Announces without pause on a thread of its own until stopFlood().
    void flood(const char* interface = "org.freedesktop.DBus.Properties") {
        flooding_ = true;
        thread_ = std::thread([this, interface] {
            while (flooding_) {
                for (int i = 0; i < 50; ++i) announce("/org/freedesktop/timedate1", {}, interface);
                sent += 50;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stopFlood() {
        flooding_ = false;
        if (thread_.joinable()) thread_.join();
    }

    std::string uniqueName;
    std::atomic<long> sent{0};

private:
    DBusConnection* connection_ = nullptr;
    std::atomic<bool> flooding_{false};
    std::thread thread_;
};

// The unique names on the bus at `address` other than `known`.
std::vector<std::string> otherConnections(const QString& address, const std::vector<std::string>& known) {
    Peer probe(address);
    std::vector<std::string> names;
    const QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("otherConnections"));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, 5000);
    const QString own = bus.baseService();
    QDBusConnection::disconnectFromBus(QStringLiteral("otherConnections"));
    if (reply.arguments().isEmpty()) return names;
    for (const QString& name : reply.arguments().first().toStringList()) {
        const std::string n = name.toStdString();
        if (name.startsWith(u':') && name != own && n != probe.uniqueName && std::find(known.begin(), known.end(), n) == known.end())
            names.push_back(n);
    }
    return names;
}

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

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
        QTest::qWait(150);  // nothing more comes of that edit
        EXPECT_EQ(changes, step.changesAfter);
        EXPECT_EQ(readZone(), step.zone);
    }
}

// A link replaced by a regular file, then a zone copied over that file in place: the watch that
// sat on the link's target moves to the new file.
TEST(ZoneWatcherFiles, AZoneCopiedOverTheFileThatReplacedALinkIsFollowed) {
    QTemporaryDir etc;
    const QString localtime = etc.path() + QStringLiteral("/localtime");
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Paris"), localtime));
    const UnsetTz noTz;
    QtTextService text;
    QtZoneDatabase zones(text, {.localTimePath = localtime});
    auto readZone = [&zones] { return zones.current().identifier(); };
    ASSERT_EQ(readZone(), "Europe/Paris");
    ZoneWatcher watcher({.watchedDirectory = etc.path(), .currentZoneID = readZone, .useSystemBus = false,
                         .debounceMilliseconds = 50});
    int changes = 0;
    auto subscription = watcher.subscribe([&] { ++changes; });

    // rm /etc/localtime; cp .../Asia/Tokyo /etc/localtime
    ASSERT_TRUE(QFile::remove(localtime));
    {
        QFile made(localtime);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write(zoneBytes("Asia/Tokyo"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 3000));
    EXPECT_EQ(readZone(), "Asia/Tokyo");
    QTest::qWait(150);  // the debounce of that change is over

    // cp .../Europe/London /etc/localtime, into the same file
    const ino_t before = inode(localtime);
    copyOver(localtime, zoneBytes("Europe/London"));
    ASSERT_EQ(inode(localtime), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, 3000)) << "the copy over the new file went unseen";
    EXPECT_EQ(readZone(), "Europe/London");
}

TEST(ZoneWatcherFiles, ReplacingTheLinkByRenameFiresOnce) {
    QTemporaryDir etc;
    const QString link = etc.path() + QStringLiteral("/localtime");
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Paris"), link));
    auto readZone = [link] {
        return QFile::symLinkTarget(link).section(QStringLiteral("zoneinfo/"), 1).toStdString();
    };
    ZoneWatcher watcher({.watchedDirectory = etc.path(), .currentZoneID = readZone,
                         .useSystemBus = false, .debounceMilliseconds = 50});
    int changes = 0;
    auto subscription = watcher.subscribe([&] { ++changes; });

    const QString staged = etc.path() + QStringLiteral("/localtime.new");
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo"), staged));
    ASSERT_EQ(::rename(staged.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 3000));
    QTest::qWait(200);  // nothing more comes of it
    EXPECT_EQ(changes, 1);

    // Touching something else in the directory is no zone change.
    QFile other(etc.path() + QStringLiteral("/hostname"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    QTest::qWait(200);  // nothing comes of it
    EXPECT_EQ(changes, 1);

    subscription.reset();
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Paris"), staged));
    ::rename(staged.toLocal8Bit().constData(), link.toLocal8Bit().constData());
    QTest::qWait(200);  // nothing reaches a subscription that is gone
    EXPECT_EQ(changes, 1);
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
    // Whether a connection waits to be accepted (none ever is).
    bool called() const {
        pollfd waiting{fd_, POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1;
    }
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

// The system bus stand-in the watcher listens to, and timedate1 on it.
class WatchedSystemBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.start());
        address.emplace("DBUS_SYSTEM_BUS_ADDRESS", bus.address);
    }
    // A watcher whose every check is counted; ready once it made the check that follows each
    // connection to the bus.
    std::unique_ptr<ZoneWatcher> makeWatcher(int debounceMilliseconds = 50) {
        auto watcher = std::make_unique<ZoneWatcher>(ZoneWatcher::Options{
            .watchedDirectory = QString(),
            .currentZoneID = [this] {
                ++checks;
                return zone;
            },
            .useSystemBus = true,
            .debounceMilliseconds = debounceMilliseconds});
        subscription = watcher->subscribe([this] { ++changes; });
        return watcher;
    }
    bool connectedAgain(int checksBefore) {
        return QTest::qWaitFor([&] { return checks > checksBefore; }, 10000);
    }

    testing::ConfiguredBus bus;
    std::optional<ScopedEnv> address;
    std::string zone = "Europe/Paris";
    int checks = 0;
    int changes = 0;
    std::unique_ptr<Subscription> subscription;
};

// Only timedate1's owner, on timedate1's path, is heard: the bus lets any peer send a signal to
// any connection, and timedate1 itself sends other signals.
TEST_F(WatchedSystemBus, SignalsFromOthersOrOtherPathsAreIgnored) {
    Peer timedate(bus.address), stranger(bus.address);
    ASSERT_TRUE(timedate.own("org.freedesktop.timedate1"));
    auto watcher = makeWatcher();
    ASSERT_TRUE(connectedAgain(1));
    std::vector<std::string> others;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (others = otherConnections(bus.address, {timedate.uniqueName, stranger.uniqueName})).size() == 1; }, 5000));
    const std::string listener = others.front();

    zone = "Asia/Tokyo";
    stranger.announce("/org/freedesktop/timedate1", listener);  // to the watcher alone
    stranger.announce("/anything", listener);
    stranger.announce();  // to everyone
    timedate.announce("/anything", listener);
    timedate.announce("/org/freedesktop/timedate1", listener, "org.example.Other");
    ASSERT_TRUE(stranger.roundTrip(listener));
    ASSERT_TRUE(timedate.roundTrip(listener));
    QTest::qWait(200);  // a check those had started would be over
    EXPECT_EQ(changes, 0);

    timedate.announce();
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 3000));
}

// The system bus restarted (a package upgrade): the watcher connects again, catches up, and hears
// the new timedate1.
TEST_F(WatchedSystemBus, ARestartedSystemBusIsHeardAgain) {
    auto watcher = makeWatcher();
    ASSERT_TRUE(connectedAgain(1));
    {
        Peer timedate(bus.address);
        ASSERT_TRUE(timedate.own("org.freedesktop.timedate1"));
        zone = "Asia/Tokyo";
        timedate.announce();
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 3000));
    }
    bus.stop();
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(connectedAgain(checks)) << "not connected again";
    Peer timedate(bus.address);
    ASSERT_TRUE(timedate.own("org.freedesktop.timedate1"));
    zone = "Europe/London";
    timedate.announce();
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, 3000));
}

// A system bus that took the connection and never answered Hello is tried again: once a bus
// that answers is there, the watcher hears timedate1.
TEST(ZoneWatcherSystemBus, ABusThatNeverAnsweredIsTriedAgain) {
    testing::ConfiguredBus bus;
    StuckBus stuck(bus.socket);
    ASSERT_TRUE(stuck.ok);
    const ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", bus.address);
    std::string zone = "Europe/Paris";
    int checks = 0, changes = 0;
    ZoneWatcher watcher({.watchedDirectory = QString(),
                         .currentZoneID = [&] {
                             ++checks;
                             return zone;
                         },
                         .useSystemBus = true,
                         .debounceMilliseconds = 50,
                         .systemBusReplyTimeout = std::chrono::milliseconds(200)});
    auto subscription = watcher.subscribe([&] { ++changes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.called(); }, 5000)) << "the stuck bus was never called";
    // A bus that answers takes the path; the stuck one keeps the connection it took, open.
    QFile::remove(bus.socket);
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks > 1; }, 10000)) << "not connected again";
    Peer timedate(bus.address);
    ASSERT_TRUE(timedate.own("org.freedesktop.timedate1"));
    zone = "Asia/Tokyo";
    timedate.announce();
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 3000));
}

// Watchers made and destroyed while timedate1 announces without pause: each destroyed watcher
// takes its thread and connection with it, and nothing runs on behalf of one that is gone.
TEST_F(WatchedSystemBus, WatchersMadeAndDestroyedDuringAFloodLeaveNothingBehind) {
    Peer timedate(bus.address);
    ASSERT_TRUE(timedate.own("org.freedesktop.timedate1"));
    const int threadsBefore = threadCount();
    timedate.flood();
    // Ten during the flood, then ten on a quiet bus, where nothing but their owner wakes them.
    for (int i = 0; i < 20; ++i) {
        if (i == 10) timedate.stopFlood();
        const int checksBefore = checks;
        auto watcher = makeWatcher(0);
        // The constructor's read, the check after connecting, and during the flood one after an
        // announcement.
        ASSERT_TRUE(QTest::qWaitFor([&] { return checks >= checksBefore + (i < 10 ? 3 : 2); }, 5000)) << i;
        subscription.reset();
        watcher.reset();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return threadCount() == threadsBefore; }, 2000))
        << threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_GT(timedate.sent.load(), 0);
    EXPECT_TRUE(otherConnections(bus.address, {timedate.uniqueName}).empty()) << "a connection stayed";
}

// Signals that come while the owner's thread is busy wait as one call, not one call each.
TEST(ListeningConnection, AFloodWhileTheOwnerIsBusyIsOneCall) {
    testing::ConfiguredBus bus;
    ASSERT_TRUE(bus.start());
    int heard = 0;
    ListeningConnection::Options options{.address = bus.address.toStdString(),
                                  .matchRules = {"type='signal',interface='org.example.Flood'"},
                                  .interface = "org.example.Flood"};
    ListeningConnection listener(options, {.heard = [&] { ++heard; }});
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard == 1; }, 5000));  // ready
    Peer peer(bus.address);
    std::vector<std::string> others;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (others = otherConnections(bus.address, {peer.uniqueName})).size() == 1; }, 5000));
    // This thread handles no events meanwhile.
    for (int i = 0; i < 5000; ++i) peer.announce("/org/example", {}, "org.example.Flood");
    ASSERT_TRUE(peer.roundTrip(others.front()));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 2);
}

// The session bus is found where libdbus (and so QtDBus) finds it.
TEST(ListeningConnection, FindsTheSessionBusAsQtDoes) {
    QTemporaryDir runtime;
    const QString socketPath = runtime.path() + QStringLiteral("/bus");
    StuckBus socket(socketPath);
    ASSERT_TRUE(socket.ok);
    {
        ScopedEnv set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/somewhere"));
        ScopedEnv dir("XDG_RUNTIME_DIR", runtime.path());
        EXPECT_EQ(ListeningConnection::sessionBusAddress(), "unix:path=/somewhere");
    }
    {
        ScopedEnv unset("DBUS_SESSION_BUS_ADDRESS", QString());
        ScopedEnv dir("XDG_RUNTIME_DIR", runtime.path());
        EXPECT_EQ(ListeningConnection::sessionBusAddress(), "unix:path=" + QFile::encodeName(socketPath).toStdString());
    }
    {
        ScopedEnv unset("DBUS_SESSION_BUS_ADDRESS", QString());
        ScopedEnv dir("XDG_RUNTIME_DIR", runtime.path() + QStringLiteral("/none"));
        EXPECT_EQ(ListeningConnection::sessionBusAddress(), "");
    }
}

}  // namespace
}  // namespace kestrelwick
