/*
 * Joins the menu-bar zone's label and its local time, resolving the zone through the store's
 * database on each call.
 */
#include "core/views/menu_bar_title.h"

#include "core/store/clock_store.h"
#include "core/time/date_format.h"
#include "core/zones/zone_labels.h"

namespace kestrelwick {

std::string menuBarTitle(const ClockStore& store) {
    const TimeZone zone = store.zones().zone(store.menuBarZoneID()).value_or(store.zones().current());
    return zoneLabel(zone, store.now()) + "  " + formatDate(store.now(), "EEE h:mm a", zone);
}

}  // namespace kestrelwick
