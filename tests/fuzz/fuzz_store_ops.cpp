// Random sequences of addZone, removeZone, setLabel and menu-bar changes: after each one the file
// on disk loads back into the same three values.
#include "adapters/settings/json_settings.h"
#include "core/store/clock_store.h"
#include "fuzz/fuzz_support.h"

using namespace kestrelwick;
using namespace kestrelwick::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    static const std::string ids[] = {"America/Los_Angeles", "Asia/Tokyo", "Europe/London", "Gone/Zone", ""};
    static const std::string names[] = {"Acme", "  padded  ", "", "\xc3\xa9t\xc3\xa9", "a\nb"};
    const QString dir = scratch();
    testing::StoreFixture fx;
    JsonSettingsStore settings(dir);
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    // The directory starts empty, so the menu-bar zone may exist only in memory at first. It is
    // compared with the file once an operation should have written it.
    bool menuBarWritten = false;
    // Each operation takes two bytes, at most 64 operations run, and an odd last byte is ignored.
    // Bytes 2 and 11 call setLabel with ids[1], since 11 % 5 is 1, and the empty names[2], since
    // 11 / 5 is 2.
    for (std::size_t i = 0; i + 1 < size && i < 128; i += 2) {
        const std::string& id = ids[data[i + 1] % 5];
        switch (data[i] % 4) {
            case 0: {
                const bool wasEmpty = store.zoneIDs().empty();
                store.addZone(id);
                // Adding to an empty list also writes the menu-bar zone.
                menuBarWritten = menuBarWritten || (wasEmpty && !store.zoneIDs().empty());
                break;
            }
            case 1:
                // Compared before the removal, which can change the menu-bar zone.
                menuBarWritten = menuBarWritten || store.menuBarZoneID() == id;
                store.removeZone(id);
                break;
            case 2: store.setLabel(names[(data[i + 1] / 5) % 5], id); break;
            case 3:
                store.setMenuBarZoneID(id);
                menuBarWritten = true;
                break;
        }
        JsonSettingsStore reloaded(dir);
        const auto loadedIDs = reloaded.stringArray("zoneIDs");
        // A key not yet written loads as no value, so there is nothing to compare.
        if (loadedIDs) check(*loadedIDs == store.zoneIDs(), "zoneIDs on disk");
        if (menuBarWritten) check(reloaded.string("menuBarZoneID") == store.menuBarZoneID(), "menuBarZoneID on disk");
        const auto loadedLabels = reloaded.stringMap("zoneLabels");
        if (loadedLabels) check(*loadedLabels == store.labels(), "labels on disk");
    }
    return 0;
}
