// Starts the real program with a number of zones beside a StatusNotifierWatcher of its own, opens
// its panel the way a tray host does (Activate over D-Bus) and watches the X display from outside
// for the popup's last paint. Prints one line of key=value figures; bench/measure-open.sh runs it
// for several zone counts and makes the table.
//
//   measure_open PROGRAM --zones N [--later N] [--quiet MS] [--lock FILE] [--no-minutes] [--trace]
//                [--ideal IDEAL_POPUP] [--minimal MINIMAL_QT_WINDOW] [--rounds N] [--duplicates]
//
// Needs a session bus and an X display of its own (the script gives each run both).
//
// With --ideal, later opens are also measured in N paired rounds (default 7) beside a bare Qt
// window with the popup's flags and size shown again by the same Activate call over the bus
// (bench/ideal_popup), the two taking turns
// in alternating order; each round's ratio is the panel's time over the bare window's. With
// --minimal, the first open is also given as a ratio to a minimal Qt program's window appearing
// (launch to its last paint; once before and once after the first open, the mean). More zones
// than the system lists by region are taken from the zone files' own names (aliases, posix/ and
// right/ too), as a hand-edited file may have them; --duplicates lists each one three times.
//
// Phases, each on the real clock:
//   1. launch; 3 s later memory "before" (the panel never opened);
//   2. a minute with the panel never opened (the reference for "hidden");
//   3. holding FILE's lock, so runs beside it do not open at the same time: the first open, the
//      close, memory 2 s later, then the later opens;
//   4. a minute with the panel open, then a minute with it closed again.
// Each minute is also read second by second: "at the change" is the 3 s around the minute change
// less three ordinary seconds (the median second of that minute), i.e. what the change costs.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "clock_home.h"
#include "desktop/fake_watcher.h"
#include "proc_usage.h"
#include "session.h"

using namespace kestrelwick::bench;

