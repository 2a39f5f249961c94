/*
 * Checks formatDate against fixed instants, so the expected texts can be worked out by hand. Each
 * test builds FixedZone objects with their own identifiers, wraps them in a TimeZone and compares
 * the text or the size of the formatter cache. That cache outlives a single test, so its size is
 * compared with the size at the start and not with a fixed number.
 */
#include "timecalc/date_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "support/fakes.h"

namespace kestrelwick {
namespace {

using testing::FixedZone;

// 1709596800 is midnight UTC on March 5 2024, and 1709650020 is 53220 seconds later, which is
// 14:47.
TEST(FormatDate, PatternsInEnglishWithA12HourClock) {
    FixedZone utc("Test/UTC", 0, "UTC");
    struct Case {
        double seconds;
        const char* pattern;
        const char* want;
    } cases[] = {
        {1709650020, "EEE h:mm a", "Tue 2:47 PM"},
        {1709650020, "h:mm a", "2:47 PM"},
        {1709650020, "EEE, MMM d", "Tue, Mar 5"},
        {1709650020, "EEE, MMM d 'at' h:mm a", "Tue, Mar 5 at 2:47 PM"},
        {1709596800 + 300, "h:mm a", "12:05 AM"},      // just after midnight
        {1709596800, "h:mm a", "12:00 AM"},            // midnight
        {1709596800 + 43200, "h:mm a", "12:00 PM"},    // noon
        {1709596800 + 43199.9, "h:mm a", "11:59 AM"},  // seconds are cut, not rounded
        {-1, "EEE, MMM d h:mm a", "Wed, Dec 31 11:59 PM"},
        {951782400, "EEE, MMM d", "Tue, Feb 29"},  // 2000-02-29
        {1709650020, "'it''s' yyyy-MM-dd HH:mm:ss", "it's 2024-03-05 14:47:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDate(Instant{c.seconds}, c.pattern, TimeZone(utc)), c.want) << c.pattern;
    }
}

TEST(FormatDate, UsesTheZonesOffsetAtTheInstant) {
    FixedZone zone("Test/Shifting", -5 * 3600, "EST");
    // The change applies from its own second on: one second before, 14:46:59 UTC less five hours
    // is 9:46, then 14:47 less four is 10:47.
    zone.changesAt(1709650020, -4 * 3600, "EDT");
    EXPECT_EQ(formatDate(Instant{1709650019}, "h:mm a", TimeZone(zone)), "9:46 AM");
    EXPECT_EQ(formatDate(Instant{1709650020}, "h:mm a", TimeZone(zone)), "10:47 AM");
}

TEST(FormatDate, OneFormatterPerPatternAndIdentifier) {
    FixedZone a("Cache/A", 0, ""), b("Cache/B", 3600, ""), aAgain("Cache/A", 0, "");
    const std::size_t before = formatterCacheSize();
    formatDate(Instant{0}, "h:mm a", TimeZone(a));
    formatDate(Instant{0}, "h:mm a", TimeZone(b));
    EXPECT_EQ(formatterCacheSize(), before + 2);
    // A second zone object with the same identifier has to reuse the formatter, and so does
    // another instant.
    formatDate(Instant{0}, "h:mm a", TimeZone(aAgain));
    formatDate(Instant{60}, "h:mm a", TimeZone(a));
    EXPECT_EQ(formatterCacheSize(), before + 2);
    formatDate(Instant{0}, "EEE, MMM d", TimeZone(a));
    EXPECT_EQ(formatterCacheSize(), before + 3);
}

TEST(FormatDate, IgnoresTheUsersLocale) {
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    setenv("LC_TIME", "ja_JP.UTF-8", 1);
    // An empty name takes the locale from the environment, where LC_ALL outranks LC_TIME and LANG.
    std::setlocale(LC_ALL, "");
    FixedZone zone("Locale/Test", 0, "");
    EXPECT_EQ(formatDate(Instant{1709650020}, "EEE, MMM d 'at' h:mm a", TimeZone(zone)),
              "Tue, Mar 5 at 2:47 PM");
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace kestrelwick
