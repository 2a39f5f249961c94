/*
 * Builds small TZif images in memory and checks what readZoneFile makes of them over a span of
 * time: the changes with their offsets and abbreviations, and the closing rule. A table row fills
 * a Tzif, its bytes() writes the image, and that goes straight to the reader, so no installed zone
 * data takes part. A row with nullopt for its changes expects the reader to give no value at all.
 */
#include "adapters/tzdata/tzif_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kestrelwick {
namespace {

struct Type {
    int offset;
    std::string name;
};

struct Change {
    qint64 at;
    // Index into Tzif::types, written unchecked, so a row can name a type that isn't there.
    int type;
};

// A TZif file of our own making: version 1 ('\0') has only the 32-bit block; later versions a
// 32-bit block of the changes that fit, then the 64-bit block of all and the closing rule. Each
// block carries standard/wall and UT/local indicators, as zic writes them.
struct Tzif {
    char version = '2';
    std::vector<Type> types;
    std::vector<Change> changes;
    int leapSeconds = 0;
    std::string rule;

    QByteArray bytes() const {
        QByteArray out;
        const auto be = [&](std::uint64_t value, int size) {
            // High byte first. A negative value keeps its two's complement low bytes: -100 in four
            // bytes is FF FF FF 9C.
            for (int k = size - 1; k >= 0; --k) out.append(static_cast<char>(value >> (8 * k)));
        };
        const auto block = [&](int timeSize) {
            std::vector<Change> written;
            for (const Change& c : changes) {
                // 2524608000 is above 2147483647 and would wrap to a negative time in four bytes,
                // so the 32-bit block leaves it out.
                if (timeSize == 8 || (c.at >= std::numeric_limits<std::int32_t>::min() &&
                                      c.at <= std::numeric_limits<std::int32_t>::max())) {
                    written.push_back(c);
                }
            }
            std::string chars;
            std::vector<std::size_t> nameAt;
            for (const Type& t : types) {
                // Where the name starts among the NUL-ended names: AAA, BBB and CCC start at 0, 4
                // and 8.
                nameAt.push_back(chars.size());
                chars += t.name + '\0';
            }
            const auto typeCount = static_cast<std::uint32_t>(types.size());
            out.append("TZif", 4);
            out.append(version);
            out.append(QByteArray(15, '\0'));
            // The format fixes this order: UT/local, standard/wall, leap seconds, changes, types,
            // name bytes. The counts must agree with what is written below, or a reader loses its
            // place.
            for (std::size_t count :
                 {std::size_t{typeCount}, std::size_t{typeCount}, std::size_t(leapSeconds),
                  written.size(), std::size_t{typeCount}, chars.size()}) {
                be(count, 4);
            }
            // All times come before all type indexes, hence two loops over the same changes.
            for (const Change& c : written) be(static_cast<std::uint64_t>(c.at), timeSize);
            for (const Change& c : written) out.append(static_cast<char>(c.type));
            for (std::size_t k = 0; k < types.size(); ++k) {
                be(static_cast<std::uint32_t>(types[k].offset), 4);
                out.append('\0');
                out.append(static_cast<char>(nameAt[k]));
            }
            out.append(chars.data(), static_cast<qsizetype>(chars.size()));
            for (int k = 0; k < leapSeconds; ++k) {
                be(78796800, timeSize);
                be(1, 4);
            }
            out.append(QByteArray(2 * typeCount, '\0'));
        };
        block(4);
        if (version != '\0') {
            block(8);
            out.append('\n');
            out.append(rule.data(), static_cast<qsizetype>(rule.size()));
            out.append('\n');
        }
        return out;
    }
};

using Changes = std::vector<std::tuple<qint64, int, std::string>>;

// In the first row the changes at -100 and 0 leave type 2 in force at 0, so the list opens with
// 10800 CCC; the one at 2000 lies past the end, 1500.
TEST(TzifFile, ReadsTheChangesOfTheSpan) {
    const std::vector<Type> types = {{3600, "AAA"}, {7200, "BBB"}, {10800, "CCC"}};
    const qint64 in2050 = 2524608000;  // beyond the 32-bit block's reach
    const struct {
        const char* what;
        Tzif file;
        qint64 from, until;
        std::optional<Changes> changes;
        std::string rule;
    } cases[] = {
        {"version 1; changes up to the start fold into the state there, none from the end",
         {'\0', types, {{-100, 1}, {0, 2}, {1000, 0}, {2000, 1}}},
         0,
         1500,
         Changes{{0, 10800, "CCC"}, {1000, 3600, "AAA"}},
         ""},
        {"version 2: the 64-bit block and the rule after it",
         {'2', types, {{1000, 1}, {in2050, 2}}, 0, "CCC-3"},
         0,
         4102444800,
         Changes{{0, 3600, "AAA"}, {1000, 7200, "BBB"}, {in2050, 10800, "CCC"}},
         "CCC-3"},
        {"version 3, no change: the first type from the start",
         {'3', types, {}, 0, ""},
         0,
         1500,
         Changes{{0, 3600, "AAA"}},
         ""},
        {"leap seconds", {'2', types, {{1000, 1}}, 1, "CCC-3"}, 0, 1500, std::nullopt, ""},
        {"a change to a type the file lacks", {'2', types, {{1000, 3}}}, 0, 1500, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ZoneFile> file = readZoneFile(c.file.bytes(), c.from, c.until);
        ASSERT_EQ(file.has_value(), c.changes.has_value());
        // Both are empty here, as the assertion above has shown, so the refusal was expected.
        if (!file) continue;
        Changes got;
        for (const FileChange& f : file->changes) {
            got.emplace_back(f.atUtc, f.offset, f.abbreviation.toStdString());
        }
        EXPECT_EQ(got, *c.changes);
        EXPECT_EQ(file->rule, c.rule);
    }
}

}  // namespace
}  // namespace kestrelwick
