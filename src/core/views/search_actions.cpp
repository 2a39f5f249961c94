/*
 * Moves a zone from the search field into the store, then empties the field.
 */
#include "core/views/search_actions.h"

#include "core/store/clock_store.h"
#include "core/zones/zone_search.h"

namespace kestrelwick {

void submitSearch(std::string& search, ClockStore& store, const TextService& textService) {
    const auto results = searchZones(search, store.zoneIDs(), store.zones(), textService);
    // With no match the typed text stays, so the user can correct it.
    if (results.empty()) return;
    store.addZone(results.front());
    search.clear();
}

void chooseSearchResult(std::string& search, ClockStore& store, const std::string& identifier) {
    store.addZone(identifier);
    search.clear();
}

}  // namespace kestrelwick
