#pragma once

#include <string>
#include <vector>

#include "ports/instant.h"
#include "ports/time_zone.h"

namespace kestrelwick {

// The zones of the copied line: the menu-bar zone's entries first, the other listed zones in
// list order, unknown identifiers left out, and the user's zone last unless already there.
std::vector<TimeZone> copyOrder(const std::vector<std::string>& zoneIDs,
                                const std::string& menuBarZoneID, const ZoneDatabase& zones);

// One line giving the instant in every zone of copyOrder, joined by " / ".
std::string copyTimesText(Instant plannedDate, const std::vector<std::string>& zoneIDs,
                          const std::string& menuBarZoneID, const ZoneDatabase& zones);

}  // namespace kestrelwick
