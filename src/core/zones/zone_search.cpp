/*
 * Finds zones for typed text, trying it as an abbreviation and then as part of the known search
 * keys, and stops once six are found.
 */
#include "core/zones/zone_search.h"

#include <unordered_set>

#include "core/base/utf8.h"

namespace kestrelwick {

std::vector<std::string> searchZones(std::string_view text, const std::vector<std::string>& zoneIDs,
                                     const ZoneDatabase& zones, const TextService& textService) {
    constexpr std::size_t maxResults = 6;
    const std::string query = trimSpacesAndTabs(text);
    if (query.empty()) return {};

    // Starts with the listed zones, so they are not offered, and grows with each result to prevent
    // repeats. It holds views, so offered strings must outlive it; the abbreviation's zone is kept
    // outside its block for that.
    std::unordered_set<std::string_view> seen(zoneIDs.begin(), zoneIDs.end());
    std::vector<std::string> results;
    auto offer = [&](const std::string& identifier) {
        if (results.size() < maxResults && seen.insert(identifier).second) results.push_back(identifier);
    };

    std::optional<TimeZone> abbreviated;
    if (textService.characterCount(query) <= 5) {
        abbreviated = zones.zoneForAbbreviation(textService.uppercased(query));
        if (abbreviated) offer(abbreviated->identifier());
    }

    const std::string needle = textService.caseFolded(query);
    for (const KnownZone& known : zones.knownZones()) {
        if (results.size() == maxResults) break;
        if (known.searchKey.find(needle) != std::string::npos) offer(known.identifier);
    }
    return results;
}

}  // namespace kestrelwick
