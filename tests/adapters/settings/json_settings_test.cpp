#include "adapters/settings/json_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "adapters/desktop/autostart.h"
#include "adapters/settings/json_text.h"
#include "adapters/settings/xdg_dirs.h"
#include "core/store/clock_store.h"
#include "support/fakes.h"

namespace kestrelwick {
namespace {

using Strings = std::vector<std::string>;

class JsonSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString dir() const { return temp.path() + QStringLiteral("/kestrelwick"); }
    QString file() const { return dir() + QStringLiteral("/settings.json"); }

    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(dir());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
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
        JsonSettingsStore store(dir());
        EXPECT_EQ(store.stringArray("zoneIDs"), Strings{"Asia/Tokyo"});
        EXPECT_FALSE(store.string("menuBarZoneID"));
        store.set("menuBarZoneID", std::string("Asia/Tokyo"));
        store.set("zoneLabels", StringMap{{"Asia/Tokyo", odd}});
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
        QDir(dir()).removeRecursively();
        writeFile(original);
        testing::StoreFixture fx;
        JsonSettingsStore settings(dir());
        ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
        EXPECT_EQ(readFile(file()), original);  // nothing written at start-up
        store.setLabel("Acme", "Asia/Tokyo");  // first, so a discarded map is replaced at once
        store.addZone("Europe/London");
        store.addZone("Asia/Kolkata");
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(dir() + u'/' + aside.first()), original);
        JsonSettingsStore reloaded(dir());
        EXPECT_EQ(reloaded.stringArray("zoneIDs"), store.zoneIDs());
    }
}

// Valid JSON that Qt's parser refuses as a whole: a number out of a double's range, nesting
// deeper than Qt's 1024. Only the key holding it is unreadable; a key the clock never reads
// keeps it byte for byte, and nothing is kept aside.
TEST_F(JsonSettingsTest, AValueQtRefusesSpoilsOnlyItsOwnKey) {
    const QByteArray deepArray = QByteArray(2000, '[') + QByteArray(2000, ']');
    QByteArray deepObject;
    for (int k = 0; k < 1500; ++k) deepObject += "{\"a\": ";
    deepObject += "1" + QByteArray(1500, '}');
    for (const QByteArray& note : {QByteArray("1e400"), QByteArray("0.1e-400"), QByteArray("-1E+400"), deepArray,
                                   deepObject, QByteArray("[1e400, {\"b\": [0.1e-400]}]")}) {
        SCOPED_TRACE(note.left(40).toStdString());
        const QByteArray original = "{\n    \"zoneIDs\": [\"Asia/Tokyo\"],\n    \"myNote\": " + note +
                                    ",\n    \"menuBarZoneID\": \"Asia/Tokyo\",\n    \"zoneLabels\": {\"Asia/Tokyo\": \"Acme\"}\n}\n";
        writeFile(original);
        {
            JsonSettingsStore store(dir());
            EXPECT_EQ(store.stringArray("zoneIDs"), Strings{"Asia/Tokyo"});
            EXPECT_EQ(store.string("menuBarZoneID"), "Asia/Tokyo");
            EXPECT_EQ(store.stringMap("zoneLabels"), (StringMap{{"Asia/Tokyo", "Acme"}}));
            store.set("zoneIDs", Strings{"Asia/Tokyo", "Europe/London"});
            EXPECT_EQ(store.savingProblem(), "");
        }
        QByteArray expected = original;
        expected.replace("[\"Asia/Tokyo\"],\n    \"myNote\"",
                         "[\n        \"Asia/Tokyo\",\n        \"Europe/London\"\n    ],\n    \"myNote\"");
        EXPECT_EQ(readFile(file()).toStdString(), expected.toStdString());
        EXPECT_TRUE(asideFiles().isEmpty());
        QDir(dir()).removeRecursively();
    }

    // Such a value in a key the clock reads: that key alone falls back, and its value is kept
    // aside before it is replaced.
    writeFile(R"({"zoneIDs": ["Asia/Tokyo", 1e400], "menuBarZoneID": "Asia/Tokyo"})");
    {
        JsonSettingsStore store(dir());
        EXPECT_FALSE(store.stringArray("zoneIDs"));
        EXPECT_EQ(store.string("menuBarZoneID"), "Asia/Tokyo");
        store.set("zoneIDs", Strings{"Europe/London"});
    }
    EXPECT_EQ(asideFiles().size(), 1);
    JsonSettingsStore reloaded(dir());
    EXPECT_EQ(reloaded.string("menuBarZoneID"), "Asia/Tokyo");
    EXPECT_EQ(reloaded.stringArray("zoneIDs"), Strings{"Europe/London"});
}

