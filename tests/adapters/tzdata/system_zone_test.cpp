// The user's zone through the database's own reading of the system (nothing injected but where the
// localtime file is): every way TZ and the localtime file can name it.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>
#include <QTimeZone>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/abbreviations.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "core/time/civil_time.h"
#include "core/time/clock_change.h"
#include "core/zones/zone_labels.h"

namespace kestrelwick {
namespace {

const QString zoneInfo = QStringLiteral("/usr/share/zoneinfo");
const Instant january{1768478400};  // 2026-01-15 12:00 UTC
const Instant july{1784116800};     // 2026-07-15 12:00 UTC

// Sets or unsets TZ for one case and puts back what was there.
class TzVariable {
public:
    explicit TzVariable(const std::optional<std::string>& value) {
        if (const char* before = std::getenv("TZ")) before_ = before;
        if (value) {
            setenv("TZ", value->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }
    ~TzVariable() {
        if (before_) {
            setenv("TZ", before_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }

private:
    std::optional<std::string> before_;
};

class SystemZone : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(zoneInfo + QStringLiteral("/Europe/Dublin")))
            GTEST_SKIP() << "no tzdata";
        ASSERT_TRUE(dir.isValid());
    }

    QString path(const char* name) const { return dir.path() + u'/' + QLatin1String(name); }

    // The localtime file the database reads, as the system leaves it.
    QString linkTo(const char* name, const QString& target) const {
        QFile::link(target, path(name));
        return path(name);
    }
    QString copyOf(const char* name, const char* zone) const {
        QFile::copy(zoneInfo + u'/' + QLatin1String(zone), path(name));
        return path(name);
    }

    QTemporaryDir dir;
    QtTextService text;
};

TEST_F(SystemZone, EveryWayTheSystemNamesIt) {
    const QString dublinLink = linkTo("dublin-link", zoneInfo + QStringLiteral("/Europe/Dublin"));
    const QString tokyoRelative =
        linkTo("tokyo-relative",
               QDir(dir.path()).relativeFilePath(zoneInfo + QStringLiteral("/Asia/Tokyo")));
    const QString pacificAlias = linkTo("pacific-alias", zoneInfo + QStringLiteral("/US/Pacific"));
    const QString linkToLink = linkTo("link-to-link", dublinLink);
    const QString newYorkCopy = copyOf("new-york-copy", "America/New_York");
    // A copy that matches no file of the directory (one unused header byte changed): the rule it
    // closes with gives the zone.
    const QString helsinkiChanged = copyOf("helsinki-changed", "Europe/Helsinki");
    {
        QFile f(helsinkiChanged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(10);
        f.write("x", 1);
    }
    const QString missing = path("missing");
    const std::string posixTokyo = (zoneInfo + QStringLiteral("/posix/Asia/Tokyo")).toStdString();
    const bool hasPosixDirectory = QFile::exists(QString::fromStdString(posixTokyo));

    struct Case {
        const char* what;
        std::optional<std::string> tz;
        QString localTime;
        std::string identifier;
        int januaryOffset;
        const char* januaryAbbreviation;
        int julyOffset;
        const char* julyAbbreviation;
    };
    const std::string dublin = "Europe/Dublin";
    const Case cases[] = {
        {"unset, localtime a link", std::nullopt, dublinLink, dublin, 0, "GMT", 3600, "IST"},
        {"unset, relative link", std::nullopt, tokyoRelative, "Asia/Tokyo", 32400, "JST", 32400,
         "JST"},
        {"unset, link to an alias", std::nullopt, pacificAlias, "US/Pacific", -28800, "PST", -25200,
         "PDT"},
        {"unset, link to a link", std::nullopt, linkToLink, dublin, 0, "GMT", 3600, "IST"},
        {"unset, localtime a copy", std::nullopt, newYorkCopy, "America/New_York", -18000, "EST",
         -14400, "EDT"},
        {"unset, a copy of no file", std::nullopt, helsinkiChanged, "EET", 7200, "EET", 10800,
         "EEST"},
        {"unset, no localtime", std::nullopt, missing, "UTC", 0, "UTC", 0, "UTC"},
        {"identifier", "Europe/Dublin", missing, dublin, 0, "GMT", 3600, "IST"},
        {":identifier", ":Europe/Dublin", missing, dublin, 0, "GMT", 3600, "IST"},
        {"path", "/usr/share/zoneinfo/Europe/Dublin", missing, dublin, 0, "GMT", 3600, "IST"},
        {":path", ":/usr/share/zoneinfo/Asia/Tokyo", missing, "Asia/Tokyo", 32400, "JST", 32400,
         "JST"},
        {"path with ..", "/usr/share/zoneinfo/Europe/../Asia/Tokyo", missing, "Asia/Tokyo", 32400,
         "JST", 32400, "JST"},
        {"the localtime path", dublinLink.toStdString(), newYorkCopy, dublin, 0, "GMT", 3600,
         "IST"},
        {":the localtime path", ":" + dublinLink.toStdString(), newYorkCopy, dublin, 0, "GMT", 3600,
         "IST"},
        {"a copied file", newYorkCopy.toStdString(), dublinLink, "America/New_York", -18000, "EST",
         -14400, "EDT"},
        {":", ":", dublinLink, dublin, 0, "GMT", 3600, "IST"},
        {"POSIX rule", "CET-1CEST,M3.5.0,M10.5.0/3", dublinLink, "CET", 3600, "CET", 7200, "CEST"},
        {"POSIX rule, numeric name", "<+0330>-3:30", dublinLink, "GMT+3:30", 12600, "GMT+3:30",
         12600, "GMT+3:30"},
        {"POSIX rule, no daylight time", "JST-9", dublinLink, "JST", 32400, "JST", 32400, "JST"},
        // EST names a fixed zone of the database, which this rule is not.
        {"POSIX rule named like another zone", "EST5EDT,M3.2.0,M11.1.0", dublinLink, "EST5EDT",
         -18000, "EST", -14400, "EDT"},
        {"empty", "", dublinLink, "UTC", 0, "UTC", 0, "UTC"},
        {"garbage", "garbage!", dublinLink, "UTC", 0, "UTC", 0, "UTC"},
        {"a name without an offset", "PST", dublinLink, "UTC", 0, "UTC", 0, "UTC"},
        {"a rule after ':'", ":CET-1CEST,M3.5.0,M10.5.0/3", dublinLink, "UTC", 0, "UTC", 0, "UTC"},
        {"no such zone", "Not/AZone", dublinLink, "UTC", 0, "UTC", 0, "UTC"},
        {"no such file", "/nonexistent/zone", dublinLink, "UTC", 0, "UTC", 0, "UTC"},
        {"outside the zone directory", "../../etc/passwd", dublinLink, "UTC", 0, "UTC", 0, "UTC"},
        {"not a zone file", "/etc/passwd", dublinLink, "UTC", 0, "UTC", 0, "UTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QtZoneDatabase zones(text, {.localTimePath = c.localTime});
        const TzVariable tz(c.tz);
        const TimeZone user = zones.current();
        EXPECT_EQ(user.identifier(), c.identifier);
        EXPECT_EQ(user.secondsFromGMT(january), c.januaryOffset);
        EXPECT_EQ(user.abbreviation(january), c.januaryAbbreviation);
        EXPECT_EQ(user.secondsFromGMT(july), c.julyOffset);
        EXPECT_EQ(user.abbreviation(july), c.julyAbbreviation);
    }
    if (hasPosixDirectory) {
        QtZoneDatabase zones(text, {.localTimePath = missing});
        const TzVariable tz(posixTokyo);
        EXPECT_EQ(zones.current().identifier(), "Asia/Tokyo");
    }
}

// A localtime file that copies no file of the directory keeps its own history: Helsinki had no
// daylight time in 1970, which the rule the file closes with would give it. After the last change
// it writes out, the rule speaks.
TEST_F(SystemZone, ACopyOfNoFileKeepsItsHistory) {
    const TzVariable tz(std::nullopt);
    const QString localTime = copyOf("localtime", "Europe/Helsinki");
    {
        QFile f(localTime);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(10);  // an unused header byte
        f.write("x", 1);
    }
    QtZoneDatabase zones(text, {.localTimePath = localTime});
    const TimeZone user = zones.current();
    const QTimeZone helsinki("Europe/Helsinki");
    EXPECT_EQ(user.identifier(), "EET");
    for (const double t : {15854400.0, 1784116800.0, 2161555200.0, 3709886400.0}) {  // 1970 to 2087
        const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t), Qt::UTC);
        EXPECT_EQ(user.secondsFromGMT(Instant{t}), helsinki.offsetFromUtc(at)) << t;
        EXPECT_EQ(user.abbreviation(Instant{t}), helsinki.abbreviation(at).toStdString()) << t;
    }
    EXPECT_EQ(user.secondsFromGMT(Instant{15854400}), 7200);
}

// Every zone's file, read on its own as a localtime file that copies no file of the directory,
// reads as Qt reads the zone: mid-month over years from 1901 to 2099.
TEST_F(SystemZone, EveryZoneFileReadOnItsOwn) {
    const TzVariable tz(std::nullopt);
    QtZoneDatabase reference(text, {.localTimePath = path("missing")});
    std::vector<qint64> instants;
    for (int year : {1901, 1950, 1980, 2000, 2026, 2037, 2038, 2087, 2099}) {
        for (int month = 1; month <= 12; ++month) {
            instants.push_back(
                QDateTime(QDate(year, month, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
        }
    }
    int files = 0, mismatches = 0;
    for (const KnownZone& known : reference.knownZones()) {
        const QString source = zoneInfo + u'/' + QString::fromStdString(known.identifier);
        QFile in(source);
        if (QFileInfo(source).isSymLink() || !in.open(QIODevice::ReadOnly)) continue;
        QByteArray content = in.readAll();
        if (content.size() < 20) continue;
        content[10] = 'x';  // an unused header byte, so it matches no file of the directory
        const QString localTime = path("localtime");
        QFile out(localTime);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();
        QtZoneDatabase zones(text, {.localTimePath = localTime,
                                    .knownIdentifiers = [] { return std::vector<std::string>{}; }});
        const TimeZone own = zones.current();
        const QTimeZone qt(QByteArray::fromStdString(known.identifier));
        ++files;
        for (qint64 s : instants) {
            const QDateTime at = QDateTime::fromSecsSinceEpoch(s, Qt::UTC);
            const ZoneOffset got = own.offsetAt(Instant{static_cast<double>(s)});
            const std::string want = gmtFormAbbreviation(qt.abbreviation(at));
            if ((got.seconds != qt.offsetFromUtc(at) || got.abbreviation != want) &&
                ++mismatches <= 10) {
                ADD_FAILURE() << known.identifier << " at " << s << ": " << got.seconds << " "
                              << got.abbreviation << " vs " << qt.offsetFromUtc(at) << " " << want;
            }
        }
    }
    EXPECT_GT(files, 300);
    EXPECT_EQ(mismatches, 0);
}

// A damaged localtime file (cut short, or with bytes changed anywhere) gives some zone with a
// sane offset, or UTC, and is never read outside its bytes (the sanitizer build checks).
TEST_F(SystemZone, DamagedLocalTimeFile) {
    const TzVariable tz(std::nullopt);
    QFile in(zoneInfo + QStringLiteral("/Europe/Helsinki"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray original = in.readAll();
    original[10] = 'x';  // matches no file of the directory
    std::vector<QByteArray> damaged;
    for (qsizetype n = 0; n < original.size(); n += 3) damaged.push_back(original.left(n));
    std::uint32_t seed = 12345;
    for (int k = 0; k < 400; ++k) {
        QByteArray bytes = original;
        for (int flips = 0; flips < 1 + k % 3; ++flips) {
            seed = seed * 1664525 + 1013904223;
            bytes[(seed >> 8) % bytes.size()] = static_cast<char>(seed >> 24);
        }
        damaged.push_back(bytes);
    }
    const QString localTime = path("localtime");
    for (const QByteArray& bytes : damaged) {
        QFile::remove(localTime);
        QFile out(localTime);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        QtZoneDatabase zones(text, {.localTimePath = localTime,
                                    .knownIdentifiers = [] { return std::vector<std::string>{}; }});
        const TimeZone own = zones.current();
        EXPECT_FALSE(own.identifier().empty());
        for (const Instant t : {Instant{-2208988800}, january, july, Instant{4102444799}}) {
            EXPECT_LE(std::abs(own.secondsFromGMT(t)), 26 * 3600);
        }
    }
}

// A zone file of our own making (TZif version 2, RFC 8536): changes at the given instants to the
// given offsets, each with its own name, starting at `initial`, and the closing rule.
QByteArray zoneFile(int initial, const std::vector<std::pair<qint64, int>>& changes,
                    const std::string& rule) {
    const auto be = [](QByteArray& out, std::uint64_t value, int bytes) {
        for (int k = bytes - 1; k >= 0; --k) out.append(static_cast<char>(value >> (8 * k)));
    };
    const auto header = [&](QByteArray& out, std::uint32_t times, std::uint32_t types,
                            std::uint32_t chars) {
        out.append("TZif2", 5);
        out.append(QByteArray(15, '\0'));
        for (std::uint32_t count : {0u, 0u, 0u, times, types, chars}) be(out, count, 4);
    };
    QByteArray out;
    header(out, 0, 0, 0);  // no 32-bit data
    const std::uint32_t types = static_cast<std::uint32_t>(changes.size() + 1);
    header(out, static_cast<std::uint32_t>(changes.size()), types, 4 * types);
    for (const auto& change : changes) be(out, static_cast<std::uint64_t>(change.first), 8);
    for (std::uint32_t k = 1; k < types; ++k) out.append(static_cast<char>(k % 256));
    for (std::uint32_t k = 0; k < types; ++k) {
        be(out, static_cast<std::uint32_t>(k == 0 ? initial : changes[k - 1].second), 4);
        out.append('\0');
        out.append(static_cast<char>(4 * k));
    }
    for (std::uint32_t k = 0; k < types; ++k) {
        const char name[4] = {static_cast<char>('A' + k / 676 % 26),
                              static_cast<char>('A' + k / 26 % 26),
                              static_cast<char>('A' + k % 26), '\0'};
        out.append(name, 4);
    }
    out.append('\n');
    out.append(rule.data(), static_cast<qsizetype>(rule.size()));
    out.append('\n');
    return out;
}

Instant at(int year, int month, int day, int hour) {
    return Instant{static_cast<double>(daysFromCivil(year, month, day) * 86400 + hour * 3600)};
}

// The user's zone as a POSIX rule: its changes come from the rule, in any year, and its line
// says changes of any size. Two changes three days apart: the first is told.
TEST_F(SystemZone, ClockChangesOfARuleZone) {
    struct Case {
        const char* rule;
        Instant now;
        std::optional<std::string> want;
    } cases[] = {
        {"<+0330>-3:30<+05>-5,M3.5.0,M10.5.0/3", at(2026, 3, 25, 12),
         "Clocks go forward 1 hr 30 min on Sun, Mar 29"},
        {"<+0330>-3:30<+05>-5,M3.5.0,M10.5.0/3", at(2061, 10, 25, 12),
         "Clocks go back 1 hr 30 min on Sun, Oct 30"},
        {"AAA0BBB,J60,J63", at(2026, 2, 27, 12), "Clocks go forward 1 hr on Sun, Mar 1"},
        {"AAA0BBB,J60,J63", at(2026, 3, 2, 12), "Clocks go back 1 hr on Wed, Mar 4"},
        {"JST-9", at(2026, 3, 25, 12), std::nullopt},
    };
    for (const auto& c : cases) {
        const TzVariable tz{std::string(c.rule)};
        QtZoneDatabase zones(text, {.localTimePath = path("missing")});
        EXPECT_EQ(clockChangeLine(zones.current(), c.now), c.want) << c.rule;
        EXPECT_EQ(clockChangeLine(zones.current(), c.now, zones.current()), c.want) << c.rule;
    }
}

// A localtime file of no zone of the directory: one with no changes at all, and one with
// hundreds, every two days, and no rule after them. Each change is found in turn, the line names
// the first of the week, and after the last change there is none.
TEST_F(SystemZone, ClockChangesOfOwnZoneFiles) {
    const TzVariable tz(std::nullopt);
    const QString localTime = path("localtime");
    const auto install = [&](const QByteArray& content) {
        QFile::remove(localTime);
        QFile out(localTime);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    };
    const auto database = [&] {
        return std::make_unique<QtZoneDatabase>(
            text, QtZoneDatabase::Options{.localTimePath = localTime,
                                          .knownIdentifiers = [] { return std::vector<std::string>{}; }});
    };

    install(zoneFile(3600, {}, ""));
    {
        const auto zones = database();
        const TimeZone own = zones->current();
        EXPECT_EQ(own.secondsFromGMT(at(2026, 3, 25, 12)), 3600);
        EXPECT_FALSE(own.nextOffsetChange(Instant{-1e12}, Instant{1e12}));
        EXPECT_EQ(clockChangeLine(own, at(2026, 3, 25, 12)), std::nullopt);
    }

    std::vector<std::pair<qint64, int>> changes;
    const qint64 first = static_cast<qint64>(at(2026, 1, 1, 12).seconds);
    for (int k = 0; k < 600; ++k) changes.emplace_back(first + k * 2 * 86400, k % 2 ? 0 : 5400);
    install(zoneFile(0, changes, ""));
    const auto zones = database();
    const TimeZone own = zones->current();
    Instant from{static_cast<double>(first - 1)};
    for (int k = 0; k < 600; ++k) {
        const std::optional<OffsetChange> next = own.nextOffsetChange(from, Instant{1e12});
        ASSERT_TRUE(next) << k;
        EXPECT_EQ(next->at.seconds, static_cast<double>(changes[k].first)) << k;
        EXPECT_EQ(next->after, changes[k].second) << k;
        from = next->at;
    }
    EXPECT_FALSE(own.nextOffsetChange(from, Instant{1e12}));
    EXPECT_EQ(clockChangeLine(own, at(2026, 1, 1, 0)), "Clocks go forward 1 hr 30 min on Thu, Jan 1");
    EXPECT_EQ(clockChangeLine(own, at(2026, 1, 2, 0)), "Clocks go back 1 hr 30 min on Sat, Jan 3");
    EXPECT_EQ(clockChangeLine(own, Instant{static_cast<double>(changes.back().first)}), std::nullopt);
}

// A rule zone takes the name of a real zone only for itself: looking that identifier up still
// gives the database's zone, whose history differs (no daylight time in 1970).
TEST_F(SystemZone, RuleZoneLeavesRealIdentifiersAlone) {
    const TzVariable tz(std::string("CET-1CEST,M3.5.0,M10.5.0/3"));
    QtZoneDatabase zones(text, {.localTimePath = path("missing")});
    const Instant july1970{15854400};  // 1970-07-02 12:00 UTC
    EXPECT_EQ(zones.current().identifier(), "CET");
    EXPECT_EQ(zones.current().secondsFromGMT(july1970), 7200);
    ASSERT_TRUE(zones.zone("CET"));
    EXPECT_EQ(zones.zone("CET")->secondsFromGMT(july1970), 3600);
    EXPECT_EQ(cityName(zones.current().identifier()), "CET");
}

// The database reads the system afresh at every use: a localtime link replaced, or a copy
// overwritten with another zone's file.
TEST_F(SystemZone, FollowsTheLocalTimeFileAsItChanges) {
    const TzVariable tz(std::nullopt);
    const QString localTime = path("localtime");
    QtZoneDatabase zones(text, {.localTimePath = localTime});
    QFile::link(zoneInfo + QStringLiteral("/Asia/Tokyo"), localTime);
    EXPECT_EQ(zones.current().identifier(), "Asia/Tokyo");
    QFile::remove(localTime);
    QFile::copy(zoneInfo + QStringLiteral("/Europe/Dublin"), localTime);
    EXPECT_EQ(zones.current().identifier(), "Europe/Dublin");
    QFile::remove(localTime);
    QFile::copy(zoneInfo + QStringLiteral("/America/New_York"), localTime);
    EXPECT_EQ(zones.current().identifier(), "America/New_York");
}

}  // namespace
}  // namespace kestrelwick
