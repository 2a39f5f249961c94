// The panel offscreen, with the real zone database, in the window it lives in: building and
// showing it, a minute's refresh, and each of those with the painting that follows (the paint
// events Qt sends once the event loop runs, into the offscreen window's backing store, as on a
// screen). The counter "paints" is the number of widgets painted per iteration.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>

#include "adapters/desktop/no_window_system.h"
#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "bench_zones.h"
#include "clock_home.h"
#include "core/store/clock_store.h"
#include "core/time/suitable_time.h"
#include "core/time/time_planner.h"
#include "support/fakes.h"
#include "ui/clock_panel.h"
#include "ui/clock_row.h"
#include "ui/panel_window.h"

using namespace kestrelwick;

namespace {

// Counts the paint events of every widget.
class PaintCounter final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    long paints = 0;
};

PaintCounter& paintCounter() {
    static PaintCounter* counter = [] {
        auto* c = new PaintCounter;
        QCoreApplication::instance()->installEventFilter(c);
        return c;
    }();
    return *counter;
}

// Runs what the event loop has to do now: the refresh the store's signal scheduled, layout,
// and the paint events of what changed.
void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

using bench::text;
using bench::zones;

std::vector<std::string> firstZones(std::size_t count) {
    std::vector<std::string> ids;
    for (const KnownZone& known : zones().knownZones()) {
        if (ids.size() == count) break;
        if (known.identifier.find('/') != std::string::npos) ids.push_back(known.identifier);
    }
    return ids;
}

