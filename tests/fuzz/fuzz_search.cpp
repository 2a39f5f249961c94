// Any bytes as the add field's text: no crash, at most six results, none a duplicate or already
// listed, each a zone the database knows; submitting adds only such a zone.
#include <set>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "core/store/clock_store.h"
#include "core/views/search_actions.h"
#include "core/zones/zone_search.h"
#include "fuzz/fuzz_support.h"

using namespace kestrelwick;
using namespace kestrelwick::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    static QtTextService text;
    static QtZoneDatabase zones(text, {.currentZoneID = [] { return std::string("Europe/Berlin"); }});
    const std::string query(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> listed = {"America/New_York", "Europe/London"};

    const auto results = searchZones(query, listed, zones, text);
    check(results.size() <= 6, "at most six");
    std::set<std::string> seen(listed.begin(), listed.end());
    for (const auto& id : results) {
        check(seen.insert(id).second, "no duplicate, nothing listed");
        check(zones.zone(id).has_value(), "a known zone");
    }

    testing::StoreFixture fx;
    fx.settings.values["zoneIDs"] = listed;
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, fx.settings, zones});
    std::string field = query;
    submitSearch(field, store, text);
    if (results.empty()) {
        check(field == query && store.zoneIDs() == listed, "nothing happens without results");
    } else {
        check(field.empty() && store.zoneIDs().back() == results.front(), "the first result is added");
    }
    return 0;
}
