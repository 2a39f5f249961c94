// A panel over the system's real zone files, with a fake clock, ticker and settings: for the
// behaviours that depend on real zones' clock changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "core/time/civil_time.h"
#include "support/fakes.h"
#include "ui/clock_panel.h"

namespace kestrelwick::testing {

// Seconds since 1970 of a UTC date and time.
inline double utc(int year, int month, int day, int hour, int minute = 0) {
    return static_cast<double>(daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60);
}

class RealZonesPanel {
protected:
    // A panel (not shown) listing `ids`, at `now`; the user's zone is `currentID`.
    ClockPanel& makePanel(std::vector<std::string> ids, double now) {
        clock.set(now);
        settings.values["zoneIDs"] = std::move(ids);
        store = std::make_unique<ClockStore>(ClockEnvironment{clock, ticker, zoneChanges, settings, zones});
        panel = std::make_unique<ClockPanel>(*store, PanelServices{text, clipboard, delay, login, [] {}});
        return *panel;
    }

    QtTextService text;
    std::string currentID = "America/Los_Angeles";
    QtZoneDatabase zones{text, {.currentZoneID = [this] { return currentID; }}};
    FakeClock clock;
    FakeTicker ticker;
    FakeZoneChanges zoneChanges;
    MemorySettings settings;
    FakeClipboard clipboard;
    FakeDelay delay;
    FakeLoginItem login;
    std::unique_ptr<ClockStore> store;
    std::unique_ptr<ClockPanel> panel;
};

}  // namespace kestrelwick::testing