// As many zones as a hand-edited file can list: those the system lists by region, then the zone
// files' other names (aliases, posix/, right/), up to the 1,243 distinct ones there are here.
std::vector<std::string> handListedZones(std::size_t count) {
    std::vector<std::string> ids = firstZones(count);
    if (ids.size() == count) return ids;
    for (const QString& name : bench::zoneFileNames()) {
        if (ids.size() == count) break;
        const std::string id = name.toStdString();
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

struct PanelSetup {
    explicit PanelSetup(std::size_t zoneCount) {
        fixture.settings.values["zoneIDs"] = handListedZones(zoneCount);
        store = std::make_unique<ClockStore>(ClockEnvironment{fixture.clock, fixture.ticker, fixture.zoneChanges,
                                                              fixture.settings, zones()});
    }
    // As the application does on the first click: the panel made, placed in its window, opened.
    void open() {
        panel = new ClockPanel(*store, PanelServices{text(), clipboard, delay, login, [] {}});
        window = std::make_unique<PanelWindow>(panel, false, windows);
        window->open(QPoint(1800, 12));
        settle();
    }
    testing::StoreFixture fixture;
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;
    NoWindowSystem windows;  // offscreen: as on Wayland
    std::unique_ptr<ClockStore> store;
    ClockPanel* panel = nullptr;
    std::unique_ptr<PanelWindow> window;
};

void reportPaints(benchmark::State& state, long before) {
    state.counters["paints"] = benchmark::Counter(double(paintCounter().paints - before),
                                                  benchmark::Counter::kAvgIterations);
}

// Making the panel for the zones, opening its window and painting it: the program's part of a
// first open, less what only the very first one in a process pays (fonts, styles; the measuring
// script bench/measure-open.sh sees that too).
void FirstOpenWithPaint(benchmark::State& state) {
    PanelSetup setup(static_cast<std::size_t>(state.range(0)));
    const long before = paintCounter().paints;
    for (auto _ : state) {
        setup.open();
        state.PauseTiming();
        setup.window.reset();
        settle();
        state.ResumeTiming();
    }
    reportPaints(state, before);
}

// Closing and opening the panel again, painting included.
void LaterOpenWithPaint(benchmark::State& state) {
    PanelSetup setup(static_cast<std::size_t>(state.range(0)));
    setup.open();
    const long before = paintCounter().paints;
    for (auto _ : state) {
        state.PauseTiming();
        setup.window->hide();
        settle();
        state.ResumeTiming();
        setup.window->open(QPoint(1800, 12));
        settle();
    }
    reportPaints(state, before);
}

// A minute passing with the panel open: the store's tick, the refresh it schedules, and the
// painting of what changed.
void MinuteRefreshWithPaint(benchmark::State& state) {
    PanelSetup setup(static_cast<std::size_t>(state.range(0)));
    setup.open();
    const long before = paintCounter().paints;
    for (auto _ : state) {
        setup.fixture.clock.advance(60);
        setup.store->tick();
        settle();
    }
    reportPaints(state, before);
}

// The refresh alone, called directly, without the painting.
void FullRefresh(benchmark::State& state) {
    PanelSetup setup(static_cast<std::size_t>(state.range(0)));
    setup.open();
    for (auto _ : state) {
        setup.fixture.clock.advance(60);
        setup.store->tick();
        setup.panel->refresh();
    }
}

// One planner step with twenty zones, painting included.
void PlannerStepTwentyZones(benchmark::State& state) {
    PanelSetup setup(20);
    setup.open();
    std::int64_t step = 1;
    const long before = paintCounter().paints;
    for (auto _ : state) {
        setup.panel->setSteps(step);
        settle();
        step = step == 96 ? -24 : step + 1;
    }
    reportPaints(state, before);
}

// Typing a search into the add field key by key and deleting it again, painting included: the
// results, the rows' room and the panel's height follow each key. "pac" finds zones of the
// Pacific, which come last in the database's list, so even 400 listed zones leave results.
void TypeAndDeleteWithPaint(benchmark::State& state) {
    PanelSetup setup(static_cast<std::size_t>(state.range(0)));
    setup.open();
    auto* field = setup.panel->findChild<QLineEdit*>(QStringLiteral("addField"));
    auto key = [field](int code, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &press);
        settle();
    };
    std::size_t results = 0;
    const long before = paintCounter().paints;
    for (auto _ : state) {
        for (const char c : {'p', 'a', 'c'}) key(Qt::Key_A + (c - 'a'), QString(QChar::fromLatin1(c)));
        results = setup.panel->shownResults().size();
        for (int i = 0; i < 3; ++i) key(Qt::Key_Backspace, QString());
    }
    reportPaints(state, before);
    state.counters["results"] = static_cast<double>(results);
}

// Scrolling the rows with the panel open, painting included. Step: a row's height at a time, down
// to the end and back up, as a wheel or the arrow keys move them. Jump: from the top to the end
// and back at once, as the End key or a drag of the scroll bar does, so that every row in view
// is one that was out of view.
QScrollBar* rowsScrollBar(const PanelSetup& setup) {
    return setup.panel->findChild<QScrollArea*>(QStringLiteral("rowsArea"))->verticalScrollBar();
}

void ScrollStepWithPaint(benchmark::State& state) {
    PanelSetup setup(static_cast<std::size_t>(state.range(0)));
    setup.open();
    QScrollBar* bar = rowsScrollBar(setup);
    const int step = setup.panel->zoneRows().front()->height();
    int direction = 1;
    const long before = paintCounter().paints;
    for (auto _ : state) {
        if (bar->value() + direction * step > bar->maximum() || bar->value() + direction * step < 0)
            direction = -direction;
        bar->setValue(bar->value() + direction * step);
        settle();
    }
    reportPaints(state, before);
    state.counters["rows_scroll"] = bar->maximum() > 0 ? 1 : 0;
}

void ScrollJumpWithPaint(benchmark::State& state) {
    PanelSetup setup(static_cast<std::size_t>(state.range(0)));
    setup.open();
    QScrollBar* bar = rowsScrollBar(setup);
    const long before = paintCounter().paints;
    for (auto _ : state) {
        bar->setValue(bar->value() == 0 ? bar->maximum() : 0);
        settle();
    }
    reportPaints(state, before);
    state.counters["rows_scroll"] = bar->maximum() > 0 ? 1 : 0;
}

void scrollingZoneCounts(benchmark::internal::Benchmark* b) {
    for (int zones : {40, 419, 1243}) b->Arg(zones);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(ScrollStepWithPaint)->Apply(scrollingZoneCounts);
BENCHMARK(ScrollJumpWithPaint)->Apply(scrollingZoneCounts);

void zoneCounts(benchmark::internal::Benchmark* b) {
    for (int zones : {1, 10, 40, 100, 200, 419}) b->Arg(zones);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(FirstOpenWithPaint)->Apply(zoneCounts);
BENCHMARK(LaterOpenWithPaint)->Apply(zoneCounts);
BENCHMARK(MinuteRefreshWithPaint)->Apply(zoneCounts);
BENCHMARK(FullRefresh)->Apply(zoneCounts);
BENCHMARK(TypeAndDeleteWithPaint)->Arg(10)->Arg(40)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlannerStepTwentyZones)->Unit(benchmark::kMicrosecond);

// The planner's search for the next time that suits everyone, with 200 zones: none suits all of
// them, so every step of the 48 hours is looked at.
void NextSuitableStepTwoHundredZones(benchmark::State& state) {
    PanelSetup setup(200);
    ClockStore& store = *setup.store;
    const TimePlanner planner([&store] { return store.now(); }, Instant{0});
    for (auto _ : state) {
        benchmark::DoNotOptimize(nextSuitableStep(planner, setup.store->zoneIDs(), zones()));
    }
}
BENCHMARK(NextSuitableStepTwoHundredZones)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform says at every opening that it cannot raise a window; nothing else.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.startsWith(QLatin1String("This plugin does not support"))) previous(type, context, message);
    });
    QApplication app(argc, argv);
    paintCounter();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
