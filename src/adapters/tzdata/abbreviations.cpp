/*
 * Converts zone abbreviations in two unrelated directions: numeric ones become text to show, and
 * typed ones become a zone identifier through a fixed table. Neither function calls the other, and
 * neither looks at the time zone database, so an identifier from the table still has to be looked
 * up by the caller.
 */
#include "adapters/tzdata/abbreviations.h"

#include <algorithm>
#include <unordered_map>

namespace kestrelwick {

std::string gmtFormAbbreviation(const QString& abbreviation) {
    const qsizetype n = abbreviation.size();
    // The length test comes first, so an empty string is never indexed. Only a sign with two or
    // four digits counts; "+045" passes through unchanged.
    const bool signedDigits = (n == 3 || n == 5) &&
                              (abbreviation[0] == u'+' || abbreviation[0] == u'-') &&
                              std::all_of(abbreviation.begin() + 1, abbreviation.end(),
                                          [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!signedDigits) return abbreviation.toStdString();
    const int hours = abbreviation.mid(1, 2).toInt();
    const int minutes = n == 5 ? abbreviation.mid(3, 2).toInt() : 0;
    // Tested before the sign is added, so "-00" gives "GMT" and not "GMT-0".
    if (hours == 0 && minutes == 0) return "GMT";
    std::string text = "GMT";
    text += abbreviation[0] == u'+' ? '+' : '-';
    text += std::to_string(hours);
    // Minutes are padded by hand because to_string() drops the leading zero: "+0545" gives
    // "GMT+5:45" and "+0305" gives "GMT+3:05".
    if (minutes != 0) text += (minutes < 10 ? ":0" : ":") + std::to_string(minutes);
    return text;
}

// Standard and daylight names lead to the same zone: "EST" and "EDT" both give America/New_York,
// so the answer is a zone with its own changes, not a fixed offset.
std::optional<std::string_view> zoneUsuallyMeantBy(std::string_view abbreviation) {
    // Keys and values view string literals, so a returned view stays valid for the whole run. An
    // abbreviation shared by several regions has one entry here, as "IST" does with Asia/Kolkata.
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"ACDT", "Australia/Adelaide"},  {"ACST", "Australia/Adelaide"},
        {"ADT", "America/Halifax"},      {"AEDT", "Australia/Sydney"},
        {"AEST", "Australia/Sydney"},    {"AKDT", "America/Anchorage"},
        {"AKST", "America/Anchorage"},   {"ART", "America/Argentina/Buenos_Aires"},
        {"AST", "America/Halifax"},      {"AWST", "Australia/Perth"},
        {"BRT", "America/Sao_Paulo"},    {"BST", "Europe/London"},
        {"CAT", "Africa/Harare"},        {"CDT", "America/Chicago"},
        {"CEST", "Europe/Paris"},        {"CET", "Europe/Paris"},
        {"CLT", "America/Santiago"},     {"COT", "America/Bogota"},
        {"CST", "America/Chicago"},      {"EAT", "Africa/Nairobi"},
        {"EDT", "America/New_York"},     {"EEST", "Europe/Athens"},
        {"EET", "Europe/Athens"},        {"EST", "America/New_York"},
        {"GMT", "GMT"},                  {"GST", "Asia/Dubai"},
        {"HKT", "Asia/Hong_Kong"},       {"HST", "Pacific/Honolulu"},
        {"ICT", "Asia/Bangkok"},         {"IDT", "Asia/Jerusalem"},
        {"IRST", "Asia/Tehran"},         {"IST", "Asia/Kolkata"},
        {"JST", "Asia/Tokyo"},           {"KST", "Asia/Seoul"},
        {"MDT", "America/Denver"},       {"MSK", "Europe/Moscow"},
        {"MST", "America/Denver"},       {"NDT", "America/St_Johns"},
        {"NST", "America/St_Johns"},     {"NZDT", "Pacific/Auckland"},
        {"NZST", "Pacific/Auckland"},    {"PDT", "America/Los_Angeles"},
        {"PET", "America/Lima"},         {"PHT", "Asia/Manila"},
        {"PKT", "Asia/Karachi"},         {"PST", "America/Los_Angeles"},
        {"SAST", "Africa/Johannesburg"}, {"SGT", "Asia/Singapore"},
        {"UTC", "UTC"},                  {"WAT", "Africa/Lagos"},
        {"WEST", "Europe/Lisbon"},       {"WET", "Europe/Lisbon"},
        {"WIB", "Asia/Jakarta"},
    };
    const auto it = table.find(abbreviation);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace kestrelwick
