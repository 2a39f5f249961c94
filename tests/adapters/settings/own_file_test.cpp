// How the program's files are made: the mode of a new file and of one replaced, and what is
// left of a write killed before its rename.
#include "adapters/settings/own_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "adapters/settings/json_settings.h"

namespace kestrelwick {
namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

bool put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct Umask {
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }
    mode_t before;
};

// Settings may say where the user is: a new file is the user's alone whatever the umask, and a
// file the user gave another mode keeps it, through a link too.
TEST(AtomicFile, NewFilesAre0600AndReplacedOnesKeepTheirMode) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("new/settings.json"));
        ASSERT_TRUE(replaceOwnRegularFile(fresh, "{}\n").ok);
        EXPECT_EQ(modeOf(fresh), mode_t(0600));
        const QString copy = dir.filePath(QStringLiteral("new/settings.json.unreadable-1"));
        ASSERT_TRUE(copyOwnRegularFile(fresh, copy).ok);
        EXPECT_EQ(modeOf(copy), mode_t(0600));

        for (const mode_t kept : {mode_t(0644), mode_t(0640), mode_t(0400), mode_t(0755)}) {
            SCOPED_TRACE(kept);
            const QString path = dir.filePath(QStringLiteral("kept"));
            ASSERT_TRUE(put(path, "old"));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), kept), 0);
            ASSERT_TRUE(replaceOwnRegularFile(path, "new").ok);
            EXPECT_EQ(modeOf(path), kept);

            const QString link = dir.filePath(QStringLiteral("link"));
            QFile::remove(link);
            ASSERT_TRUE(QFile::link(path, link));
            ASSERT_TRUE(replaceOwnRegularFile(link, "newer").ok);
            EXPECT_EQ(modeOf(path), kept);
            EXPECT_TRUE(QFileInfo(link).isSymLink());
        }
    }
}

// A write killed between naming its temporary file and the rename leaves settings.json.XXXXXX
// behind, up to the size of the whole file each. A store starting removes those of its own that
// have been left alone a while, and nothing else.
TEST(AtomicFile, LeftoverTemporariesOfTheSettingsAreRemovedAtStart) {
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(put(path("settings.json"), R"({"zoneIDs": ["Asia/Tokyo"]})"));
    struct Entry {
        const char* name;
        bool old;
        bool removed;
    };
    const Entry entries[] = {
        {"settings.json.Ab12Cd", true, true},
        {"settings.json.zzzzzz", true, true},
        {"settings.json.unreadable-20261221T081613123.Q1w2E3", true, true},
        {"settings.json.Ab12Ce", false, false},                 // may be being written
        {"settings.json.unreadable-20261221T081613123", true, false},  // a copy kept aside
        {"settings.json.unreadable-20261221T081613123-2", true, false},
        {"settings.json.Ab12C", true, false},
        {"settings.json.Ab12Cd7", true, false},
        {"settings.json.Ab-2Cd", true, false},
        {"settings.jsonX.Ab12Cd", true, false},
        {"notes.txt.Ab12Cd", true, false},
    };
    const std::int64_t minuteAgo = QDateTime::currentSecsSinceEpoch() - 60;
    const timeval longAgo[2] = {{minuteAgo, 0}, {minuteAgo, 0}};
    for (const Entry& e : entries) {
        ASSERT_TRUE(put(path(e.name), "{\"zoneIDs\": []}"));
        if (e.old) {
            ASSERT_EQ(::utimes(QFile::encodeName(path(e.name)).constData(), longAgo), 0);
        }
    }
    // Not a regular file of ours: a link (to a file that would qualify), a directory, and
    // another user's file.
    ASSERT_TRUE(put(path("target"), "{}"));
    ASSERT_EQ(::utimes(QFile::encodeName(path("target")).constData(), longAgo), 0);
    ASSERT_TRUE(QFile::link(path("target"), path("settings.json.Link00")));
    ASSERT_TRUE(QDir().mkdir(path("settings.json.Dir000")));
    ASSERT_EQ(::utimes(QFile::encodeName(path("settings.json.Dir000")).constData(), longAgo), 0);
    QStringList kept = {QStringLiteral("settings.json"), QStringLiteral("target"), QStringLiteral("settings.json.Link00"),
                        QStringLiteral("settings.json.Dir000")};
    if (::geteuid() == 0) {
        ASSERT_TRUE(put(path("settings.json.Other0"), "{}"));
        ASSERT_EQ(::chown(QFile::encodeName(path("settings.json.Other0")).constData(), 65534, 65534), 0);
        ASSERT_EQ(::utimes(QFile::encodeName(path("settings.json.Other0")).constData(), longAgo), 0);
        kept << QStringLiteral("settings.json.Other0");
    }
    for (const Entry& e : entries) {
        if (!e.removed) kept << QString::fromLatin1(e.name);
    }

    JsonSettingsStore store(dir.path());
    EXPECT_EQ(store.stringArray("zoneIDs"), std::vector<std::string>{"Asia/Tokyo"});
    QStringList now = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    now.sort();
    kept.sort();
    EXPECT_EQ(now, kept);
}

}  // namespace
}  // namespace kestrelwick
