/*
 * Checks the names derived from a zone identifier and the short label chosen for a zone at an
 * instant. The names come from the identifier's text alone; the label also needs the abbreviation
 * in force, and falls back to the city name.
 */
#include "core/zones/zone_labels.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace kestrelwick {
namespace {

// The city is the last non-empty part between slashes, with underscores turned into spaces; the
// region is the first such part, left as written. With no non-empty part, as in "/", the city is
// the whole identifier and the region is empty.
TEST(ZoneNames, CityAndRegion) {
    struct Case {
        const char* identifier;
        const char* city;
        const char* region;
    } cases[] = {
        {"America/Los_Angeles", "Los Angeles", "America"},
        {"America/Argentina/Buenos_Aires", "Buenos Aires", "America"},
        {"Europe//Paris", "Paris", "Europe"},
        {"Etc/GMT+5", "GMT+5", "Etc"},
        {"UTC", "UTC", "UTC"},
        {"/", "/", ""},
        {"", "", ""},
        {"//Port-au_Prince/", "Port-au Prince", "Port-au_Prince"},
        {"America/Port-au-Prince", "Port-au-Prince", "America"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cityName(c.identifier), c.city) << c.identifier;
        EXPECT_EQ(regionName(c.identifier), c.region) << c.identifier;
    }
}

// An empty abbreviation or one that begins with "GMT" gives way to the city. The test is on the
// prefix and respects case, so "XGMT" and "Gmt+1" stay as they are.
TEST(ZoneLabel, AbbreviationOrCity) {
    struct Case {
        const char* abbreviation;
        const char* label;
    } cases[] = {
        {"PST", "PST"},         {"GMT", "Los Angeles"},  {"GMT+5:30", "Los Angeles"},
        {"", "Los Angeles"},    {"XGMT", "XGMT"},        {"gmt", "gmt"},
        {"Gmt+1", "Gmt+1"},
    };
    for (const auto& c : cases) {
        testing::FixedZone zone("America/Los_Angeles", 0, c.abbreviation);
        EXPECT_EQ(zoneLabel(TimeZone(zone), Instant{0}), c.label) << c.abbreviation;
    }
}

TEST(ZoneLabel, FollowsTheAbbreviationAcrossAChange) {
    testing::FixedZone zone("Europe/London", 0, "GMT");
    zone.changesAt(1000, 3600, "BST");
    EXPECT_EQ(zoneLabel(TimeZone(zone), Instant{999}), "London");
    EXPECT_EQ(zoneLabel(TimeZone(zone), Instant{1000}), "BST");
}

}  // namespace
}  // namespace kestrelwick
