// The settings file under faults: a process killed while saving, a full disk, a directory that
// becomes read-only. The clock keeps working from memory, the file is always a whole value, and
// the next write that can succeed carries everything.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include "adapters/settings/json_settings.h"
#include "core/store/clock_store.h"
#include "support/fakes.h"
#include "support/scenario.h"

namespace kestrelwick {
namespace {

using Strings = std::vector<std::string>;
// Serves as both uid and gid. The read-only test gives its directory to this user and the scenario
// then becomes it, so the two must match or the child's chmod would fail.
constexpr uid_t nobody = 65534;

QString scenarioDir() { return qEnvironmentVariable("KESTRELWICK_DIR"); }

// A missing, malformed or non-object file also gives an empty object, so callers cannot tell these
// cases apart.
QJsonObject readObject(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A value of generation n: n identifiers "Gen/n", then one of n * 100 characters, so a torn file
// shows as a mismatch.
Strings generationIDs(int n) {
    Strings ids(static_cast<std::size_t>(n), "Gen/" + std::to_string(n));
    ids.push_back(std::string(static_cast<std::size_t>(n) * 100, 'x'));
    return ids;
}

// The generation of a whole value, or 0.
int wholeGeneration(const QJsonObject& object) {
    const QJsonArray ids = object.value(QStringLiteral("zoneIDs")).toArray();
    // The long string at the end is not counted: three elements mean generation 2. A missing key
    // gives -1 and a lone element 0, and both are rejected below.
    const int n = static_cast<int>(ids.size()) - 1;
    if (n < 1) return 0;
    for (int i = 0; i < n; ++i) {
        if (ids[i].toString() != QStringLiteral("Gen/%1").arg(n)) return 0;
    }
    // Generation 2 must end in exactly 200 characters, so a list cut short or mixed from two
    // writes does not pass.
    return ids[n].toString() == QString(n * 100, u'x') ? n : 0;
}

const testing::ScenarioRegistrar saveForever("save-forever", [] {
    JsonSettingsStore settings(scenarioDir());
    for (int k = 0;; ++k) {
        // Runs through 1 to 300 and starts again, so successive files differ in length and 0 stays
        // free to mean a broken file.
        const int n = k % 300 + 1;
        settings.set("zoneIDs", generationIDs(n));  // each write is the whole file
        // The marker appears only after the first set has returned, so the parent does not kill a
        // child that is still starting.
        if (k == 0) QFile(scenarioDir() + QStringLiteral("/writing")).open(QIODevice::WriteOnly);
    }
    return 0;
});

TEST(SettingsFaults, KilledWhileSavingLeavesAWholeFile) {
    QTemporaryDir dir;
    {
        JsonSettingsStore settings(dir.path());
        settings.set("zoneIDs", generationIDs(1));
    }
    std::set<int> seen;
    for (int round = 0; round < 25; ++round) {
        QProcess child;
        testing::startScenario(child, QStringLiteral("save-forever"), {{QStringLiteral("KESTRELWICK_DIR"), dir.path()}});
        ASSERT_TRUE(child.waitForStarted());
        const QString writing = dir.path() + QStringLiteral("/writing");
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(writing); }, 30000));
        // Each child creates the marker once. Left in place, it would end the next round's wait at
        // once, before that child had saved anything.
        QFile::remove(writing);
        // A delay of 0 to 99 ms spreads the kills over different moments of a save. SIGKILL cannot
        // be caught, so no destructor or cleanup runs in the child.
        QTest::qWait(QRandomGenerator::global()->bounded(100));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        const QJsonObject object = readObject(dir.path() + QStringLiteral("/settings.json"));
        const int generation = wholeGeneration(object);
        ASSERT_NE(generation, 0) << "round " << round;
        seen.insert(generation);
    }
    EXPECT_GE(seen.size(), 2u);  // the kills did land among the writes, not before them
}

// Writes fail once a file would pass 8 KiB, as on a full disk, until the limit is lifted.
const testing::ScenarioRegistrar diskFull("disk-full", [] {
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit drops. The hard limit stays as it was, so the process may raise the soft
    // one again later without privileges.
    const rlimit small{8192, limit.rlim_max};
    // Each check returns its own code, so the exit code the test reports tells which one failed.
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 10;

    const QString file = scenarioDir() + QStringLiteral("/settings.json");
    testing::StoreFixture fx;
    JsonSettingsStore settings(scenarioDir());
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    store.addZone("Europe/London");  // small: written
    const QJsonObject before = readObject(file);
    // The seeded zone plus London makes two, which shows that saving works under the limit before
    // a save is made to fail.
    if (before.value(QStringLiteral("zoneIDs")).toArray().size() != 2) return 11;

    store.setLabel(std::string(20000, 'n'), "Asia/Tokyo");  // too big for the disk
    if (store.labels().at("Asia/Tokyo").size() != 20000) return 12;  // kept in memory
    if (readObject(file) != before) return 13;                         // old file whole

    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 14;  // space again
    // This changes only the zone list, yet the label that failed to save must reach the file too.
    // A fresh store reads it back from disk.
    store.addZone("Asia/Kolkata");
    JsonSettingsStore reloaded(scenarioDir());
    if (reloaded.stringArray("zoneIDs") != store.zoneIDs()) return 15;
    if (reloaded.stringMap("zoneLabels") != store.labels()) return 16;
    return 0;
});

