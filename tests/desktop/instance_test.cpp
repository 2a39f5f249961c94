// The real program as a user starts it: one clock per user with or without a session bus, and
// an end when the session bus goes away.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "adapters/bus/single_instance.h"
#include "desktop/extra_bus.h"
#include "support/scenario.h"

namespace kestrelwick {
namespace {

// Whether some process holds the lock on `path`.
bool lockIsHeld(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

QProcessEnvironment programEnvironment(const QTemporaryDir& home, const QString& runtime, const QString& bus) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    if (runtime.isEmpty()) env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Two launches that share the settings folder must not both run, whatever else they share:
// both would write the settings, and each would write its whole zone list over the other's.
// Without a session bus (startx without dbus-launch, ssh -X); two sessions of one user, each
// with its runtime directory and bus (two logins, an NFS home, a container); one launch with
// XDG_RUNTIME_DIR and one without. The second says why it leaves.
TEST(InstanceTest, ASecondLaunchWithTheSameSettingsLeaves) {
    struct Case {
        const char* name;
        bool firstRuntime, secondRuntime;  // each with XDG_RUNTIME_DIR or without
        bool ownBuses;                     // each with a session bus of its own, or none at all
    };
    const Case cases[] = {
        {"no session bus, one runtime directory", true, true, false},
        {"no session bus, no runtime directory", false, false, false},
        {"two sessions: two runtime directories and two buses", true, true, true},
        {"the first with XDG_RUNTIME_DIR, the second without", true, false, false},
        {"the first without XDG_RUNTIME_DIR, the second with", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home, runtimeA, runtimeB;
        std::optional<testing::ExtraBus> busA, busB;
        if (c.ownBuses) {
            busA.emplace();
            busB.emplace();
            ASSERT_FALSE(busA->address.isEmpty() || busB->address.isEmpty());
        }
        const QString noBus = QStringLiteral("unix:path=/nonexistent");
        const QString lock = home.path() + QStringLiteral("/config/kestrelwick/instance.lock");
        QProcess first, second;
        first.setProcessEnvironment(programEnvironment(home, c.firstRuntime ? runtimeA.path() : QString(),
                                                       busA ? busA->address : noBus));
        second.setProcessEnvironment(programEnvironment(home, c.secondRuntime ? runtimeB.path() : QString(),
                                                        busB ? busB->address : noBus));
        first.start(QStringLiteral(KESTRELWICK_BINARY), {});
        ASSERT_TRUE(first.waitForStarted(20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return lockIsHeld(lock); }, 20000));

        second.start(QStringLiteral(KESTRELWICK_BINARY), {});
        ASSERT_TRUE(second.waitForFinished(20000)) << "a second clock runs beside the first";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1);
        const QString message = QString::fromLocal8Bit(second.readAllStandardError());
        EXPECT_TRUE(message.contains(QStringLiteral("Kestrelwick is already running (process %1) with the settings in %2;")
                                         .arg(first.processId())
                                         .arg(home.path() + QStringLiteral("/config/kestrelwick"))))
            << message.toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);

        first.terminate();
        ASSERT_TRUE(first.waitForFinished(10000));
        EXPECT_FALSE(lockIsHeld(lock));
    }
}

// When the session ends its bus goes; the clock (whose settings are saved as they change) ends
// with it, cleanly (status 0; the forced end that would follow exits 1), instead of staying on
// with no item and no window. The bus is found as QtDBus finds it: from DBUS_SESSION_BUS_ADDRESS,
// or at $XDG_RUNTIME_DIR/bus when that is not set.
TEST(InstanceTest, TheClockEndsWhenTheSessionBusGoesAway) {
    for (const bool inRuntimeDir : {false, true}) {
        SCOPED_TRACE(inRuntimeDir ? "bus at $XDG_RUNTIME_DIR/bus" : "bus in DBUS_SESSION_BUS_ADDRESS");
        QTemporaryDir home, runtime;
        testing::ExtraBus bus(inRuntimeDir ? QStringLiteral("unix:path=") + runtime.path() + QStringLiteral("/bus") : QString());
        ASSERT_FALSE(bus.address.isEmpty());
        QProcessEnvironment env = programEnvironment(home, runtime.path(), bus.address);
        if (inRuntimeDir) env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess clock;
        clock.setProcessEnvironment(env);
        clock.start(QStringLiteral(KESTRELWICK_BINARY), {});
        ASSERT_TRUE(clock.waitForStarted(20000));
        {
            QDBusConnection probe = QDBusConnection::connectToBus(bus.address, QStringLiteral("probe"));
            ASSERT_TRUE(probe.isConnected());
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return probe.interface()->isServiceRegistered(QLatin1String(SingleInstance::serviceName)).value(); },
                20000));
            // Every connection of the clock answers at once, the one that only listens for the end
            // of the bus too (with an error). That one is made on a thread of its own, so it may
            // come a moment after the name.
            auto clockConnections = [&] {
                QStringList names;
                for (const QString& name : probe.interface()->registeredServiceNames().value()) {
                    if (name.startsWith(u':') && probe.interface()->servicePid(name).value() == uint(clock.processId()))
                        names << name;
                }
                return names;
            };
            QStringList connections;
            EXPECT_TRUE(QTest::qWaitFor([&] { return (connections = clockConnections()).size() >= 2; }, 10000))
                << connections.size() << " connection(s)";
            for (const QString& name : connections) {
                QDBusMessage ping = QDBusMessage::createMethodCall(name, QStringLiteral("/"),
                                                                   QStringLiteral("org.freedesktop.DBus.Peer"),
                                                                   QStringLiteral("Ping"));
                const QDBusMessage reply = probe.call(ping, QDBus::Block, 3000);
                EXPECT_NE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply")) << name.toStdString();
            }
            // The clock's start is over: it asks the bus, waiting, whether a tray is there, and a
            // bus gone during such a call is what the forced end is for. Its main thread answers
            // the item's properties only between such calls; twice, so the fallback that follows
            // the first answer has run too.
            const QString owner = probe.interface()->serviceOwner(QLatin1String(SingleInstance::serviceName)).value();
            for (int i = 0; i < 2; ++i) {
                QDBusMessage get = QDBusMessage::createMethodCall(owner, QStringLiteral("/StatusNotifierItem"),
                                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                                  QStringLiteral("Get"));
                get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Id");
                EXPECT_EQ(probe.call(get, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        bus.stop();
        ASSERT_TRUE(clock.waitForFinished(10000)) << "still running without its bus";
        EXPECT_EQ(clock.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(clock.exitCode(), 0) << "ended by force: " << clock.readAllStandardError().toStdString();
    }
}

// The end forced after a lost session bus belongs to the instance: it comes (status 1) while the
// instance lives, and never once it is destroyed.
const testing::ScenarioRegistrar forcedEnd("forced-end-after-a-lost-bus", [] {
    testing::ExtraBus bus;
    if (bus.address.isEmpty()) return 2;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toLocal8Bit());
    QTemporaryDir runtime;
    auto instance = std::make_unique<SingleInstance>(runtime.path() + QStringLiteral("/kestrelwick.lock"));
    instance->setForcedEndDelay(std::chrono::milliseconds(1000));  // far longer than handling the loss takes
    if (instance->acquire() != SingleInstance::Role::Primary) return 3;
    bool lost = false;
    QObject::connect(instance.get(), &SingleInstance::sessionBusLost, [&] { lost = true; });
    // The listening connection is made on a thread of its own: wait for it before the end.
    QDBusConnection probe = QDBusConnection::connectToBus(bus.address, QStringLiteral("probe"));
    const bool listening = QTest::qWaitFor(
        [&] {
            int mine = 0;
            for (const QString& name : probe.interface()->registeredServiceNames().value())
                mine += name.startsWith(u':') && probe.interface()->servicePid(name).value() == uint(::getpid());
            return mine >= 3;  // QtDBus's session connection, the probe and the listener
        },
        10000);
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    if (!listening) return 4;
    bus.stop();
    if (!QTest::qWaitFor([&] { return lost; }, 10000)) return 5;
    if (qEnvironmentVariable("KESTRELWICK_KEEP_INSTANCE") != QStringLiteral("1")) instance.reset();
    QTest::qWait(2500);
    return 0;
});

TEST(InstanceTest, TheForcedEndBelongsToTheInstance) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "instance kept" : "instance destroyed");
        QProcess child;
        testing::startScenario(child, QStringLiteral("forced-end-after-a-lost-bus"),
                               {{QStringLiteral("KESTRELWICK_KEEP_INSTANCE"), keep ? QStringLiteral("1") : QStringLiteral("0")}});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), keep ? 1 : 0);
    }
}

}  // namespace
}  // namespace kestrelwick
