// Starts the real program beside a StatusNotifierWatcher of its own and reports, from /proc:
// launch to the item registered, resident memory and anonymous PSS after a settling time, and
// CPU time and context switches summed over all threads during an idle span.
//
//   measure_footprint PROGRAM [--zones N] [--settle S] [--idle S] [--open-panel]
//
// Needs a session bus and a display (bench/measure-desktop.sh provides both).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <unistd.h>

#include <cstdio>

#include "desktop/fake_watcher.h"

namespace {

struct Usage {
    double cpuMs = 0;
    long switches = 0;
};
using ThreadUsage = QMap<QString, Usage>;

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

long fieldKb(const QByteArray& text, const char* key) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Per thread, so a thread that ends between two readings does not count against the others.
ThreadUsage usage(qint64 pid) {
    ThreadUsage threads;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        Usage& u = threads[task];
        // Nanoseconds on the CPU, finer than the clock ticks of /proc/PID/stat.
        const QByteArray schedstat = readFile(base + u'/' + task + QStringLiteral("/schedstat"));
        u.cpuMs += schedstat.split(' ').value(0).toDouble() / 1e6;
        const QByteArray status = readFile(base + u'/' + task + QStringLiteral("/status"));
        u.switches += fieldKb(status, "voluntary_ctxt_switches:") + fieldKb(status, "nonvoluntary_ctxt_switches:");
    }
    return threads;
}

Usage difference(const ThreadUsage& before, const ThreadUsage& after) {
    Usage d;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const Usage start = before.value(it.key());
        d.cpuMs += it.value().cpuMs - start.cpuMs;
        d.switches += it.value().switches - start.switches;
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: measure_footprint PROGRAM [--zones N] [--settle S] [--idle S] [--open-panel]\n");
        return 2;
    }
    const QString program = args.takeFirst();
    int zones = 10, settle = 10, idle = 60;
    bool openPanel = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--zones")) zones = args.value(++i).toInt();
        else if (args[i] == QStringLiteral("--settle")) settle = args.value(++i).toInt();
        else if (args[i] == QStringLiteral("--idle")) idle = args.value(++i).toInt();
        else if (args[i] == QStringLiteral("--open-panel")) openPanel = true;
    }

    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/config/kestrelwick"));
    QJsonArray ids;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
        if (ids.size() == zones) break;
        if (id.contains('/')) ids.append(QString::fromLatin1(id));
    }
    QFile settings(home.path() + QStringLiteral("/config/kestrelwick/settings.json"));
    settings.open(QIODevice::WriteOnly);
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("zoneIDs"), ids}}).toJson());
    settings.close();

    kestrelwick::testing::FakeWatcher watcher(QStringLiteral("watcher"));
    if (!watcher.start()) {
        std::fprintf(stderr, "no session bus, or a watcher runs already\n");
        return 1;
    }

    QProcess clock;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    clock.setProcessEnvironment(env);
    clock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    clock.start(program, {});
    if (!QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 10000)) {
        std::fprintf(stderr, "the item never registered\n");
        return 1;
    }
    const qint64 launchMs = sinceLaunch.elapsed();
    const qint64 pid = clock.processId();

    if (openPanel) {
        QDBusMessage call = QDBusMessage::createMethodCall(watcher.senders.first(), QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << 10 << 10;
        QDBusConnection::sessionBus().asyncCall(call);
    }
    QTest::qWait(settle * 1000);
    const QByteArray rollup = readFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    const long rssKb = fieldKb(readFile(QStringLiteral("/proc/%1/status").arg(pid)), "VmRSS:");
    const long pssKb = fieldKb(rollup, "Pss:");
    const long pssAnonKb = fieldKb(rollup, "Pss_Anon:");

    const ThreadUsage before = usage(pid);
    QTest::qWait(idle * 1000);
    const Usage idleUsage = difference(before, usage(pid));

    std::printf("| zones | panel | launch to registered | RSS | PSS | Pss_Anon | CPU over %d s idle | context switches |\n", idle);
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::printf("| %d | %s | %lld ms | %.1f MB | %.1f MB | %.1f MB | %.1f ms | %ld |\n", zones,
                openPanel ? "open" : "closed", static_cast<long long>(launchMs), rssKb / 1024.0, pssKb / 1024.0,
                pssAnonKb / 1024.0, idleUsage.cpuMs, idleUsage.switches);
    clock.terminate();
    clock.waitForFinished(3000);
    return 0;
}