namespace {

constexpr int changeWindowMs = 3000;  // around the minute change
constexpr int minuteMs = 60000;

struct MinuteCost {
    Usage whole;           // the 60 s
    double changeCpuMs;    // the 3 s around the minute change less 3 ordinary seconds
    double changeWakeups;  // (an ordinary second: the median of the minute's seconds)
};

qint64 msIntoMinute() { return QDateTime::currentMSecsSinceEpoch() % minuteMs; }

// Waits until `ms` into the current or next wall-clock minute.
void waitForMinuteMark(WindowObserver& observer, qint64 ms) {
    qint64 wait = ms - msIntoMinute();
    if (wait < 0) wait += minuteMs;
    waitFor(observer, static_cast<int>(wait));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return -1;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool traceMinutes = false;  // --trace: each second's CPU time and wake-ups on stderr

MinuteCost measureMinute(WindowObserver& observer, qint64 pid) {
    // Start well away from a minute change, so the change and its 1.5 s either side fall inside.
    const qint64 into = msIntoMinute();
    if (into < 3000 || into > 55000) waitForMinuteMark(observer, 3000);
    const qint64 changeStart = minuteMs - changeWindowMs / 2 - msIntoMinute();  // ms after the start
    const qint64 changeEnd = changeStart + changeWindowMs;
    const std::int64_t start = nowNs();
    const ThreadUsage first = usageOf(pid);
    ThreadUsage beforeChange, afterChange, previous = first;
    std::vector<double> secondCpu, secondWakeups;
    qint64 nextSecond = 1000;
    bool changeStarted = false, changeEnded = false;
    waitUntil(observer,
              [&] {
                  const qint64 elapsed = (nowNs() - start) / 1'000'000;
                  if (!changeStarted && elapsed >= changeStart) {
                      beforeChange = usageOf(pid);
                      changeStarted = true;
                  }
                  if (!changeEnded && elapsed >= changeEnd) {
                      afterChange = usageOf(pid);
                      changeEnded = true;
                  }
                  if (elapsed >= nextSecond) {
                      const ThreadUsage now = usageOf(pid);
                      const Usage u = difference(previous, now);
                      secondCpu.push_back(u.cpuMs);
                      secondWakeups.push_back(double(u.wakeups));
                      if (traceMinutes)
                          std::fprintf(stderr, "%lld s: %.3f ms, %ld wake-ups\n",
                                       static_cast<long long>(nextSecond / 1000), u.cpuMs, u.wakeups);
                      previous = now;
                      nextSecond += 1000;
                  }
                  return elapsed >= minuteMs;
              },
              minuteMs + 5000);

    MinuteCost cost;
    cost.whole = difference(first, usageOf(pid));
    const Usage change = difference(beforeChange, afterChange);
    const double seconds = changeWindowMs / 1000.0;
    cost.changeCpuMs = change.cpuMs - seconds * median(secondCpu);
    cost.changeWakeups = double(change.wakeups) - seconds * median(secondWakeups);
    return cost;
}

void printMinute(const char* name, const MinuteCost& c) {
    std::printf(" %s_cpu_ms=%.2f %s_wakeups=%ld %s_change_cpu_ms=%.2f %s_change_wakeups=%.1f", name, c.whole.cpuMs,
                name, c.whole.wakeups, name, c.changeCpuMs, name, c.changeWakeups);
}

// Keeps the open clear of a minute change, whose refresh would be counted as part of the open.
void avoidMinuteChange(WindowObserver& observer) {
    const qint64 into = msIntoMinute();
    if (into > 57500) waitForMinuteMark(observer, 1500);
    else if (into < 1500) waitForMinuteMark(observer, 1500);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: measure_open PROGRAM --zones N [--later N] [--quiet MS] [--lock FILE] [--no-minutes]\n");
        return 2;
    }
    const QString program = args.takeFirst();
    int zones = 10, later = 5, quietMs = 400, rounds = 7;
    bool minutes = true, duplicates = false;
    QString lockPath, idealProgram, minimalProgram;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--zones")) zones = args.value(++i).toInt();
        else if (args[i] == QStringLiteral("--later")) later = args.value(++i).toInt();
        else if (args[i] == QStringLiteral("--quiet")) quietMs = args.value(++i).toInt();
        else if (args[i] == QStringLiteral("--lock")) lockPath = args.value(++i);
        else if (args[i] == QStringLiteral("--no-minutes")) minutes = false;
        else if (args[i] == QStringLiteral("--trace")) traceMinutes = true;
        else if (args[i] == QStringLiteral("--ideal")) idealProgram = args.value(++i);
        else if (args[i] == QStringLiteral("--minimal")) minimalProgram = args.value(++i);
        else if (args[i] == QStringLiteral("--rounds")) rounds = args.value(++i).toInt();
        else if (args[i] == QStringLiteral("--duplicates")) duplicates = true;
    }

    WindowObserver observer;
    if (!observer.open()) return 1;

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList listed = firstZones(zones);
    if (listed.size() < zones) {
        for (const QString& name : zoneFileNames()) {
            if (listed.size() == zones) break;
            if (!listed.contains(name)) listed.append(name);
        }
    }
    if (duplicates) listed = listed + listed + listed;
    if (listed.size() < (duplicates ? 3 * zones : zones) || !prepareHome(home.path(), listed, env)) {
        std::fprintf(stderr, "cannot list %d zones in a settings file\n", zones);
        return 1;
    }

    kestrelwick::testing::FakeWatcher watcher(QStringLiteral("watcher"));
    if (!watcher.start()) {
        std::fprintf(stderr, "no session bus, or a watcher runs already\n");
        return 1;
    }

    QProcess clock;
    clock.setProcessEnvironment(env);
    clock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const std::int64_t launched = nowNs();
    clock.start(program, {});
    if (!waitUntil(observer, [&] { return !watcher.items.isEmpty(); }, 10000)) {
        std::fprintf(stderr, "the item never registered\n");
        return 1;
    }
    const double launchMs = (nowNs() - launched) / 1e6;
    const qint64 pid = clock.processId();
    const QString item = watcher.senders.first();

