/*
 * Writes the tray tooltip line by line from a zone list and a label map; the store overload only
 * supplies its present state. The menu-bar zone is resolved first, and its identifier is then used
 * to keep it from appearing again in the list.
 */
#include "core/views/tray_tooltip.h"

#include <optional>

#include "core/store/clock_store.h"
#include "core/time/clock_change.h"
#include "core/time/date_format.h"
#include "core/zones/zone_labels.h"

namespace kestrelwick {

namespace {

std::string zoneLine(const TimeZone& zone, Instant now, const StringMap& labels) {
    const auto label = labels.find(zone.identifier());
    // An empty label counts as none, so the city name is used.
    const std::string name = label != labels.end() && !label->second.empty()
                                 ? label->second
                                 : cityName(zone.identifier());
    return name + "  " + formatDate(now, "h:mm a EEE", zone);
}

}  // namespace

std::string trayToolTipText(Instant now, const std::vector<std::string>& zoneIDs,
                            const std::string& menuBarZoneID, const StringMap& labels,
                            const ZoneDatabase& zones) {
    const TimeZone user = zones.current();
    const TimeZone menuBar = zones.zone(menuBarZoneID).value_or(user);
    std::string text = zoneLine(menuBar, now, labels);
    if (const std::optional<std::string> change = clockChangeLine(menuBar, now, user)) {
        text += '\n' + *change;
    }
    // The menu-bar zone is already one of the twelve; its clock-change line is not counted.
    // Unknown identifiers are dropped before counting, so 15 different known zones give 12 zone
    // lines and "and 3 more".
    std::size_t shown = 1, more = 0;
    for (const std::string& id : zoneIDs) {
        if (id == menuBar.identifier()) continue;
        const std::optional<TimeZone> zone = zones.zone(id);
        if (!zone) continue;
        if (shown == trayToolTipZones) {
            ++more;
            continue;
        }
        text += '\n' + zoneLine(*zone, now, labels);
        ++shown;
    }
    if (more > 0) text += "\nand " + std::to_string(more) + " more";
    return text;
}

std::string trayToolTipText(const ClockStore& store) {
    return trayToolTipText(store.now(), store.zoneIDs(), store.menuBarZoneID(), store.labels(),
                           store.zones());
}

}  // namespace kestrelwick
