// One full refresh of the panel, offscreen, with the real zone database.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

#include "model/clock_store.h"
#include "platform/qt_text_service.h"
#include "platform/qt_time_zones.h"
#include "support/fakes.h"
#include "ui/clock_panel.h"

using namespace kestrelwick;

namespace {

struct PanelSetup {
    explicit PanelSetup(std::size_t zoneCount) {
        std::vector<std::string> ids;
        for (const KnownZone& known : zones.knownZones()) {
            if (ids.size() == zoneCount) break;
            if (known.identifier.find('/') != std::string::npos) ids.push_back(known.identifier);
        }
        fixture.settings.values["zoneIDs"] = ids;
        store = std::make_unique<ClockStore>(ClockEnvironment{fixture.clock, fixture.ticker, fixture.zoneChanges,
                                                              fixture.settings, zones});
        panel = std::make_unique<ClockPanel>(*store, PanelServices{text, clipboard, delay, login, [] {}});
        panel->show();
        QCoreApplication::processEvents();
    }
    QtTextService text;
    QtZoneDatabase zones{text, {.currentZoneID = [] { return std::string("Europe/Berlin"); }}};
    testing::StoreFixture fixture;
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;
    std::unique_ptr<ClockStore> store;
    std::unique_ptr<ClockPanel> panel;
};

void FullRefresh(benchmark::State& state) {
    PanelSetup setup(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        setup.fixture.clock.advance(60);
        setup.store->tick();
        setup.panel->refresh();
    }
}
BENCHMARK(FullRefresh)->Arg(1)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

void PlannerStepTwentyZones(benchmark::State& state) {
    PanelSetup setup(20);
    std::int64_t step = 1;
    for (auto _ : state) {
        setup.panel->setSteps(step);
        setup.panel->refresh();
        step = step == 96 ? -24 : step + 1;
    }
}
BENCHMARK(PlannerStepTwentyZones)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