// What is not JSON stays unreadable as a whole, however close it comes.
TEST_F(JsonSettingsTest, NotQuiteJsonIsStillKeptAsideWhole) {
    for (const QByteArray& rest :
         {QByteArray("1e400,}"), QByteArray("01}"), QByteArray("1e}"), QByteArray("-}"),
          QByteArray("+1}"), QByteArray(".5}"), QByteArray("1.}"), QByteArray("1e400"), QByteArray("[1e400}"), QByteArray("tru}"),
          QByteArray("nul}"), QByteArray("\"\\u12g4\"}"), QByteArray("\"\\x\"}"), QByteArray("\"a\x01\"}"),
          QByteArray("\"\xC0\x80\"}"), QByteArray("\"\xED\xA0\x80\"}"), QByteArray("\"\xF4\x90\x80\x80\"}"),
          QByteArray("\"\xE2\x82\"}"), QByteArray("1e400} x"), QByteArray("1e400}}"), QByteArray("{\"a\" 1}}"),
          QByteArray("[1e400,]}"), QByteArray(2000, '[') + QByteArray(1999, ']') + '}'}) {
        SCOPED_TRACE(rest.left(40).toStdString());
        // Qt refuses each at the number before the fault, so that its own leniencies play no part.
        const QByteArray original = "{\"zoneIDs\": [\"Asia/Tokyo\"], \"big\": 1e400, \"myNote\": " + rest;
        EXPECT_FALSE(isJsonText(original));
        writeFile(original);
        {
            JsonSettingsStore store(dir());
            EXPECT_FALSE(store.stringArray("zoneIDs"));
            store.set("zoneIDs", Strings{"Europe/London"});
        }
        ASSERT_EQ(asideFiles().size(), 1);
        EXPECT_EQ(readFile(dir() + u'/' + asideFiles().first()), original);
        QDir(dir()).removeRecursively();
    }
    for (const QByteArray& good : {QByteArray("{}"), QByteArray("\xEF\xBB\xBF{\"a\": [true, false, null, -0.5e-3, \"\\u00e9\\n\"]}"),
                                   QByteArray(" {\"a\": {\"b\": []}, \"c\": \"\xF0\x9F\x95\x90\"} \n")}) {
        SCOPED_TRACE(good.toStdString());
        EXPECT_TRUE(isJsonText(good));
    }
}

TEST_F(JsonSettingsTest, MissingDirectoryIsCreated) {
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
    EXPECT_EQ(store.stringArray("zoneIDs"), Strings{"Asia/Tokyo"});
}


// A hand edit made while the program runs (a zone, a client name, a new key) survives the next
// change, and what the program does not know stays byte for byte: numbers Qt would round,
// -0, odd spacing, nesting. Only the value of the key written changes.
TEST_F(JsonSettingsTest, EachWriteReplacesOnlyItsOwnKeyInTheFileAsItIsNow) {
    writeFile("{\"zoneIDs\": [\"Asia/Tokyo\"], \"menuBarZoneID\": \"Asia/Tokyo\",\n"
              " \"zoneLabels\": {\"Asia/Tokyo\": \"Acme\"}}");
    testing::StoreFixture fx;
    JsonSettingsStore settings(dir());
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});

    const QByteArray handEdited =
        "{\n  \"zoneIDs\"  :  [ \"Asia/Tokyo\",\"Europe/Paris\" ],\n"
        "  \"menuBarZoneID\": \"Europe/Paris\",\n"
        "  \"zoneLabels\": {\"Asia/Tokyo\": \"Acme\", \"Europe/Paris\": \"Globex\"},\n"
        "  \"big\": 12345678901234567890, \"zero\": -0, \"float\": 1.10e+02,\n"
        "  \"nested\": {\"a\": [1, {\"b\": \"}]\\\"\"}], \"c\": null}\n}\n";
    writeFile(handEdited);
    store.addZone("Asia/Kolkata");  // the list as the store has it, with Kolkata
    QByteArray expected = handEdited;
    expected.replace("[ \"Asia/Tokyo\",\"Europe/Paris\" ]", "[\n        \"Asia/Tokyo\",\n        \"Asia/Kolkata\"\n    ]");
    EXPECT_EQ(readFile(file()), expected);

    store.setLabel("Initech", "Asia/Kolkata");  // the labels the store has replace the file's
    JsonSettingsStore reloaded(dir());
    EXPECT_EQ(reloaded.string("menuBarZoneID"), "Europe/Paris");
    EXPECT_EQ(reloaded.stringMap("zoneLabels"), (StringMap{{"Asia/Kolkata", "Initech"}, {"Asia/Tokyo", "Acme"}}));
    EXPECT_TRUE(readFile(file()).contains("\"big\": 12345678901234567890, \"zero\": -0, \"float\": 1.10e+02"));
    // Outside changes are not picked up by the running store.
    EXPECT_EQ(store.menuBarZoneID(), "Asia/Tokyo");
    EXPECT_EQ(settings.string("menuBarZoneID"), "Asia/Tokyo");
    EXPECT_TRUE(asideFiles().isEmpty());
}

