#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text_service.h"
#include "platform/time_zone.h"

namespace kestrelwick {

class ClockStore;

// Up to six identifiers, not yet in zoneIDs, that the typed text finds: the zone of the text as an
// abbreviation first, then every known identifier containing it, ignoring case, with "_" read as
// a space.
std::vector<std::string> searchZones(std::string_view text, const std::vector<std::string>& zoneIDs,
                                     const ZoneDatabase& zones, const TextService& textService);

// The add field's actions. `search` is the field's text.
void submitSearch(std::string& search, ClockStore& store, const TextService& textService);
void chooseSearchResult(std::string& search, ClockStore& store, const std::string& identifier);

}  // namespace kestrelwick
