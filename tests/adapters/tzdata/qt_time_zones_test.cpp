/*
 * Checks QtZoneDatabase twice over: against hand-picked zones and instants, and against Qt's own
 * reading of the installed zone data. The fixture hands the database a text service and a callback
 * for the current zone, so the user's TZ setting does not decide that zone. Small tests pin down
 * lookup, naming and the fallback to UTC; the sweeps then compare zones in bulk and report counts.
 * Those counts are tested as well as the mismatches, because a sweep that visited nothing would
 * also find no mismatch.
 */
#include "adapters/tzdata/qt_time_zones.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <iostream>
#include <limits>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/abbreviations.h"
#include "adapters/tzdata/zone_sweep.h"
#include "core/time/date_format.h"
#include "core/time/zone_comparison.h"
#include "core/zones/zone_labels.h"

namespace kestrelwick {
namespace {

class QtZonesTest : public ::testing::Test {
protected:
    QtTextService text;
    // The callback below captures `this` and reads this string when called, so a test can switch
    // the current zone by assigning to it after the database is built.
    std::string currentID = "Asia/Kolkata";
    QtZoneDatabase zones{text, {.currentZoneID = [this] { return currentID; }}};
};

TEST_F(QtZonesTest, LookupIsExact) {
    // Near misses must not be repaired: wrong case, stray spaces, a doubled slash and a path
    // through ".." are turned away even where they would lead to a real file. "zone.tab" lies in
    // the zone directory but is a table, and "UTC+05:30" is an id that Qt itself would accept.
    for (const char* bad : {"", "PST", "asia/tokyo", "Asia/Tokyo ", " Asia/Tokyo", "UTC+05:30",
                            "../../etc/passwd", "Asia/../Asia/Tokyo", "/Asia/Tokyo", "Asia//Tokyo",
                            "zone.tab", "Nowhere/Special"}) {
        EXPECT_FALSE(zones.zone(bad)) << bad;
    }
    // Aliases count as zones and keep the name they were asked for: "US/Pacific" does not come
    // back as "America/Los_Angeles".
    for (const char* good : {"Asia/Tokyo", "America/Argentina/Buenos_Aires", "UTC", "Etc/UTC",
                             "US/Pacific", "Etc/GMT+5"}) {
        auto zone = zones.zone(good);
        ASSERT_TRUE(zone) << good;
        EXPECT_EQ(zone->identifier(), good);
    }
}

TEST_F(QtZonesTest, KnownIdentifiersAreRealZonesWithoutSyntheticOnes) {
    const auto& known = zones.knownZones();
    EXPECT_GT(known.size(), 400u);
    for (const auto& zone : known) {
        // Qt can list fixed-offset ids such as "UTC+05:30" beside the real zones. The sign is part
        // of the prefix tested, so plain "UTC" may stay.
        EXPECT_FALSE(zone.identifier.starts_with("UTC+") || zone.identifier.starts_with("UTC-"))
            << zone.identifier;
        // The list and the lookup have to agree, or a zone offered to the user could not be
        // opened.
        EXPECT_TRUE(zones.zone(zone.identifier)) << zone.identifier;
    }
    auto newYork = std::find_if(known.begin(), known.end(),
                                [](const KnownZone& z) { return z.identifier == "America/New_York"; });
    ASSERT_NE(newYork, known.end());
    // The search key is in lower case with the underscore turned into a space, so typed words can
    // match it.
    EXPECT_EQ(newYork->searchKey, "america/new york");
}

TEST_F(QtZonesTest, CurrentZoneIsReadAtEveryUse) {
    EXPECT_EQ(zones.current().identifier(), "Asia/Kolkata");
    currentID = "Europe/Paris";
    EXPECT_EQ(zones.current().identifier(), "Europe/Paris");
    // An identifier that names no zone falls back to UTC; the Paris zone read just before is not
    // kept.
    currentID = "Not/AZone";
    EXPECT_EQ(zones.current().identifier(), "UTC");
}

TEST_F(QtZonesTest, AbbreviationsAndOffsets) {
    const Instant winter{1705424400};  // 2024-01-16 17:00 UTC
    const Instant summer{1721149200};  // 2024-07-16 17:00 UTC
    // Dubai, Kathmandu and Sao Paulo have only numeric names in the tz database, so they appear in
    // GMT form: "+0545" becomes "GMT+5:45", with an offset of 5 * 3600 + 2700 = 20700 seconds.
    struct Case {
        const char* id;
        Instant at;
        const char* abbreviation;
        int offset;
    } cases[] = {
        {"America/Los_Angeles", winter, "PST", -8 * 3600},
        {"America/Los_Angeles", summer, "PDT", -7 * 3600},
        {"Europe/London", winter, "GMT", 0},
        {"Europe/London", summer, "BST", 3600},
        {"Asia/Dubai", winter, "GMT+4", 4 * 3600},
        {"Asia/Kathmandu", winter, "GMT+5:45", 5 * 3600 + 2700},
        {"America/Sao_Paulo", winter, "GMT-3", -3 * 3600},
        {"Asia/Tokyo", winter, "JST", 9 * 3600},
        {"Asia/Kolkata", winter, "IST", 19800},
    };
    for (const auto& c : cases) {
        auto zone = zones.zone(c.id);
        ASSERT_TRUE(zone) << c.id;
        EXPECT_EQ(zone->abbreviation(c.at), c.abbreviation) << c.id;
        EXPECT_EQ(zone->secondsFromGMT(c.at), c.offset) << c.id;
    }
    // Dubai's abbreviation is only "GMT+4" here, and the label gives the city instead.
    EXPECT_EQ(zoneLabel(*zones.zone("Asia/Dubai"), winter), "Dubai");
}

TEST(GmtForm, NumericAbbreviations) {
    // A sign with two or four digits is rewritten: the hour loses its leading zero, minutes appear
    // only when not zero and keep two digits ("+0505" gives "GMT+5:05"), and a zero offset of
    // either sign is plain "GMT". Other text, such as "PST" or the one-digit "+4", passes through
    // unchanged.
    struct Case {
        const char* tzdb;
        const char* want;
    } cases[] = {{"+04", "GMT+4"}, {"+0545", "GMT+5:45"}, {"-03", "GMT-3"}, {"-0930", "GMT-9:30"},
                 {"+00", "GMT"},   {"-00", "GMT"},        {"+1245", "GMT+12:45"},
                 {"+0505", "GMT+5:05"}, {"PST", "PST"},   {"+4", "+4"},    {"", ""}};
    for (auto c : cases) EXPECT_EQ(gmtFormAbbreviation(QString::fromLatin1(c.tzdb)), c.want) << c.tzdb;
}

TEST_F(QtZonesTest, AbbreviationTable) {
    // Some abbreviations are shared, so the table has to settle on one zone: IST is also Dublin's
    // summer name, yet it gives Asia/Kolkata.
    struct Case {
        const char* abbreviation;
        const char* id;
    } cases[] = {{"EST", "America/New_York"}, {"PST", "America/Los_Angeles"}, {"JST", "Asia/Tokyo"},
                 {"IST", "Asia/Kolkata"},     {"BST", "Europe/London"},       {"UTC", "UTC"},
                 {"CET", "Europe/Paris"},     {"AEST", "Australia/Sydney"}};
    for (auto c : cases) {
        auto zone = zones.zoneForAbbreviation(c.abbreviation);
        ASSERT_TRUE(zone) << c.abbreviation;
        EXPECT_EQ(zone->identifier(), c.id);
    }
    // The match is case-sensitive, and a city's name is no abbreviation.
    EXPECT_FALSE(zones.zoneForAbbreviation("est"));
    EXPECT_FALSE(zones.zoneForAbbreviation("TOKYO"));
}

TEST(QtZonesWithoutData, EmptyZoneDirectoryGivesOnlyTheFallback) {
    QtTextService text;
    QTemporaryDir empty;
    // Both the directory and the identifier list are empty, so the valid name "Europe/Paris"
    // cannot be found and the current zone has to be the built-in UTC.
    QtZoneDatabase zones(text, {.zoneInfoDirectory = empty.path(),
                                .currentZoneID = [] { return std::string("Europe/Paris"); },
                                .knownIdentifiers = [] { return std::vector<std::string>{}; }});
    EXPECT_TRUE(zones.knownZones().empty());
    EXPECT_FALSE(zones.zone("Europe/Paris"));
    EXPECT_EQ(zones.current().identifier(), "UTC");
    EXPECT_EQ(zones.current().secondsFromGMT(Instant{0}), 0);
}

// Every known zone, at the instants of each sweep and around every change, agrees with Qt's own
// reading of the zone instant by instant.
void expectSweepAgrees(const QtZoneDatabase& zones, const std::vector<testing::SweepSpan>& spans,
                       long perZone) {
    const testing::SweepResult result = testing::sweepEveryZone(zones, spans);
    for (const auto& mismatch : result.firstMismatches) ADD_FAILURE() << mismatch;
    EXPECT_EQ(result.mismatches, 0);
    EXPECT_GT(result.zones, 400);
    // The bound is on the total, so `perZone` is an average and a single zone may have fewer
    // instants.
    EXPECT_GT(result.instants, result.zones * perZone);
    std::cout << "swept " << result.zones << " zones, " << result.instants << " instants, "
              << result.mismatches << " mismatches\n";
}

TEST_F(QtZonesTest, SweepOfEveryZone) { expectSweepAgrees(zones, testing::nearYears(), 730 * 2); }

// Past the changes a tz file writes out, offsets follow the file's closing rule (Los Angeles is
// on daylight time in July 2038).
TEST_F(QtZonesTest, SweepOfEveryZoneAfter2037) {
    // This is 2038-07-01 00:00 UTC, past the largest signed 32-bit time. Daylight time makes it
    // 5:00 PM the day before in Los Angeles, where standard time would give 4:00 PM.
    const Instant july2038{2161555200};
    EXPECT_EQ(formatDate(july2038, "h:mm a", *zones.zone("America/Los_Angeles")), "5:00 PM");
    EXPECT_EQ(zones.zone("America/Los_Angeles")->abbreviation(july2038), "PDT");
    EXPECT_EQ(zones.zone("Europe/London")->abbreviation(july2038), "BST");
    // July is winter in Sydney, so the closing rule must give standard time here while the
    // northern zones are on daylight time.
    EXPECT_EQ(zones.zone("Australia/Sydney")->abbreviation(july2038), "AEST");
    expectSweepAgrees(zones, testing::lateYears(), 3 * 178);
}

TEST_F(QtZonesTest, EveryStretchFrom1900) {
    const testing::SweepResult result = testing::sweepEveryStretch(zones);
    for (const auto& mismatch : result.firstMismatches) ADD_FAILURE() << mismatch;
    EXPECT_EQ(result.mismatches, 0);
    // The comparison is strict, so a sweep of no zones fails too: 0 is not greater than 0.
    EXPECT_GT(result.instants, result.zones * 10);
    std::cout << "stretches: " << result.zones << " zones, " << result.instants << " instants, "
              << result.mismatches << " mismatches\n";
}

// Each zone's next change of offset, from the same tables as its offsets: today's years, after the
// changes fat files write out, and across the ends of the table, against Qt's reading.
TEST_F(QtZonesTest, NextOffsetChangesOfEveryZone) {
    // The spans are joined into one list so that a single sweep, with one count of mismatches,
    // covers them.
    std::vector<testing::SweepSpan> spans = testing::nearYears();
    for (const auto& more : {testing::lateYears(), testing::acrossTableEnds()})
        spans.insert(spans.end(), more.begin(), more.end());
    const testing::SweepResult result = testing::sweepOffsetChanges(zones, spans);
    for (const auto& mismatch : result.firstMismatches) ADD_FAILURE() << mismatch;
    EXPECT_EQ(result.mismatches, 0);
    EXPECT_GT(result.instants, result.zones * 1000);
    std::cout << "offset changes: " << result.zones << " zones, " << result.instants
              << " checks, " << result.mismatches << " mismatches\n";
}

// Bounds that are no instants of use give no change and no crash.
TEST_F(QtZonesTest, NextOffsetChangeAtTheEdges) {
    const TimeZone london = *zones.zone("Europe/London");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Instant march2026{1774224000};  // 2026-03-23
    // London's clocks change on 2026-03-29, six days after this instant. An empty range, or one
    // that ends before it starts, must not reach forward to that change.
    EXPECT_FALSE(london.nextOffsetChange(march2026, march2026));
    EXPECT_FALSE(london.nextOffsetChange(march2026, Instant{march2026.seconds - 86400}));
    EXPECT_FALSE(london.nextOffsetChange(Instant{nan}, Instant{nan}));
    EXPECT_FALSE(london.nextOffsetChange(Instant{inf}, Instant{inf}));
    const auto far = london.nextOffsetChange(Instant{-inf}, Instant{inf});
    ASSERT_TRUE(far);  // the first change of London's history, from local mean time
    // The bound is 1900-01-01 00:00 UTC. London left local mean time in the 19th century, so a
    // search that began at 1900 would miss that change.
    EXPECT_LT(far->at.seconds, -2208988800);
    // The start is half a second into 2100, so the search must cope with a fraction and still find
    // a change when the range has no end.
    EXPECT_TRUE(london.nextOffsetChange(Instant{4102444800 + 0.5}, Instant{inf}));
    // UTC has no changes, so even an unbounded search has to finish and return nothing.
    EXPECT_FALSE(zones.zone("UTC")->nextOffsetChange(Instant{-inf}, Instant{inf}));
}

}  // namespace
}  // namespace kestrelwick