// A key that begins with U+FEFF, written as such or as an escape, is another key: it never stands
// in for one of the three, before or after it, and it stays in the file as it was.
TEST_F(JsonSettingsTest, KeysStartingWithAByteOrderMarkAreOtherKeys) {
    const QByteArray bomKeys[] = {"\"\xEF\xBB\xBFzoneIDs\"", "\"\\uFEFFzoneIDs\"", "\"\\ufeffzoneIDs\""};
    for (const QByteArray& bomKey : bomKeys) {
        for (bool before : {true, false}) {
            SCOPED_TRACE(bomKey.toStdString() + (before ? " before" : " after"));
            const QByteArray stale = bomKey + ": [\"Stale/Zone\"]";
            const QByteArray real = "\"zoneIDs\": [\"Asia/Tokyo\"]";
            writeFile("{" + (before ? stale + ", " + real : real + ", " + stale) + "}");
            {
                JsonSettingsStore settings(dir());
                EXPECT_EQ(settings.stringArray("zoneIDs"), Strings{"Asia/Tokyo"});
                settings.set("zoneIDs", Strings{"Europe/London"});
            }
            JsonSettingsStore reloaded(dir());
            EXPECT_EQ(reloaded.stringArray("zoneIDs"), Strings{"Europe/London"});
            EXPECT_TRUE(readFile(file()).contains(stale));
        }
    }
    // Values and client-name keys that begin with U+FEFF come back exactly.
    const std::string bom = "\xEF\xBB\xBF";
    QDir(dir()).removeRecursively();
    {
        JsonSettingsStore settings(dir());
        settings.set("menuBarZoneID", bom + "UTC");
        settings.set("zoneLabels", StringMap{{bom + "Asia/Tokyo", bom + "one"}, {"Asia/Tokyo", "two"}});
        settings.set("zoneIDs", Strings{bom, bom + "Asia/Tokyo", "Asia/Tokyo"});
    }
    JsonSettingsStore reloaded(dir());
    EXPECT_EQ(reloaded.string("menuBarZoneID"), bom + "UTC");
    EXPECT_EQ(reloaded.stringMap("zoneLabels"), (StringMap{{bom + "Asia/Tokyo", bom + "one"}, {"Asia/Tokyo", "two"}}));
    EXPECT_EQ(reloaded.stringArray("zoneIDs"), (Strings{bom, bom + "Asia/Tokyo", "Asia/Tokyo"}));
}

// A value that could not be read as its type stays in the file while other keys are written; it
// is copied aside when a write replaces it. Copies are kept once per distinct content, across
// launches.
TEST_F(JsonSettingsTest, KeptAsideOncePerDistinctContent) {
    const QByteArray badMap = R"({"zoneLabels": {"Asia/Tokyo": "Acme", "Europe/Paris": 7}, "zoneIDs": ["Asia/Tokyo"]})";
    writeFile(badMap);
    for (int launch = 0; launch < 3; ++launch) {
        testing::StoreFixture fx;
        JsonSettingsStore settings(dir());
        ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
        store.addZone("Zone/" + std::to_string(launch));  // labels untouched: nothing to keep
    }
    EXPECT_TRUE(asideFiles().isEmpty());
    EXPECT_TRUE(readFile(file()).contains(R"({"Asia/Tokyo": "Acme", "Europe/Paris": 7})"));
    {
        testing::StoreFixture fx;
        JsonSettingsStore settings(dir());
        ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
        store.setLabel("Initech", "Asia/Tokyo");  // replaces the map: the file is kept first
        store.setLabel("Hooli", "Asia/Tokyo");
    }
    ASSERT_EQ(asideFiles().size(), 1);
    EXPECT_TRUE(readFile(dir() + u'/' + asideFiles().first()).contains(R"("Europe/Paris": 7)"));

    // A broken file put back at every launch (a sync tool, say) is kept once; another once more.
    const QByteArray broken[] = {"{\"zoneIDs\": [", "{\"zoneIDs\": [", "{\"zoneIDs\": [", "not json"};
    for (const QByteArray& bytes : broken) {
        writeFile(bytes);
        testing::StoreFixture fx;
        JsonSettingsStore settings(dir());
        ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
        store.addZone("Asia/Kolkata");
    }
    QSet<QByteArray> contents;
    for (const QString& name : asideFiles()) contents.insert(readFile(dir() + u'/' + name));
    EXPECT_EQ(asideFiles().size(), 3);
    EXPECT_EQ(contents, (QSet<QByteArray>{readFile(dir() + u'/' + asideFiles().first()), "{\"zoneIDs\": [", "not json"}));
}