    // Activate as a tray host sends it, with a point near the top right, where a panel's tray is.
    auto activateItem = [&](const QString& item) {
        QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << 1800 << 12;
        QDBusConnection::sessionBus().asyncCall(call);
    };
    auto activate = [&] { activateItem(item); };
    auto isMapped = [&](std::size_t from, WindowObserver::Event::Kind kind) {
        const auto& events = observer.events();
        return std::any_of(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(),
                           [kind](const auto& e) { return e.kind == kind; });
    };
    // One open: Activate sent → the popup's last paint; then Activate again closes it.
    struct Open {
        bool ok = false;
        double mappedMs = 0, drawnMs = 0;
        int draws = 0;
    };
    auto openPanel = [&](bool close) {
        avoidMinuteChange(observer);
        const std::size_t from = observer.events().size();
        const std::int64_t sent = nowNs();
        activate();
        const Appearance a = waitForSettledWindow(observer, from, quietMs, 15000);
        Open o{a.mapped && a.drawn, (a.mappedNs - sent) / 1e6, (a.lastDrawnNs - sent) / 1e6, a.draws};
        if (close) {
            const std::size_t closing = observer.events().size();
            activate();
            waitUntil(observer, [&] { return isMapped(closing, WindowObserver::Event::Kind::Unmapped); }, 5000);
        }
        return o;
    };

    waitFor(observer, 3000);
    const Memory before = memoryOf(pid);
    MinuteCost never{};
    if (minutes) never = measureMinute(observer, pid);