// The scenario runs in a child because the size limit and the ignored signal apply to a whole
// process.
TEST(SettingsFaults, FullDiskKeepsTheOldFileAndTheNextWriteCarriesEverything) {
    QTemporaryDir dir;
    QFile seed(dir.path() + QStringLiteral("/settings.json"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(R"({"zoneIDs": ["Asia/Tokyo"], "menuBarZoneID": "Asia/Tokyo"})");
    seed.close();
    QProcess child;
    testing::startScenario(child, QStringLiteral("disk-full"), {{QStringLiteral("KESTRELWICK_DIR"), dir.path()}});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

// A real full disk: a 64 KiB tmpfs, mounted in a mount namespace of the child's own so it goes
// away with it, nearly filled by another file.
constexpr int cannotMount = 77;

const testing::ScenarioRegistrar tmpfsFull("tmpfs-full", [] {
    if (unshare(CLONE_NEWNS) != 0) return cannotMount;
    // Where mounts are shared, a new mount would spread back to the parent's namespace despite the
    // unshare. Making the whole tree private first prevents that.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return cannotMount;
    const QByteArray dir = scenarioDir().toLocal8Bit();
    // The mount hides whatever the directory held, so the seed file has to be written after it,
    // here and not in the test.
    if (mount("tmpfs", dir.constData(), "tmpfs", 0, "size=64k") != 0) return cannotMount;

    const QString file = scenarioDir() + QStringLiteral("/settings.json");
    {
        QFile seed(file);
        if (!seed.open(QIODevice::WriteOnly)) return 30;
        seed.write(R"({"zoneIDs": ["Asia/Tokyo"]})");
    }
    const QString fillerPath = scenarioDir() + QStringLiteral("/filler");
    {
        QFile filler(fillerPath);
        if (!filler.open(QIODevice::WriteOnly)) return 31;
        const QByteArray block(4096, 'f');
        // The flush matters because QFile buffers writes, and a full disk may show only when the
        // buffer goes out.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    testing::StoreFixture fx;
    JsonSettingsStore settings(scenarioDir());
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    // An unreadable seed gives an empty array here, while an empty object prints as braces, so the
    // comparison below fails instead of matching two empty readings.
    const QByteArray before = readObject(file).isEmpty() ? QByteArray() : QJsonDocument(readObject(file)).toJson();
    store.setLabel(std::string(20000, 'n'), "Asia/Tokyo");  // no room
    store.addZone("Europe/London");
    if (store.zoneIDs().size() != 2 || store.labels().at("Asia/Tokyo").size() != 20000) return 32;
    if (QJsonDocument(readObject(file)).toJson() != before) return 33;  // the old file, whole
    // The two are settings.json and the filler.
    if (QDir(scenarioDir()).entryList(QDir::Files).size() != 2) return 34;  // no half-written leftovers

    QFile::remove(fillerPath);  // room again
    store.addZone("Asia/Kolkata");
    JsonSettingsStore reloaded(scenarioDir());
    if (reloaded.stringArray("zoneIDs") != store.zoneIDs()) return 35;
    if (reloaded.stringMap("zoneLabels") != store.labels()) return 36;
    return 0;
});

TEST(SettingsFaults, SmallTmpfsFillsUpAndEmpties) {
    QTemporaryDir dir;
    QProcess child;
    testing::startScenario(child, QStringLiteral("tmpfs-full"), {{QStringLiteral("KESTRELWICK_DIR"), dir.path()}});
    ASSERT_TRUE(child.waitForFinished(60000));
    // This comes before the exit code check, which would report the missing privilege as a
    // failure.
    if (child.exitCode() == cannotMount) GTEST_SKIP() << "mounting a tmpfs needs root and a mount namespace";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

// As a user who cannot write through file modes (root gives that up first).
const testing::ScenarioRegistrar readOnly("read-only", [] {
    const QByteArray dir = scenarioDir().toLocal8Bit();
    // Root ignores mode bits, so the chmod below would not stop it. The group goes first, since
    // after setuid the process may no longer change it.
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) return 20;
    const QString file = scenarioDir() + QStringLiteral("/settings.json");
    testing::StoreFixture fx;
    JsonSettingsStore settings(scenarioDir());
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    const QJsonObject before = readObject(file);

    // Without write permission on the directory no file can be created, renamed or removed in it,
    // whatever the mode of settings.json.
    if (chmod(dir.constData(), 0555) != 0) return 21;
    store.addZone("Europe/London");
    store.setMenuBarZoneID("Europe/London");
    if (store.zoneIDs().size() != 2 || store.menuBarZoneID() != "Europe/London") return 22;
    if (readObject(file) != before) return 23;

    if (chmod(dir.constData(), 0755) != 0) return 24;
    // Saving a label must also bring out the zone list and menu-bar zone that changed while the
    // directory was read-only.
    store.setLabel("Acme", "Europe/London");
    JsonSettingsStore reloaded(scenarioDir());
    if (reloaded.stringArray("zoneIDs") != store.zoneIDs()) return 25;
    if (reloaded.string("menuBarZoneID") != "Europe/London") return 26;
    if (reloaded.stringMap("zoneLabels") != store.labels()) return 27;
    return 0;
});

TEST(SettingsFaults, ReadOnlyDirectoryKeepsTheOldFileAndTheNextWriteCarriesEverything) {
    QTemporaryDir dir;
    QFile seed(dir.path() + QStringLiteral("/settings.json"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(R"({"zoneIDs": ["Asia/Tokyo"]})");
    seed.close();
    // The child gives up root, so it must own the directory to change its mode. Without root, both
    // processes run as the same user and nothing needs handing over.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path().toLocal8Bit().constData(), nobody, nobody), 0);
        ASSERT_EQ(chown(seed.fileName().toLocal8Bit().constData(), nobody, nobody), 0);
    }
    QProcess child;
    testing::startScenario(child, QStringLiteral("read-only"), {{QStringLiteral("KESTRELWICK_DIR"), dir.path()}});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

}  // namespace
}  // namespace kestrelwick
