#pragma once

// Zone abbreviations: the ones people type, and the form the clock shows them in.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace kestrelwick {

// tzdb writes zones that have no name for their offset as "+04", "+0545", "-03"; these read as
// "GMT+4", "GMT+5:45", "GMT-3" ("GMT" for a zero offset). Other abbreviations pass unchanged.
std::string gmtFormAbbreviation(const QString& abbreviation);

// The identifier of the zone usually meant by an abbreviation people type ("PST", "CET"), given
// exactly in capitals; none for an abbreviation the table lacks.
std::optional<std::string_view> zoneUsuallyMeantBy(std::string_view abbreviation);

}  // namespace kestrelwick
