// The zone database on "slim" tz files, as zic writes by default and several distributions ship:
// they write out few changes and leave the rest to each file's closing POSIX rule, so today's
// offsets come from that rule. The files are made from the system's own tzdata source and put in
// place of /usr/share/zoneinfo in a mount namespace of a child process, so the adapter reads them
// exactly as it reads the system's.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <iostream>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "adapters/tzdata/zone_sweep.h"
#include "support/scenario.h"

namespace kestrelwick {
namespace {

constexpr int cannotMount = 77;
const QString systemZoneInfo = QStringLiteral("/usr/share/zoneinfo");

const testing::ScenarioRegistrar slimSweep("slim-sweep", [] {
    const QString slim = qEnvironmentVariable("KESTRELWICK_ZONEINFO");
    if (unshare(CLONE_NEWNS) != 0) return cannotMount;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return cannotMount;
    if (mount(slim.toLocal8Bit().constData(), systemZoneInfo.toLocal8Bit().constData(), nullptr,
              MS_BIND, nullptr) != 0) {
        return cannotMount;
    }
    // What Qt reads from here on is the slim build.
    const QString london = QStringLiteral("/Europe/London");
    if (QFileInfo(systemZoneInfo + london).size() != QFileInfo(slim + london).size()) return 40;

    QtTextService text;
    QtZoneDatabase zones(text, {.currentZoneID = [] { return std::string("UTC"); }});
    const Instant january{1768478400};  // 2026-01-15 12:00 UTC
    struct Case {
        const char* id;
        const char* abbreviation;
        int offset;
    } cases[] = {{"Europe/London", "GMT", 0},
                 {"America/New_York", "EST", -5 * 3600},
                 {"America/Los_Angeles", "PST", -8 * 3600},
                 {"Asia/Tokyo", "JST", 9 * 3600}};
    for (const auto& c : cases) {
        const auto zone = zones.zone(c.id);
        if (!zone || zone->abbreviation(january) != c.abbreviation ||
            zone->secondsFromGMT(january) != c.offset) {
            std::cerr << c.id
                      << " in January 2026: " << (zone ? zone->abbreviation(january) : "no zone")
                      << '\n';
            return 41;
        }
    }
    const QString which = qEnvironmentVariable("KESTRELWICK_SWEEP");
    std::vector<testing::SweepSpan> allSpans = testing::nearYears();
    for (const auto& more : {testing::lateYears(), testing::acrossTableEnds()})
        allSpans.insert(allSpans.end(), more.begin(), more.end());
    const testing::SweepResult result =
        which == QStringLiteral("stretches") ? testing::sweepEveryStretch(zones)
        : which == QStringLiteral("late")    ? testing::sweepEveryZone(zones, testing::lateYears())
        : which == QStringLiteral("changes") ? testing::sweepOffsetChanges(zones, allSpans)
                                             : testing::sweepEveryZone(zones, testing::nearYears());
    for (const auto& mismatch : result.firstMismatches) std::cerr << mismatch << '\n';
    std::cout << "slim files: swept " << result.zones << " zones, " << result.instants
              << " instants, " << result.mismatches << " mismatches" << std::endl;
    return result.mismatches == 0 && result.zones > 400 ? 0 : 1;
});

class SlimTzdata : public ::testing::Test {
protected:
    // Builds slim files from the system's tzdata source; skips where that cannot be done.
    void SetUp() override {
        const QString source = systemZoneInfo + QStringLiteral("/tzdata.zi");
        if (!QFile::exists(source)) GTEST_SKIP() << "no tzdata source at " << source.toStdString();
        QString zic = QStandardPaths::findExecutable(QStringLiteral("zic"));
        if (zic.isEmpty()) {
            zic = QStandardPaths::findExecutable(
                QStringLiteral("zic"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        }
        if (zic.isEmpty()) GTEST_SKIP() << "no zic";
        ASSERT_TRUE(dir_.isValid());
        QProcess compile;
        compile.setProcessChannelMode(QProcess::ForwardedChannels);
        compile.start(zic, {QStringLiteral("-b"), QStringLiteral("slim"), QStringLiteral("-d"),
                            slim(), source});
        ASSERT_TRUE(compile.waitForFinished(60000));
        ASSERT_EQ(compile.exitCode(), 0);
        // The tables Qt takes its list of zones from.
        for (const char* table : {"zone.tab", "zone1970.tab", "iso3166.tab", "tzdata.zi"}) {
            QFile::copy(systemZoneInfo + u'/' + QLatin1String(table),
                        slim() + u'/' + QLatin1String(table));
        }
        // Slim indeed: London's file is a fraction of the system's.
        const QString london = QStringLiteral("/Europe/London");
        ASSERT_LT(QFileInfo(slim() + london).size(), QFileInfo(systemZoneInfo + london).size());
    }

    QString slim() const { return dir_.path() + QStringLiteral("/zoneinfo"); }

    void sweep(const char* which) {
        QProcess child;
        testing::startScenario(child, QStringLiteral("slim-sweep"),
                               {{QStringLiteral("KESTRELWICK_ZONEINFO"), slim()},
                                {QStringLiteral("KESTRELWICK_SWEEP"), QLatin1String(which)}});
        ASSERT_TRUE(child.waitForFinished(300000));
        if (child.exitCode() == cannotMount)
            GTEST_SKIP()
                << "putting files in place of the zone directory needs root and a mount namespace";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }

    QTemporaryDir dir_;
};

// On slim files, most zones' changes today come from the closing rule: New York is on standard
// time in January and London on GMT, which a table that stops at the written changes gets wrong.
TEST_F(SlimTzdata, SweepOfEveryZone) { sweep("near"); }

TEST_F(SlimTzdata, SweepOfEveryZoneAfter2037) { sweep("late"); }

// Where a slim file's last written change and its closing rule disagree (Ojinaga, 2022-10-30),
// the rule gives the time right after the change.
TEST_F(SlimTzdata, EveryStretchFrom1900) { sweep("stretches"); }

// Each zone's next changes of offset, which on slim files today come from the closing rule.
TEST_F(SlimTzdata, NextOffsetChangesOfEveryZone) { sweep("changes"); }

}  // namespace
}  // namespace kestrelwick
