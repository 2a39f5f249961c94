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
#include "proc_usage.h"

using namespace kestrelwick::bench;

// Runs in a fixed order: settings file, watcher, launch, registration, optional Activate,
// settling, memory, idle span. The watcher lives in this same process, so the waits must keep the
// event loop running for the registration to arrive; that is why they go through QTest and not a
// plain sleep. The result is a small Markdown table on standard output, with errors on standard
// error.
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
        // The increment steps onto the option's value. value() gives an empty string past the end,
        // so a trailing --zones reads as 0 and does not index outside the list.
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
        // Ids without a slash, such as UTC, are passed over and do not count towards the number
        // asked for.
        if (id.contains('/')) ids.append(QString::fromLatin1(id));
    }
    QFile settings(home.path() + QStringLiteral("/config/kestrelwick/settings.json"));
    settings.open(QIODevice::WriteOnly);
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("zoneIDs"), ids}}).toJson());
    // Closed before the launch, so the buffered text is on disk when the program reads it.
    settings.close();

    // Has to be up before the program starts, since the launch time ends when the item registers
    // with it.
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
    // Only the program's error output is passed through; its standard output is held back, so it
    // cannot mix with the table.
    clock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer sinceLaunch;
    // Started before the process is, so creating it counts as part of the launch. The end is
    // noticed at a poll and may be read slightly late.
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
        // Does not wait for a reply; the panel opens during the settling time below, so a very
        // short --settle could measure it half open.
        QDBusConnection::sessionBus().asyncCall(call);
    }
    QTest::qWait(settle * 1000);
    const Memory memory = memoryOf(pid);
    const long rssKb = memory.rssKb, pssKb = memory.pssKb, pssAnonKb = memory.pssAnonKb;

    const ThreadUsage before = usageOf(pid);
    QTest::qWait(idle * 1000);
    // The difference of two running totals, so start-up and settling are left out and only the
    // idle span is counted.
    const Usage idleUsage = difference(before, usageOf(pid));

    std::printf("| zones | panel | launch to registered | RSS | PSS | Pss_Anon | CPU over %d s idle | context switches |\n", idle);
    std::printf("|---|---|---|---|---|---|---|---|\n");
    // Memory is turned from kB to MB by 1024, so 51200 kB prints as 50.0 MB. CPU time is for the
    // whole span: 120 ms over 60 s is 2 ms a second, or 0.2 % of one core.
    std::printf("| %d | %s | %lld ms | %.1f MB | %.1f MB | %.1f MB | %.1f ms | %ld |\n", zones,
                openPanel ? "open" : "closed", static_cast<long long>(launchMs), rssKb / 1024.0, pssKb / 1024.0,
                pssAnonKb / 1024.0, idleUsage.cpuMs, idleUsage.switches);
    clock.terminate();
    // If the program has not left after 3 s, the QProcess destructor kills it. It is declared
    // after the home directory and so destroyed first, which keeps the directory in place until
    // the program is gone.
    clock.waitForFinished(3000);
    return 0;
}
