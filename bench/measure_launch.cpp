// Starts a program and watches the X display from outside until its window is drawn: mapped,
// then no drawing for a quiet spell (the last drawing before it is "drawn"). With --kestrelwick,
// the program is the clock with N zones in a home of its own, beside a StatusNotifierWatcher of
// this program: Activate is sent as soon as its item registers, as a host does on a click, and
// "drawn" is its popup's last paint. Optionally then memory after a settling time and CPU time and
// wake-ups over an idle span. Prints one line of key=value figures.
//
//   measure_launch [--kestrelwick N | --kestrelwick-zones ID,ID,...] [--close] [--quiet MS]
//                  [--settle S] [--idle S] -- PROGRAM [ARGS...]
//
// --close closes the popup again once drawn, so the idle span is the clock with its panel closed.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "clock_home.h"
#include "desktop/fake_watcher.h"
#include "proc_usage.h"
#include "session.h"

using namespace kestrelwick::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList zones;
    bool kestrelwick = false;
    int quietMs = 400, settle = 0, idle = 0;
    bool close = false;
    while (!args.isEmpty() && args.first() != QStringLiteral("--")) {
        const QString option = args.takeFirst();
        if (option == QStringLiteral("--kestrelwick")) {
            kestrelwick = true;
            zones = firstZones(args.isEmpty() ? 10 : args.takeFirst().toInt());
        } else if (option == QStringLiteral("--kestrelwick-zones")) {
            kestrelwick = true;
            zones = args.isEmpty() ? QStringList() : args.takeFirst().split(u',', Qt::SkipEmptyParts);
        }
        else if (option == QStringLiteral("--quiet")) quietMs = args.isEmpty() ? 400 : args.takeFirst().toInt();
        else if (option == QStringLiteral("--settle")) settle = args.isEmpty() ? 0 : args.takeFirst().toInt();
        else if (option == QStringLiteral("--idle")) idle = args.isEmpty() ? 0 : args.takeFirst().toInt();
        else if (option == QStringLiteral("--close")) close = true;
    }
    if (!args.isEmpty()) args.removeFirst();
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: measure_launch [--kestrelwick N | --kestrelwick-zones ID,...] [--close] [--quiet MS] [--settle S] [--idle S] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    const QString program = args.takeFirst();

    WindowObserver observer;
    if (!observer.open()) return 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir home;
    std::unique_ptr<kestrelwick::testing::FakeWatcher> watcher;
    if (kestrelwick) {
        if (!prepareHome(home.path(), zones, env)) return 1;
        watcher = std::make_unique<kestrelwick::testing::FakeWatcher>(QStringLiteral("watcher"));
        if (!watcher->start()) {
            std::fprintf(stderr, "no session bus, or a watcher runs already\n");
            return 1;
        }
    }
    auto activate = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(watcher->senders.first(), QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << 1800 << 12;
        QDBusConnection::sessionBus().asyncCall(call);
    };

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const std::size_t from = observer.events().size();
    const std::int64_t launched = nowNs();
    process.start(program, args);
    double registeredMs = -1;
    if (watcher) {
        if (!waitUntil(observer, [&] { return !watcher->items.isEmpty(); }, 10000)) {
            std::fprintf(stderr, "the item never registered\n");
            return 1;
        }
        registeredMs = (nowNs() - launched) / 1e6;
        activate();
    }
    const Appearance a = waitForSettledWindow(observer, from, quietMs, 30000);
    if (!a.mapped || !a.drawn) {
        std::fprintf(stderr, "no window was drawn\n");
        return 1;
    }
    std::printf("registered_ms=%.1f mapped_ms=%.1f drawn_ms=%.1f draws=%d", registeredMs, (a.mappedNs - launched) / 1e6,
                (a.lastDrawnNs - launched) / 1e6, a.draws);
    const qint64 pid = process.processId();
    if (close && watcher) {
        activate();
        waitFor(observer, 500);
    }
    if (settle > 0) {
        waitFor(observer, settle * 1000);
        const Memory m = memoryOf(pid);
        std::printf(" rss_kb=%ld pss_kb=%ld pss_anon_kb=%ld", m.rssKb, m.pssKb, m.pssAnonKb);
    }
    if (idle > 0) {
        const ThreadUsage before = usageOf(pid);
        waitFor(observer, idle * 1000);
        const Usage u = difference(before, usageOf(pid));
        std::printf(" idle_cpu_ms=%.2f idle_wakeups=%ld idle_switches=%ld", u.cpuMs, u.wakeups, u.switches);
    }
    std::printf("\n");
    std::fflush(stdout);
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return 0;
}
