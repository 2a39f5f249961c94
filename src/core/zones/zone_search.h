#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ports/text_service.h"
#include "ports/time_zone.h"

namespace kestrelwick {

// Up to six identifiers, not yet in zoneIDs, that the typed text finds: the zone of the text as an
// abbreviation first, then every known identifier containing it, ignoring case, with "_" read as
// a space.
std::vector<std::string> searchZones(std::string_view text, const std::vector<std::string>& zoneIDs,
                                     const ZoneDatabase& zones, const TextService& textService);

}  // namespace kestrelwick
