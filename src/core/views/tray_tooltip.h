#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ports/instant.h"
#include "ports/settings_store.h"
#include "ports/time_zone.h"

namespace kestrelwick {

class ClockStore;

// How many zones the tray item's tooltip lists before "and N more".
inline constexpr std::size_t trayToolTipZones = 12;

// The tray item's tooltip, plain text: the menu-bar zone first (the user's zone when its
// identifier names none), with its clock-change line under it when its clocks change within a
// week, then every other listed zone the database knows, one per line, each as its client name
// or else its city, two spaces, its time and weekday ("Tokyo  3:29 PM Tue"). After twelve zones,
// "and N more" for the rest.
std::string trayToolTipText(Instant now, const std::vector<std::string>& zoneIDs,
                            const std::string& menuBarZoneID, const StringMap& labels,
                            const ZoneDatabase& zones);

// The same for the store's present state.
std::string trayToolTipText(const ClockStore& store);

}  // namespace kestrelwick