// Writes that fail say so in one sentence naming the file; the next write that can succeed
// carries what was not written, and the notice goes.
TEST_F(JsonSettingsTest, SavingProblemNamesTheFileUntilAWriteSucceeds) {
    QDir().mkpath(temp.path());
    QFile blocker(dir());  // the folder is a file: nothing can be written into it
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JsonSettingsStore settings(dir());
    EXPECT_EQ(settings.savingProblem(), "");
    settings.set("zoneIDs", Strings{"Asia/Tokyo"});
    const std::string problem = settings.savingProblem();
    EXPECT_NE(problem.find("Changes are not being saved"), std::string::npos) << problem;
    EXPECT_NE(problem.find(file().toStdString()), std::string::npos) << problem;
    std::string rest = problem;
    rest.erase(rest.find(file().toStdString()), file().toStdString().size());
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '.'), 1) << "one sentence: " << problem;
    EXPECT_EQ(rest.back(), '.');
    EXPECT_EQ(rest.find('\n'), std::string::npos);

    ASSERT_TRUE(QFile::remove(dir()));
    settings.set("menuBarZoneID", std::string("Asia/Tokyo"));
    EXPECT_EQ(settings.savingProblem(), "");
    JsonSettingsStore reloaded(dir());
    EXPECT_EQ(reloaded.stringArray("zoneIDs"), Strings{"Asia/Tokyo"});
    EXPECT_EQ(reloaded.string("menuBarZoneID"), "Asia/Tokyo");
}

// Larger than any real settings file: treated as unreadable, kept aside byte for byte, replaced.
TEST_F(JsonSettingsTest, FileOverTheSizeLimitIsKeptAsideAndReplaced) {
    QByteArray huge = "{\"zoneIDs\": [\"Asia/Tokyo\"], \"pad\": \"";
    huge += QByteArray(JsonSettingsStore::maxFileBytes, 'x');
    huge += "\"}";
    writeFile(huge);
    testing::StoreFixture fx;
    JsonSettingsStore settings(dir());
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    EXPECT_EQ(store.zoneIDs(), Strings{"America/Los_Angeles"});
    store.addZone("Europe/London");
    ASSERT_EQ(asideFiles().size(), 1);
    EXPECT_EQ(readFile(dir() + u'/' + asideFiles().first()), huge);
    huge.clear();
    JsonSettingsStore reloaded(dir());
    EXPECT_EQ(reloaded.stringArray("zoneIDs"), (Strings{"America/Los_Angeles", "Europe/London"}));
    EXPECT_EQ(settings.savingProblem(), "");
}

// The XDG rules for the configuration directory: a relative XDG_CONFIG_HOME is ignored, and
// without HOME the account's home directory is used (never "/.config").
TEST(ConfigHomeTest, FollowsTheXdgRules) {
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QString account = QFile::decodeName(getpwuid(getuid())->pw_dir);
    struct Case {
        const char* home;    // nullptr: unset
        const char* config;  // nullptr: unset
        QString want;
    } cases[] = {
        {"/home/ann", "/srv/conf", QStringLiteral("/srv/conf")},
        {"/home/ann", "relative/conf", QStringLiteral("/home/ann/.config")},
        {"/home/ann", "", QStringLiteral("/home/ann/.config")},
        {"/home/ann", nullptr, QStringLiteral("/home/ann/.config")},
        {nullptr, nullptr, account + QStringLiteral("/.config")},
        {"", "./conf", account + QStringLiteral("/.config")},
        {"relative", nullptr, account + QStringLiteral("/.config")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + " " + (c.config ? c.config : "(unset)"));
        c.home ? qputenv("HOME", c.home) : qunsetenv("HOME");
        c.config ? qputenv("XDG_CONFIG_HOME", c.config) : qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(xdgConfigHome(), QDir::cleanPath(c.want));
        EXPECT_EQ(JsonSettingsStore::defaultDirectory(), QDir::cleanPath(c.want) + QStringLiteral("/kestrelwick"));
        EXPECT_EQ(XdgAutostart::systemPaths().configHome, QDir::cleanPath(c.want));
    }
    qputenv("HOME", savedHome);
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

}  // namespace
}  // namespace kestrelwick
