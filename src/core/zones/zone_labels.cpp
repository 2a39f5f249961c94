/*
 * Derives display names from zone identifiers by splitting them at slashes, and picks between a
 * zone's abbreviation and its city for the short label.
 */
#include "core/zones/zone_labels.h"

namespace kestrelwick {
namespace {

// The first and last non-empty "/"-separated components; both empty when there is none.
struct Components {
    std::string_view first;
    std::string_view last;
};

// Empty pieces are skipped, and a single piece such as "UTC" is both first and last. The views
// point into the identifier, so it must outlive the result; the callers here copy them into
// strings.
Components components(std::string_view identifier) {
    Components result;
    std::size_t pos = 0;
    while (pos <= identifier.size()) {
        std::size_t slash = identifier.find('/', pos);
        if (slash == std::string_view::npos) slash = identifier.size();
        if (slash > pos) {
            const std::string_view piece = identifier.substr(pos, slash - pos);
            if (result.first.empty()) result.first = piece;
            result.last = piece;
        }
        pos = slash + 1;
    }
    return result;
}

}  // namespace

std::string cityName(std::string_view identifier) {
    const Components parts = components(identifier);
    // An identifier with no piece, such as "/", is returned as it stands.
    if (parts.last.empty()) return std::string(identifier);
    std::string city(parts.last);
    for (char& c : city) {
        if (c == '_') c = ' ';
    }
    return city;
}

std::string regionName(std::string_view identifier) {
    return std::string(components(identifier).first);
}

bool isNamedAbbreviation(std::string_view abbreviation) {
    // Plain "GMT" is refused along with forms like "GMT+9", so such a zone is labelled by its
    // city.
    return !abbreviation.empty() && !abbreviation.starts_with("GMT");
}

std::string zoneLabel(const TimeZone& zone, Instant t) {
    const ZoneOffset offset = zone.offsetAt(t);
    if (isNamedAbbreviation(offset.abbreviation)) return std::string(offset.abbreviation);
    return cityName(zone.identifier());
}

}  // namespace kestrelwick
