/*
 * Checks QtZoneDatabase and the zones it hands out against fixed tables and against QTimeZone. The
 * lookup tests settle which identifiers count, the tables pin abbreviations and offsets at chosen
 * instants, and the sweep then compares texts, offsets, day numbers and work status for each known
 * zone. The fixture supplies the current zone through a callback that reads a string, so a test
 * can change the zone under a living database.
 */
#include "platform/qt_time_zones.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include "platform/qt_text_service.h"
#include "timecalc/date_format.h"
#include "timecalc/zone_comparison.h"
#include "zones/zone_labels.h"

namespace kestrelwick {
namespace {

class QtZonesTest : public ::testing::Test {
protected:
    // Members are built in declared order. The database takes text and a callback that reads
    // currentID, so both stand before it and are destroyed after it.
    QtTextService text;
    std::string currentID = "Asia/Kolkata";
    QtZoneDatabase zones{text, {.currentZoneID = [this] { return currentID; }}};
};

TEST_F(QtZonesTest, LookupIsExact) {
    // Near misses: wrong case, stray spaces, an abbreviation, an offset name, and strings that
    // work as paths but not as identifiers. "Asia/../Asia/Tokyo" would reach a real zone file if
    // joined to a directory, and zone.tab is a file beside the zones that is not one.
    for (const char* bad : {"", "PST", "asia/tokyo", "Asia/Tokyo ", " Asia/Tokyo", "UTC+05:30",
                            "../../etc/passwd", "Asia/../Asia/Tokyo", "/Asia/Tokyo", "Asia//Tokyo",
                            "zone.tab", "Nowhere/Special"}) {
        EXPECT_FALSE(zones.zone(bad)) << bad;
    }
    // Aliases keep the name they were asked for: US/Pacific is not turned into
    // America/Los_Angeles. A plus sign alone does not disqualify a name, as Etc/GMT+5 shows.
    for (const char* good : {"Asia/Tokyo", "America/Argentina/Buenos_Aires", "UTC", "Etc/UTC",
                             "US/Pacific", "Etc/GMT+5"}) {
        auto zone = zones.zone(good);
        ASSERT_TRUE(zone) << good;
        EXPECT_EQ(zone->identifier(), good);
    }
}

TEST_F(QtZonesTest, KnownIdentifiersAreRealZonesWithoutSyntheticOnes) {
    const auto& known = zones.knownZones();
    // A lower bound, because the exact number varies with the installed zone data.
    EXPECT_GT(known.size(), 400u);
    for (const auto& zone : known) {
        // Qt can list plain offsets such as UTC+05:30 among its zone identifiers; they must not
        // appear here.
        EXPECT_FALSE(zone.identifier.starts_with("UTC+") || zone.identifier.starts_with("UTC-"))
            << zone.identifier;
        EXPECT_TRUE(zones.zone(zone.identifier)) << zone.identifier;
    }
    auto newYork = std::find_if(known.begin(), known.end(),
                                [](const KnownZone& z) { return z.identifier == "America/New_York"; });
    ASSERT_NE(newYork, known.end());
    // Search keys are folded to lower case with underscores turned into spaces, so typed text can
    // match them.
    EXPECT_EQ(newYork->searchKey, "america/new york");
}

TEST_F(QtZonesTest, CurrentZoneIsReadAtEveryUse) {
    EXPECT_EQ(zones.current().identifier(), "Asia/Kolkata");
    currentID = "Europe/Paris";
    EXPECT_EQ(zones.current().identifier(), "Europe/Paris");
    // An unknown identifier gives UTC, not the last zone that worked.
    currentID = "Not/AZone";
    EXPECT_EQ(zones.current().identifier(), "UTC");
}

TEST_F(QtZonesTest, AbbreviationsAndOffsets) {
    const Instant winter{1705424400};  // 2024-01-16 17:00 UTC
    const Instant summer{1721149200};  // 2024-07-16 17:00 UTC
    // Los Angeles and London appear in both seasons because offset and abbreviation must move
    // together: -28800 with PST, -25200 with PDT. Dubai, Kathmandu and Sao Paulo have numeric
    // abbreviations in the zone data, so the GMT form is expected; Kathmandu's 18000 + 2700
    // seconds read as GMT+5:45.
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
    // The abbreviation here is GMT+4, and the label is expected to be the city instead.
    EXPECT_EQ(zoneLabel(*zones.zone("Asia/Dubai"), winter), "Dubai");
}

TEST(GmtForm, NumericAbbreviations) {
    // Hours lose their leading zero, minutes keep two digits and vanish when zero, so +0505 gives
    // GMT+5:05 and +04 gives GMT+4. Zero of either sign is plain GMT. Text that is not a sign with
    // two or four digits passes through unchanged, "+4" included.
    struct Case {
        const char* tzdb;
        const char* want;
    } cases[] = {{"+04", "GMT+4"}, {"+0545", "GMT+5:45"}, {"-03", "GMT-3"}, {"-0930", "GMT-9:30"},
                 {"+00", "GMT"},   {"-00", "GMT"},        {"+1245", "GMT+12:45"},
                 {"+0505", "GMT+5:05"}, {"PST", "PST"},   {"+4", "+4"},    {"", ""}};
    for (auto c : cases) EXPECT_EQ(gmtFormAbbreviation(QString::fromLatin1(c.tzdb)), c.want) << c.tzdb;
}

// Several of these abbreviations are shared between zones, IST and BST among them, so the table
// fixes which one wins. Matching is case-sensitive, and a city name is not an abbreviation.
TEST_F(QtZonesTest, AbbreviationTable) {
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
    EXPECT_FALSE(zones.zoneForAbbreviation("est"));
    EXPECT_FALSE(zones.zoneForAbbreviation("TOKYO"));
}

TEST(QtZonesWithoutData, EmptyZoneDirectoryGivesOnlyTheFallback) {
    QtTextService text;
    QTemporaryDir empty;
    // Both the directory and the identifier list are replaced with empty ones. The callback still
    // names Europe/Paris, which cannot be found, so current() has to produce UTC without any data.
    QtZoneDatabase zones(text, {.zoneInfoDirectory = empty.path(),
                                .currentZoneID = [] { return std::string("Europe/Paris"); },
                                .knownIdentifiers = [] { return std::vector<std::string>{}; }});
    EXPECT_TRUE(zones.knownZones().empty());
    EXPECT_FALSE(zones.zone("Europe/Paris"));
    EXPECT_EQ(zones.current().identifier(), "UTC");
    EXPECT_EQ(zones.current().secondsFromGMT(Instant{0}), 0);
}

// Every known zone over 2026 and 2027: at noon and midnight UTC of every day, and a minute before
// and after each transition, the engine's texts agree with Qt's own reading of the zone.
TEST_F(QtZonesTest, SweepOfEveryZone) {
    const qint64 start = 1767225600;  // 2026-01-01
    // The end is exclusive: 63072000 seconds, or 730 days, giving 1460 regular instants per zone.
    const qint64 end = 1830297600;    // 2028-01-01
    static const char* weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // With UTC as the user's zone, the difference between the two zones equals the zone's own
    // offset, which is what offsetText(offset) is given below.
    const auto user = *zones.zone("UTC");
    int failures = 0;
    long checked = 0;
    for (const KnownZone& known : zones.knownZones()) {
        const auto zone = zones.zone(known.identifier);
        ASSERT_TRUE(zone);
        const QTimeZone qt(QByteArray::fromStdString(known.identifier));
        std::vector<qint64> instants;
        for (qint64 day = start; day < end; day += 86400) {
            instants.push_back(day);
            instants.push_back(day + 43200);
        }
        for (const auto& t : qt.transitions(QDateTime::fromSecsSinceEpoch(start, Qt::UTC),
                                            QDateTime::fromSecsSinceEpoch(end, Qt::UTC))) {
            // A minute to each side lands on the old and the new offset, where an engine that
            // switches early or late shows up.
            instants.push_back(t.atUtc.toSecsSinceEpoch() - 60);
            instants.push_back(t.atUtc.toSecsSinceEpoch() + 60);
        }
        for (qint64 s : instants) {
            const Instant t{static_cast<double>(s)};
            const QDateTime local = QDateTime::fromSecsSinceEpoch(s, qt);
            const QDate date = local.date();
            const QTime time = local.time();
            // Hour 0 and hour 12 both show as 12; 13 shows as 1.
            const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
            // Built by hand from Qt's local date and time, so it shares no code with formatDate.
            // Qt numbers Monday as 1, hence the -1 into the table.
            const std::string want =
                std::string(weekdays[date.dayOfWeek() - 1]) + ", " + months[date.month() - 1] + " " +
                std::to_string(date.day()) + " at " + std::to_string(hour12) + ":" +
                (time.minute() < 10 ? "0" : "") + std::to_string(time.minute()) +
                (time.hour() < 12 ? " AM" : " PM");
            const std::string got = formatDate(t, "EEE, MMM d 'at' h:mm a", *zone);
            const int offset = qt.offsetFromUtc(QDateTime::fromSecsSinceEpoch(s, Qt::UTC));
            const std::string abbreviation =
                gmtFormAbbreviation(qt.abbreviation(QDateTime::fromSecsSinceEpoch(s, Qt::UTC)));
            // Days are counted on the local calendar: at midnight UTC Los Angeles is still on the
            // day before.
            const std::int64_t wantDay = QDate(1970, 1, 1).daysTo(date);
            const int dow = date.dayOfWeek();
            // The weekend wins over the hour. On weekdays the hour alone decides: 8:59 is early,
            // 9:00 to 16:59 is working time, 17:00 to 20:59 is evening, and the rest is off hours.
            const WorkStatus wantStatus =
                dow >= 6 ? WorkStatus::Weekend
                : time.hour() >= 9 && time.hour() <= 16 ? WorkStatus::WorkingHours
                : (time.hour() >= 7 && time.hour() <= 8) || (time.hour() >= 17 && time.hour() <= 20)
                    ? WorkStatus::EarlyOrEvening
                    : WorkStatus::OffHours;
            const bool ok = got == want && zone->secondsFromGMT(t) == offset &&
                            zone->abbreviation(t) == abbreviation && dayNumber(*zone, t) == wantDay &&
                            workStatus(*zone, t) == wantStatus &&
                            offsetText(*zone, t, user) == offsetText(offset);
            ++checked;
            // Every mismatch is counted, but only the first ten are printed, so a broad failure
            // does not flood the log.
            if (!ok && ++failures <= 10) {
                ADD_FAILURE() << known.identifier << " at " << s << ": " << got << " vs " << want
                              << ", offset " << zone->secondsFromGMT(t) << " vs " << offset << ", "
                              << zone->abbreviation(t) << " vs " << abbreviation;
            }
        }
    }
    EXPECT_EQ(failures, 0);
    // Guards against an empty pass: with no zones the loop would finish with zero failures. The
    // bound is 400 zones times 1460 instants, 584000.
    EXPECT_GT(checked, 400L * 730 * 2);
}

}  // namespace
}  // namespace kestrelwick
