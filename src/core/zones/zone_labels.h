#pragma once

#include <string>
#include <string_view>

#include "ports/instant.h"
#include "ports/time_zone.h"

namespace kestrelwick {

// The readable city part of an identifier: its last component, underscores read as spaces.
std::string cityName(std::string_view identifier);
// The first component of an identifier, or empty.
std::string regionName(std::string_view identifier);
// Whether an abbreviation can stand for its zone: not empty and not a "GMT" offset form.
bool isNamedAbbreviation(std::string_view abbreviation);
// The short label: the abbreviation at the instant, or the city when that is only an offset.
std::string zoneLabel(const TimeZone& zone, Instant t);

}  // namespace kestrelwick
