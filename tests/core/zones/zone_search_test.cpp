/*
 * Checks zone search from the typed text to the list in the store, on the real zone database and
 * text service. searchZones turns a query into at most six identifiers that are not yet listed;
 * submitSearch and chooseSearchResult then add a zone to the store and clear the field. The text
 * operations that matching relies on, such as case folding and counting characters, are checked at
 * the end.
 */
#include "core/views/search_actions.h"
#include "core/zones/zone_search.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "core/store/clock_store.h"
#include "support/fakes.h"

namespace kestrelwick {
namespace {

using Strings = std::vector<std::string>;

class ZoneSearchTest : public ::testing::Test {
protected:
    // Declared before zones, which is constructed from it; members are initialised in this order.
    QtTextService text;
    QtZoneDatabase zones{text, {.currentZoneID = [] { return std::string("Europe/Berlin"); }}};

    Strings search(std::string_view query, const Strings& have = {}) {
        return searchZones(query, have, zones, text);
    }
};

// Spaces and tabs around the query are trimmed, but a line break is not: it makes the search find
// nothing.
TEST_F(ZoneSearchTest, BlankAndLineBreaks) {
    EXPECT_TRUE(search("").empty());
    EXPECT_TRUE(search(" \t  ").empty());
    EXPECT_TRUE(search("tokyo\n").empty());
    EXPECT_EQ(search("  tokyo\t"), Strings{"Asia/Tokyo"});
}

// The underscores are replaced in the identifiers, not in the query, so a typed "new_york" matches
// nothing.
TEST_F(ZoneSearchTest, UnderscoresReadAsSpaces) {
    EXPECT_EQ(search("new york"), Strings{"America/New_York"});
    EXPECT_TRUE(search("new_york").empty());
    EXPECT_EQ(search("NEW YORK"), Strings{"America/New_York"});
}

// A Turkish user types the dotted capital I; it folds to i in every locale, Turkish or not.
TEST_F(ZoneSearchTest, DottedCapitalIFindsIstanbulInEveryLocale) {
    const QLocale before;
    const std::string lang = qEnvironmentVariable("LANG").toStdString();
    for (const char* locale : {"tr_TR.UTF-8", "en_US.UTF-8", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        qputenv("LANG", locale);
        std::setlocale(LC_ALL, locale);  // may be missing on the host; Qt's own locale is set below
        QLocale::setDefault(QLocale(QString::fromLatin1(locale).section(u'.', 0, 0)));
        for (const char* query : {"\xc4\xb0stanbul", "\xc4\xb0STANBUL", "istanbul", "ISTANBUL", "\xc4\xb0stanb"}) {
            SCOPED_TRACE(query);
            EXPECT_EQ(search(query), Strings{"Europe/Istanbul"});
        }
    }
    QLocale::setDefault(before);
    std::setlocale(LC_ALL, "C");
    qputenv("LANG", QByteArray::fromStdString(lang));
}

// "est" is both an abbreviation and part of "Budapest". The zone that the abbreviation stands for
// leads, and matches within identifiers follow.
TEST_F(ZoneSearchTest, AbbreviationComesFirstThenIdentifiers) {
    const Strings lower = search("est");
    EXPECT_EQ(lower, search("EST"));
    ASSERT_FALSE(lower.empty());
    EXPECT_EQ(lower.front(), "America/New_York");
    EXPECT_NE(std::find(lower.begin(), lower.end(), "Europe/Budapest"), lower.end());
    EXPECT_LE(lower.size(), 6u);
    // Six characters are never tried as an abbreviation.
    EXPECT_EQ(search("berlin"), Strings{"Europe/Berlin"});
}

// Seven identifiers are collected so that the second search can be checked: with the first one
// listed, the result is the second to the seventh. Listed zones must be skipped before the limit
// of six is applied, or only five would remain.
TEST_F(ZoneSearchTest, FirstSixNotYetListedInOrder) {
    const Strings america = search("america");
    ASSERT_EQ(america.size(), 6u);
    Strings expected;
    for (const auto& known : zones.knownZones()) {
        if (known.identifier.starts_with("America/") && expected.size() < 7) expected.push_back(known.identifier);
    }
    EXPECT_EQ(america, Strings(expected.begin(), expected.begin() + 6));
    EXPECT_EQ(search("america", {expected[0]}), Strings(expected.begin() + 1, expected.end()));
}

TEST_F(ZoneSearchTest, ListedZonesAreNotOffered) {
    EXPECT_EQ(search("PST", {"America/Los_Angeles"}), Strings{});
    EXPECT_TRUE(search("tokyo", {"Asia/Tokyo"}).empty());
}

TEST_F(ZoneSearchTest, OddTextGivesSoundResults) {
    // The queries are bytes that are never valid UTF-8, text with a NUL inside, a sequence cut
    // short, and a letter with a combining accent. The NUL case passes its length, since otherwise
    // the view would end at the NUL.
    for (std::string_view query : {std::string_view("\xff\xfe"), std::string_view("a\0b", 3),
                                   std::string_view("\xe2\x82"), std::string_view("e\xcc\x81")}) {
        const Strings results = search(query);
        EXPECT_LE(results.size(), 6u);
        for (const auto& id : results) EXPECT_TRUE(zones.zone(id)) << id;
    }
    EXPECT_TRUE(search(std::string(100000, 'a')).empty());
}

// The field is cleared only when a zone is added. A search that finds nothing new, or a blank one,
// leaves the list alone, and the typed text stays for the user to correct.
TEST_F(ZoneSearchTest, SubmitAndChoose) {
    testing::StoreFixture fixture;
    ClockStore store({fixture.clock, fixture.ticker, fixture.zoneChanges, fixture.settings, zones});

    std::string field = "tokyo";
    submitSearch(field, store, text);
    EXPECT_EQ(store.zoneIDs(), (Strings{"America/Los_Angeles", "Asia/Tokyo"}));
    EXPECT_EQ(field, "");

    field = "tokyo";  // everything it finds is listed: nothing happens
    submitSearch(field, store, text);
    EXPECT_EQ(field, "tokyo");
    EXPECT_EQ(store.zoneIDs().size(), 2u);

    field = "   ";
    submitSearch(field, store, text);
    EXPECT_EQ(store.zoneIDs().size(), 2u);

    field = "lon";
    // The chosen identifier is what gets added, whatever partial text the field holds.
    chooseSearchResult(field, store, "Europe/London");
    EXPECT_EQ(store.zoneIDs().back(), "Europe/London");
    EXPECT_EQ(field, "");
}

TEST(TextService, Operations) {
    QtTextService text;
    EXPECT_EQ(text.uppercased("tokyo"), "TOKYO");
    // The literal is split because a hex escape takes in every hex digit after it, and the final e
    // would become part of it. One letter becomes two here, so uppercasing can change the length.
    EXPECT_EQ(text.uppercased("stra\xc3\x9f" "e"), "STRASSE");
    EXPECT_EQ(text.characterCount("e\xcc\x81t\xc3\xa9"), 3u);  // combining accent and precomposed
    EXPECT_EQ(text.characterCount(""), 0u);
    EXPECT_EQ(text.caseFolded("S\xc3\xa3o Paulo"), "s\xc3\xa3o paulo");
    // Each invalid byte counts as one character.
    EXPECT_EQ(text.characterCount("\xff\xfe"), 2u);
    EXPECT_EQ(text.characterCount("ab\r\n"), 3u);  // CR LF is one character
    EXPECT_EQ(text.caseFolded("New York"), "new york");
}

}  // namespace
}  // namespace kestrelwick
