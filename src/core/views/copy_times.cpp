/*
 * Builds the copied line by first settling the order of the zones, then writing each one's date,
 * time and name for the same instant. The order has at least the user's zone in it, so the line is
 * not empty even for an empty list.
 */
#include "core/views/copy_times.h"

#include "core/time/date_format.h"
#include "core/zones/zone_labels.h"

namespace kestrelwick {

std::vector<TimeZone> copyOrder(const std::vector<std::string>& zoneIDs,
                                const std::string& menuBarZoneID, const ZoneDatabase& zones) {
    // Holds pointers into zoneIDs, which stays unchanged while they are used. Two passes put the
    // menu-bar matches first and keep list order within each group, repeats included.
    std::vector<const std::string*> identifiers;
    for (const auto& id : zoneIDs) {
        if (id == menuBarZoneID) identifiers.push_back(&id);
    }
    for (const auto& id : zoneIDs) {
        if (id != menuBarZoneID) identifiers.push_back(&id);
    }
    std::vector<TimeZone> order;
    for (const std::string* id : identifiers) {
        if (auto zone = zones.zone(*id)) order.push_back(*zone);
    }
    const TimeZone user = zones.current();
    bool userListed = false;
    for (const TimeZone& zone : order) userListed = userListed || zone.identifier() == user.identifier();
    if (!userListed) order.push_back(user);
    return order;
}

std::string copyTimesText(Instant d, const std::vector<std::string>& zoneIDs,
                          const std::string& menuBarZoneID, const ZoneDatabase& zones) {
    std::string text;
    for (const TimeZone& zone : copyOrder(zoneIDs, menuBarZoneID, zones)) {
        if (!text.empty()) text += " / ";
        text += formatDate(d, "EEE, MMM d 'at' h:mm a", zone);
        const ZoneOffset offset = zone.offsetAt(d);
        const std::string city = cityName(zone.identifier());
        // An abbreviation such as "PST" gives "PST (Los Angeles)"; an offset form such as "GMT+9"
        // gives "Tokyo time".
        if (isNamedAbbreviation(offset.abbreviation)) {
            text += ' ';
            text += offset.abbreviation;
            text += " (" + city + ")";
        } else {
            text += ' ' + city + " time";
        }
    }
    return text;
}

}  // namespace kestrelwick
