// settings.json and the autostart entry as something other than a regular file of the user's
// own: a FIFO (which would block a reader), a device (/dev/zero would be read forever), a
// directory, a dangling link, a link to any of these, another user's file. Each runs in a child
// process, so a hang or a crash is seen as such: nothing is read from it, nothing replaces it or
// is created where a link points, the clock works from memory and says changes are not saved.
// A link to a regular file of the user's own is followed: that file is read and replaced.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "adapters/desktop/autostart.h"
#include "adapters/settings/json_settings.h"
#include "core/store/clock_store.h"
#include "support/fakes.h"
#include "support/scenario.h"

namespace kestrelwick {
namespace {

using Strings = std::vector<std::string>;
constexpr int cannotSetUp = 77;
constexpr uid_t nobody = 65534;

QString env(const char* name) { return qEnvironmentVariable(name); }
QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// What a path is, to see that nothing changed it: its type, its link target, its contents.
struct Look {
    mode_t type = 0;
    QString linkTarget;
    QByteArray contents;
    bool operator==(const Look&) const = default;
};

Look look(const QString& path) {
    Look l;
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0) return l;
    l.type = st.st_mode & S_IFMT;
    l.linkTarget = QFileInfo(path).symLinkTarget();
    struct stat target {};
    if (::stat(encoded(path).constData(), &target) == 0 && S_ISREG(target.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) l.contents = f.readAll();
    }
    return l;
}

// Puts the kind of thing named at `path`; false when this system does not allow it.
bool makeKind(const QString& kind, const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    QDir().mkpath(dir);
    const QByteArray p = encoded(path);
    auto writeFile = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    if (kind == u"fifo") return ::mkfifo(p.constData(), 0600) == 0;
    if (kind == u"device") return ::mknod(p.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;  // a zero device
    if (kind == u"directory") return QDir().mkpath(path);
    if (kind == u"dangling-link") return QFile::link(dir + QStringLiteral("/nowhere/file"), path);
    if (kind == u"other-user") {
        return ::geteuid() == 0 && writeFile(path, "{\"zoneIDs\": [\"Asia/Tokyo\"]}") &&
               ::chown(p.constData(), nobody, nobody) == 0;
    }
    if (kind.startsWith(u"link-to-")) {
        const QString target = dir + QStringLiteral("/target");
        return makeKind(kind.mid(8), target) && QFile::link(target, path);
    }
    return false;
}

const QStringList refusedKinds{QStringLiteral("fifo"),           QStringLiteral("link-to-fifo"),
                               QStringLiteral("device"),         QStringLiteral("link-to-device"),
                               QStringLiteral("directory"),      QStringLiteral("link-to-directory"),
                               QStringLiteral("dangling-link"),  QStringLiteral("other-user"),
                               QStringLiteral("link-to-other-user")};

const testing::ScenarioRegistrar settingsKind("settings-kind", [] {
    const QString dir = env("KESTRELWICK_DIR");
    const QString file = dir + QStringLiteral("/settings.json");
    if (!makeKind(env("KIND"), file)) return cannotSetUp;
    const Look before = look(file), targetBefore = look(dir + QStringLiteral("/target"));

    testing::StoreFixture fx;
    JsonSettingsStore settings(dir);
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    if (store.zoneIDs() != Strings{ClockStore::defaultZoneID}) return 10;  // nothing read from it
    const std::string problem = store.savingProblem();
    if (problem.find("not being saved") == std::string::npos || problem.find(file.toStdString()) == std::string::npos)
        return 11;

    store.addZone("Europe/London");
    store.setLabel("Acme", "Europe/London");
    if (store.zoneIDs().size() != 2 || store.labels().size() != 1) return 12;  // kept in memory
    if (look(file) != before || look(dir + QStringLiteral("/target")) != targetBefore) return 13;
    if (QFileInfo::exists(dir + QStringLiteral("/nowhere"))) return 14;  // nothing made where a link points
    if (!QDir(dir).entryList({QStringLiteral("settings.json.*")}, QDir::AllEntries | QDir::System).isEmpty())
        return 15;
    if (store.savingProblem().empty()) return 16;
    return 0;
});

const testing::ScenarioRegistrar autostartKind("autostart-kind", [] {
    const QString config = env("KESTRELWICK_DIR") + QStringLiteral("/config");
    XdgAutostart item({config, {env("KESTRELWICK_DIR") + QStringLiteral("/xdg")}, QStringLiteral("/usr/bin/kestrelwick")});
    if (!makeKind(env("KIND"), item.entryPath())) return cannotSetUp;
    const QString target = config + QStringLiteral("/autostart/target");
    const Look before = look(item.entryPath()), targetBefore = look(target);
    if (item.isEnabled()) return 20;
    if (item.registerItem()) return 21;  // reported, so the box is set back
    if (item.isEnabled()) return 22;
    if (!item.unregisterItem()) return 23;  // nothing starts the clock at login: nothing to do
    if (look(item.entryPath()) != before || look(target) != targetBefore) return 24;
    if (QFileInfo::exists(config + QStringLiteral("/autostart/nowhere"))) return 25;
    return 0;
});

void runKinds(const QString& scenario) {
    for (const QString& kind : refusedKinds) {
        SCOPED_TRACE(kind.toStdString());
        QTemporaryDir dir;
        QProcess child;
        testing::startScenario(child, scenario,
                               {{QStringLiteral("KESTRELWICK_DIR"), dir.path()}, {QStringLiteral("KIND"), kind}});
        if (!child.waitForFinished(20000)) {
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << "hung";
            continue;
        }
        if (child.exitCode() == cannotSetUp) {
            std::printf("skipped %s: cannot be made here (needs root)\n", qPrintable(kind));
            continue;
        }
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }
}

TEST(FileKinds, SettingsThatAreNotARegularFileOfTheUsersOwnAreNeitherReadNorReplaced) {
    runKinds(QStringLiteral("settings-kind"));
}

TEST(FileKinds, AutostartEntryThatIsNotARegularFileOfTheUsersOwnIsNeitherReadNorReplaced) {
    runKinds(QStringLiteral("autostart-kind"));
}

TEST(FileKinds, LinksToARegularFileOfTheUsersOwnAreFollowed) {
    QTemporaryDir temp;
    const QString dotfiles = temp.path() + QStringLiteral("/dotfiles");
    QDir().mkpath(dotfiles);
    QDir().mkpath(temp.path() + QStringLiteral("/kestrelwick"));
    QFile real(dotfiles + QStringLiteral("/settings.json"));
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.write(R"({"zoneIDs": ["Asia/Tokyo"], "theme": 1})");
    real.close();
    const QString link = temp.path() + QStringLiteral("/kestrelwick/settings.json");
    ASSERT_TRUE(QFile::link(real.fileName(), link));
    {
        JsonSettingsStore settings(temp.path() + QStringLiteral("/kestrelwick"));
        EXPECT_EQ(settings.stringArray("zoneIDs"), Strings{"Asia/Tokyo"});
        settings.set("menuBarZoneID", std::string("Asia/Tokyo"));
        EXPECT_EQ(settings.savingProblem(), "");
    }
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), real.fileName());  // still the link
    JsonSettingsStore reloaded(dotfiles);
    EXPECT_EQ(reloaded.string("menuBarZoneID"), "Asia/Tokyo");

    XdgAutostart item({temp.path() + QStringLiteral("/config"), {}, QStringLiteral("/usr/bin/kestrelwick")});
    QDir().mkpath(temp.path() + QStringLiteral("/config/autostart"));
    const QString entry = dotfiles + QStringLiteral("/kestrelwick.desktop");
    QFile(entry).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(entry, item.entryPath()));
    EXPECT_FALSE(item.isEnabled());  // an empty file starts nothing
    EXPECT_TRUE(item.registerItem());
    EXPECT_EQ(QFileInfo(item.entryPath()).symLinkTarget(), entry);
    QFile written(entry);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Exec=\"/usr/bin/kestrelwick\""));
    EXPECT_TRUE(item.unregisterItem());  // the link goes, the file it led to stays
    EXPECT_FALSE(QFileInfo(item.entryPath()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(entry));
}

}  // namespace
}  // namespace kestrelwick