    int lock = -1;
    if (!lockPath.isEmpty()) {
        lock = ::open(lockPath.toLocal8Bit().constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock >= 0) flock(lock, LOCK_EX);
    }
    // A minimal Qt program's window appearing: launch to its last paint.
    auto minimalWindow = [&]() -> double {
        QProcess minimal;
        minimal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const std::size_t from = observer.events().size();
        const std::int64_t started = nowNs();
        minimal.start(minimalProgram, {});
        const Appearance a = waitForSettledWindow(observer, from, quietMs, 15000);
        minimal.kill();
        minimal.waitForFinished(3000);
        waitFor(observer, 300);
        return a.mapped && a.drawn ? (a.lastDrawnNs - started) / 1e6 : -1;
    };
    std::vector<double> minimalMs;
    if (!minimalProgram.isEmpty()) minimalMs.push_back(minimalWindow());
    // Threads before and just after the first open: the window made ahead starts none of its own,
    // nor should its first painting (Qt's pool would live on for 30 s).
    auto threadsOf = [](qint64 process) {
        return static_cast<int>(QDir(QStringLiteral("/proc/%1/task").arg(process)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    };
    const int threadsBefore = threadsOf(pid);
    const std::size_t firstFrom = observer.events().size();
    const Open first = openPanel(true);
    const int threadsAfter = threadsOf(pid);
    std::uint32_t popup = 0;
    for (std::size_t i = firstFrom; i < observer.events().size() && !popup; ++i)
        if (observer.events()[i].kind == WindowObserver::Event::Kind::Mapped) popup = observer.events()[i].window;
    if (!minimalProgram.isEmpty()) minimalMs.push_back(minimalWindow());
    waitFor(observer, 2000);
    const Memory after = memoryOf(pid);
    std::vector<double> laterMs, laterMappedMs, laterDraws;
    bool laterOk = true;
    for (int i = 0; i < later; ++i) {
        waitFor(observer, 700);  // past the guard against a click that just closed it
        const Open o = openPanel(true);
        laterOk = laterOk && o.ok;
        laterMs.push_back(o.drawnMs);
        laterMappedMs.push_back(o.mappedMs);
        laterDraws.push_back(o.draws);
    }
    // Paired rounds beside a bare window of the popup's size and flags, in alternating order.
    std::vector<double> ratios, idealMs, pairedMs, idealMappedMs, idealDraws;
    if (!idealProgram.isEmpty() && popup) {
        // The popup's size as it was open (it keeps its window while closed).
        const QSize size = observer.sizeOf(popup);
        QProcess ideal;
        ideal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ideal.start(idealProgram, {QString::number(size.width()), QString::number(size.height())});
        waitUntil(observer, [&] { return ideal.canReadLine(); }, 10000);
        const QString idealItem = QString::fromUtf8(ideal.readLine()).trimmed().section(QLatin1Char(' '), 1);
        auto openIdeal = [&] {
            avoidMinuteChange(observer);
            const std::size_t from = observer.events().size();
            const std::int64_t sent = nowNs();
            activateItem(idealItem);
            const Appearance a = waitForSettledWindow(observer, from, quietMs, 15000);
            const std::size_t closing = observer.events().size();
            activateItem(idealItem);
            waitUntil(observer, [&] { return isMapped(closing, WindowObserver::Event::Kind::Unmapped); }, 5000);
            if (a.mapped) idealMappedMs.push_back((a.mappedNs - sent) / 1e6);
            idealDraws.push_back(a.draws);
            return a.mapped && a.drawn ? (a.lastDrawnNs - sent) / 1e6 : -1.0;
        };
        openIdeal();  // its own first showing is not what is compared
        for (int r = 0; r < rounds; ++r) {
            double panelMs = 0, idealOnce = 0;
            for (int turn = 0; turn < 2; ++turn) {
                waitFor(observer, 700);
                if ((turn == 0) == (r % 2 == 0)) {
                    const Open o = openPanel(true);
                    laterOk = laterOk && o.ok;
                    panelMs = o.drawnMs;
                } else {
                    idealOnce = openIdeal();
                }
            }
            if (idealOnce > 0) {
                ratios.push_back(panelMs / idealOnce);
                idealMs.push_back(idealOnce);
                pairedMs.push_back(panelMs);
            }
        }
        ideal.closeWriteChannel();
        if (!ideal.waitForFinished(3000)) ideal.kill();
    }
    if (lock >= 0) ::close(lock);  // lets the next run open

    MinuteCost open{}, hidden{};
    if (minutes) {
        waitFor(observer, 700);
        openPanel(false);
        open = measureMinute(observer, pid);
        activate();
        waitFor(observer, 1000);
        hidden = measureMinute(observer, pid);
    }

    std::printf("zones=%d ok=%d launch_ms=%.1f first_mapped_ms=%.1f first_open_ms=%.1f first_draws=%d", zones,
                first.ok && laterOk ? 1 : 0, launchMs, first.mappedMs, first.drawnMs, first.draws);
    std::printf(" threads_before=%d threads_after_first_open=%d", threadsBefore, threadsAfter);
    std::printf(" later_open_ms=%.1f later_open_max_ms=%.1f later_mapped_ms=%.2f later_draws=%.0f", median(laterMs),
                laterMs.empty() ? -1.0 : *std::max_element(laterMs.begin(), laterMs.end()), median(laterMappedMs),
                median(laterDraws));
    if (!idealMappedMs.empty())
        std::printf(" ideal_mapped_ms=%.2f ideal_draws=%.0f", median(idealMappedMs), median(idealDraws));
    if (!ratios.empty()) {
        std::printf(" later_ratio=%.3f later_ratio_min=%.3f later_ratio_max=%.3f ideal_open_ms=%.2f paired_open_ms=%.2f",
                    median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), median(idealMs), median(pairedMs));
    }
    if (minimalMs.size() == 2 && minimalMs[0] > 0 && minimalMs[1] > 0) {
        const double reference = (minimalMs[0] + minimalMs[1]) / 2;
        std::printf(" minimal_window_ms=%.1f first_ratio=%.3f", reference, first.drawnMs / reference);
    }
    std::printf(" rss_before_kb=%ld pss_anon_before_kb=%ld rss_after_kb=%ld pss_anon_after_kb=%ld pss_after_kb=%ld",
                before.rssKb, before.pssAnonKb, after.rssKb, after.pssAnonKb, after.pssKb);
    if (minutes) {
        printMinute("never", never);
        printMinute("open", open);
        printMinute("hidden", hidden);
    }
    std::printf("\n");
    std::fflush(stdout);
    clock.terminate();
    clock.waitForFinished(3000);
    return first.ok && laterOk ? 0 : 1;
}
