/*
 * Runs JsonSettingsStore against real files in a temporary directory, alone and beneath a
 * ClockStore whose other services are fakes. A test puts bytes on disk, or leaves the path missing
 * or blocked, then opens a store there and compares what it returns with what is on disk
 * afterwards. Persistence is checked by opening a second store on the same directory, so the
 * values have to come from the file.
 */
#include "platform/json_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "model/clock_store.h"
#include "support/fakes.h"

namespace kestrelwick {
namespace {

using Strings = std::vector<std::string>;

class JsonSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString dir() const { return temp.path() + QStringLiteral("/kestrelwick"); }
    QString file() const { return dir() + QStringLiteral("/settings.json"); }

    // A failed ASSERT_TRUE leaves just this helper: the failure is recorded, but the calling test
    // runs on. WriteOnly truncates, so earlier contents are gone.
    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(dir());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file and an empty one both read as an empty array.
    QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList asideFiles() {
        return QDir(dir()).entryList({QStringLiteral("settings.json.unreadable-*")}, QDir::Files);
    }
};

TEST_F(JsonSettingsTest, RoundTripsTypedValuesAndKeepsUnknownKeys) {
    writeFile(R"({"theme": {"x": [1, 2]}, "zoneIDs": ["Asia/Tokyo"]})");
    const std::string odd = "quote \" back\\slash\nnew line \xf0\x9f\x95\x90 " + std::string(100000, 'x');
    {
        // The inner scope destroys this store before the reload, so a write made as late as the
        // destructor would still count.
        JsonSettingsStore store(dir());
        EXPECT_EQ(store.stringArray("zoneIDs"), Strings{"Asia/Tokyo"});
        EXPECT_FALSE(store.string("menuBarZoneID"));
        store.set("menuBarZoneID", std::string("Asia/Tokyo"));
        store.set("zoneLabels", StringMap{{"Asia/Tokyo", odd}});
        // An empty list must come back as an empty list, not as an absent key.
        store.set("zoneIDs", Strings{});
    }
    JsonSettingsStore reloaded(dir());
    EXPECT_EQ(reloaded.stringArray("zoneIDs"), Strings{});
    EXPECT_EQ(reloaded.string("menuBarZoneID"), "Asia/Tokyo");
    EXPECT_EQ(reloaded.stringMap("zoneLabels"), (StringMap{{"Asia/Tokyo", odd}}));
    EXPECT_TRUE(readFile(file()).contains("\"theme\""));
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(JsonSettingsTest, IllTypedValuesFallBackEachOnItsOwn) {
    // One element of the wrong type discards its whole value: the 3 drops the zone list and the 7
    // drops the label map, while the valid string between them survives.
    writeFile(R"({"zoneIDs": ["Asia/Tokyo", 3], "menuBarZoneID": "Europe/Paris",
                 "zoneLabels": {"Asia/Tokyo": "Acme", "Europe/Paris": 7}})");
    testing::StoreFixture fx;
    JsonSettingsStore settings(dir());
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    EXPECT_EQ(store.zoneIDs(), Strings{"America/Los_Angeles"});
    EXPECT_EQ(store.menuBarZoneID(), "Europe/Paris");
    EXPECT_TRUE(store.labels().empty());
}

TEST_F(JsonSettingsTest, BrokenOrDiscardedFileIsKeptAsideOnceBeforeTheFirstWrite) {
    const QByteArray cases[] = {
        QByteArray("{\"zoneIDs\": [\"Asia/Tok", 20),  // truncated
        QByteArray("[1, 2, 3]"),                       // not an object
        QByteArray("\x00\xff\xfe garbage", 11),
        QByteArray(R"({"zoneLabels": {"a": 1}, "zoneIDs": ["Asia/Tokyo"]})"),  // discarded map
    };
    for (const QByteArray& original : cases) {
        SCOPED_TRACE(original.toStdString());
        // Each case starts from an empty place; a copy kept by the previous case would break the
        // count of one below.
        QDir(dir()).removeRecursively();
        writeFile(original);
        testing::StoreFixture fx;
        JsonSettingsStore settings(dir());
        ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
        EXPECT_EQ(readFile(file()), original);  // nothing written at start-up
        // Two changes follow, but only the first may set the original aside. A second copy would
        // hold the rewritten file instead.
        store.addZone("Europe/London");
        store.addZone("Asia/Kolkata");
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(dir() + u'/' + aside.first()), original);
        JsonSettingsStore reloaded(dir());
        EXPECT_EQ(reloaded.stringArray("zoneIDs"), store.zoneIDs());
    }
}

TEST_F(JsonSettingsTest, MissingDirectoryIsCreated) {
    // Not even dir() exists yet, so two levels have to be created.
    JsonSettingsStore store(dir() + QStringLiteral("/deeper"));
    store.set("menuBarZoneID", std::string("UTC"));
    EXPECT_TRUE(QFile::exists(dir() + QStringLiteral("/deeper/settings.json")));
}

TEST_F(JsonSettingsTest, SettingsPathThatIsAFile) {
    // A settings "directory" that is a file cannot be written, for root too: nothing crashes.
    QFile blocker(temp.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JsonSettingsStore store(blocker.fileName());
    store.set("zoneIDs", Strings{"Asia/Tokyo"});
    // The value is served from memory although it could not reach the disk.
    EXPECT_EQ(store.stringArray("zoneIDs"), Strings{"Asia/Tokyo"});
}

}  // namespace
}  // namespace kestrelwick
