#include "adapters/tzdata/posix_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrelwick {
namespace {

// What the reader takes as a rule, and the standard time's name it gives. The database asks Qt
// for the zone only after this says yes, so what it turns away never becomes the user's zone.
TEST(PosixRule, GivesTheStandardNameOfAWellFormedRule) {
    const struct {
        const char* rule;
        std::optional<std::string> standard;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET"},
        {"JST-9", "JST"},
        {"EST5EDT", "EST"},                          // daylight time without dates
        {"NZST-12NZDT-13,M9.5.0,M4.1.0/3", "NZST"},  // daylight offset given
        {"<+0330>-3:30", "+0330"},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "-02"},  // a change time before midnight
        {"IST-2IDT,M3.4.4/26,M10.5.0", "IST"},       // and one after the day's end
        {"WART4WARST,J1/0,J365/25", "WART"},
        {"ABC3DEF,0,365", "ABC"},  // zero-based days
        {"XXX-1:30:15", "XXX"},
        {"", std::nullopt},
        {"PST", std::nullopt},  // no offset
        {"AB-1", std::nullopt},
        {"<AB>-1", std::nullopt},
        {"<+03-3", std::nullopt},
        {"CET-25", std::nullopt},
        {"CET-1:60", std::nullopt},
        {"CET-1 ", std::nullopt},
        {"CET-1CEST,M3.5.0", std::nullopt},  // one date of two
        {"CET-1CEST,M13.5.0,M10.5.0", std::nullopt},
        {"CET-1CEST,M3.6.0,M10.5.0", std::nullopt},
        {"CET-1CEST,M3.5.7,M10.5.0", std::nullopt},
        {"CET-1CEST,J366,J1", std::nullopt},
        {"CET-1CEST,M3.5.0/168,M10.5.0", std::nullopt},
        {"Europe/Paris", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(posixRuleStandardName(c.rule), c.standard) << c.rule;
}

}  // namespace
}  // namespace kestrelwick
