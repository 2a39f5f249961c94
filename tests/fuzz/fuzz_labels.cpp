// Any text as a client name: after setLabel, a save and a fresh load, what was stored comes back
// exactly.
#include <QString>

#include "adapters/settings/json_settings.h"
#include "core/store/clock_store.h"
#include "fuzz/fuzz_support.h"

using namespace kestrelwick;
using namespace kestrelwick::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    const std::string name(reinterpret_cast<const char*>(data), size);
    // Names come from a text field, so they are always valid Unicode.
    if (QString::fromStdString(name).toStdString() != name) return 0;

    const QString dir = scratch();
    testing::StoreFixture fx;
    JsonSettingsStore settings(dir);
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    store.setLabel(name, "Asia/Tokyo");
    store.setLabel(name, "Odd \"id\"\\\n");

    JsonSettingsStore reloaded(dir);
    check(reloaded.stringMap("zoneLabels") == store.labels(), "labels load back exactly");
    return 0;
}
