/*
 * Checks that formatDate turns an instant, a pattern and a zone into English text, whatever the
 * locale of the process. FixedZone supplies offsets chosen by each test, so results do not depend
 * on the machine's zone or tz tables. Formatters are kept in a cache shared by the whole process,
 * which is why tests compare its growth and use zone identifiers of their own. The locale test
 * changes process-wide state through a scoped guard and then checks that everything was put back.
 */
#include "core/time/date_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fakes.h"

namespace kestrelwick {
namespace {

using testing::FixedZone;

TEST(FormatDate, PatternsInEnglishWithA12HourClock) {
    FixedZone utc("Test/UTC", 0, "UTC");
    // 1709596800 is midnight UTC on 2024-03-05, and 1709650020 lies 53220 seconds later, at 14:47.
    // The instant -1 has to borrow from the day before the epoch, giving 11:59 PM on Dec 31.
    // Inside quotes a doubled quote stands for one.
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
    // The new offset holds from the change's own second: one second earlier, 14:46:59 UTC reads
    // 9:46 at -5 hours, and then 14:47 reads 10:47 at -4.
    zone.changesAt(1709650020, -4 * 3600, "EDT");
    EXPECT_EQ(formatDate(Instant{1709650019}, "h:mm a", TimeZone(zone)), "9:46 AM");
    EXPECT_EQ(formatDate(Instant{1709650020}, "h:mm a", TimeZone(zone)), "10:47 AM");
}

TEST(FormatDate, OneFormatterPerPatternAndIdentifier) {
    FixedZone a("Cache/A", 0, ""), b("Cache/B", 3600, ""), aAgain("Cache/A", 0, "");
    // Earlier tests may already have filled the cache, so only the difference from here on means
    // anything.
    const std::size_t before = formatterCacheSize();
    formatDate(Instant{0}, "h:mm a", TimeZone(a));
    formatDate(Instant{0}, "h:mm a", TimeZone(b));
    EXPECT_EQ(formatterCacheSize(), before + 2);
    // A different object with the same identifier reuses the entry, and so does another instant;
    // the key is the pattern with the identifier.
    formatDate(Instant{0}, "h:mm a", TimeZone(aAgain));
    formatDate(Instant{60}, "h:mm a", TimeZone(a));
    EXPECT_EQ(formatterCacheSize(), before + 2);
    formatDate(Instant{0}, "EEE, MMM d", TimeZone(a));
    EXPECT_EQ(formatterCacheSize(), before + 3);
}

// Keeps an unset variable apart from an empty one, and copies the text because a later setenv may
// invalidate the pointer getenv returned.
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Sets environment variables and the C locale for one test and puts back what was there before,
// so the rest of the test binary runs as it started.
class LocaleEnvironment {
public:
    // The current locale's name is copied before anything changes, since later setlocale calls may
    // overwrite the returned buffer. List each name once: a repeat would save the value just set,
    // and the destructor would restore that one last.
    explicit LocaleEnvironment(std::initializer_list<std::pair<const char*, const char*>> values)
        : locale_(std::setlocale(LC_ALL, nullptr)) {
        for (const auto& [name, value] : values) {
            saved_.emplace_back(name, environmentValue(name));
            setenv(name, value, 1);
        }
        // New variables do not affect a running program's C locale until setlocale is called, so
        // this follows the loop.
        std::setlocale(LC_ALL, "");
    }
    ~LocaleEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                // A variable that was unset has to be removed again; an empty value would still
                // count as present.
                unsetenv(name.c_str());
            }
        }
        std::setlocale(LC_ALL, locale_.c_str());
    }

private:
    std::string locale_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(FormatDate, IgnoresTheUsersLocale) {
    const char* names[] = {"LANG", "LC_ALL", "LC_TIME"};
    std::vector<std::optional<std::string>> before;
    for (const char* name : names) before.push_back(environmentValue(name));
    // Held as a string, not a pointer, so that the comparison after the block is with the old name
    // and not with a reused buffer.
    const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
    {
        LocaleEnvironment users(
            {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}, {"LC_TIME", "ja_JP.UTF-8"}});
        // An identifier used nowhere else here makes formatDate build its formatter under the
        // foreign locale instead of finding one cached earlier.
        FixedZone zone("Locale/Test", 0, "");
        EXPECT_EQ(formatDate(Instant{1709650020}, "EEE, MMM d 'at' h:mm a", TimeZone(zone)),
                  "Tue, Mar 5 at 2:47 PM");
    }
    // The guard's destructor has run by now, so this checks the restoring, including variables
    // that were unset.
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(environmentValue(names[i]), before[i]) << names[i];
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), localeBefore);
}

}  // namespace
}  // namespace kestrelwick
