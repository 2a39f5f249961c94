// A client that floods the real program with Properties.GetAll calls and never reads its
// replies: the program's memory during and after the flood, and whether it still answers.
//   measure_flood PROGRAM [SECONDS] [CALLS_PER_SECOND]
// Starts a session bus of its own and the program on it, with a home of its own.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dbus/dbus.h>

#include <cstdio>

#include "desktop/extra_bus.h"
#include "proc_usage.h"

using namespace kestrelwick;

// Uses two connections to the private bus: a Qt one that times an ordinary property read, and a
// raw libdbus one that only sends. The program must own its bus name before either can address it;
// then come a baseline, the flood, a reading at its end, and readings after the flooding
// connection has closed. The figures are printed and not judged: exit code 1 means only that the
// set-up failed, and 2 that the program argument was missing.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure_flood PROGRAM [SECONDS] [CALLS_PER_SECOND]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, and 0 seconds skips the flood loop altogether.
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 10000;
    testing::ExtraBus bus;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Keeps the program from finding the login session's sockets through this variable; it should
    // meet only the bus started above.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess clock;
    clock.setProcessEnvironment(env);
    clock.start(QString::fromLocal8Bit(argv[1]), {});
    if (!clock.waitForStarted(20000)) return 1;
    QDBusConnection probe = QDBusConnection::connectToBus(bus.address, QStringLiteral("probe"));
    if (!QTest::qWaitFor([&] { return probe.interface()->isServiceRegistered(QStringLiteral("org.kestrelwick.Kestrelwick")).value(); }, 20000))
        return 1;
    // The unique name behind the well-known one, so the probe and the flood both address this very
    // connection.
    const QString service = probe.interface()->serviceOwner(QStringLiteral("org.kestrelwick.Kestrelwick")).value();
    const QByteArray destination = service.toUtf8();
    // Milliseconds for one blocking property read, or -1. An error reply gives -1 too, not only a
    // timeout.
    auto answers = [&] {
        QElapsedTimer timer;
        timer.start();
        QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("XAyatanaLabel");
        const QDBusMessage reply = probe.call(get, QDBus::Block, 30000);
        return reply.type() == QDBusMessage::ReplyMessage ? timer.elapsed() : -1;
    };
    QTest::qWait(2000);
    const auto rss = [&] { return bench::memoryOf(clock.processId()).rssKb / 1024.0; };
    const auto busRss = [&] { return bench::memoryOf(bus.pid).rssKb / 1024.0; };
    std::printf("before: RSS %.1f MB, label answered in %lld ms\n", rss(), static_cast<long long>(answers()));

    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other users of libdbus in this process, and has to
    // be closed explicitly before its last reference goes. Nothing here dispatches it or takes
    // messages off it.
    DBusConnection* flooder = dbus_connection_open_private(bus.address.toUtf8().constData(), &error);
    if (!flooder || !dbus_bus_register(flooder, &error)) return 1;
    QElapsedTimer timer;
    timer.start();
    long sent = 0;
    double peak = 0;
    for (int second = 1; second <= seconds; ++second) {
        while (timer.elapsed() < second * 1000) {
            // The total owed by now, not a batch per pass, so a late pass catches up. At 10000
            // calls a second, 250 ms in, 2500 are due; if 2450 were sent, this pass sends 50.
            const long due = rate * timer.elapsed() / 1000;
            for (; sent < due; ++sent) {
                DBusMessage* call = dbus_message_new_method_call(destination.constData(), "/StatusNotifierItem",
                                                                 "org.freedesktop.DBus.Properties", "GetAll");
                // libdbus takes a string argument by the address of its pointer, hence a variable
                // and not a literal in the call below.
                const char* interface = "org.kde.StatusNotifierItem";
                dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
                // The null only declines the serial number. The message is not marked as needing
                // no reply, so the program still has to answer each call. Sending takes a
                // reference of its own, so ours is dropped next.
                dbus_connection_send(flooder, call, nullptr);
                dbus_message_unref(call);
            }
            // Blocks until the outgoing queue is written, so a bus that reads slowly holds the
            // flood back and the real rate can fall below the one asked for.
            dbus_connection_flush(flooder);
            QTest::qWait(5);
        }
        // Sampled once a second, so a shorter spike between samples does not show in the peak.
        peak = std::max(peak, rss());
        if (second % 5 == 0)
            std::printf("flood %2d s: %ld calls sent, RSS %.1f MB (the bus: %.1f MB)\n", second, sent, rss(), busRss());
    }
    std::printf("flood over: peak RSS %.1f MB\n", peak);
    const qint64 during = answers();
    std::printf("label answered %lld ms after the flood's end (-1: not within 30 s), RSS %.1f MB\n",
                static_cast<long long>(during), rss());
    // The later waits count from this disconnect, which is when the bus sees the flooder leave.
    dbus_connection_close(flooder);
    dbus_connection_unref(flooder);
    for (int wait : {5, 10, 20}) {
        // The list holds times since the disconnect, so each wait is only the step from the last
        // one: 5 s, then 5 more to reach 10, then 10 more to reach 20. Time spent in answers()
        // comes on top.
        QTest::qWait(wait == 5 ? 5000 : (wait == 10 ? 5000 : 10000));
        std::printf("%d s after the flooder left: RSS %.1f MB (the bus: %.1f MB), label answered in %lld ms\n", wait,
                    rss(), busRss(), static_cast<long long>(answers()));
    }
    if (qEnvironmentVariableIsSet("MEASURE_FLOOD_PAUSE")) {  // time to look at the program from outside
        std::printf("program pid %lld\n", static_cast<long long>(clock.processId()));
        // Flushed before the pause, or the pid could sit in the buffer until the end when output
        // goes to a pipe.
        std::fflush(stdout);
        QTest::qWait(qEnvironmentVariableIntValue("MEASURE_FLOOD_PAUSE") * 1000);
        std::printf("after the pause: RSS %.1f MB\n", rss());
    }
    clock.terminate();
    clock.waitForFinished(10000);
    return 0;
}
