// Every file the program writes, on a real full disk: a 64 KiB tmpfs filled by another file, in
// a mount namespace of a child process's own so it goes away with it. A write that cannot be
// completed leaves the old file as it was, leaves nothing else behind, and says why. Payloads
// below and above 16 KiB: below that, a buffered writer fails only when it flushes at the end.
#include <gtest/gtest.h>

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "adapters/desktop/autostart.h"
#include "adapters/settings/json_settings.h"
#include "adapters/settings/own_file.h"
#include "core/store/clock_store.h"
#include "support/fakes.h"
#include "support/scenario.h"

namespace kestrelwick {
namespace {

// Exit code of a child that could not mount its disk. The test below turns it into a skip, so it
// must stay apart from 0 and 1, which report the checks, and from 2 to 4, which report a failed
// setup.
constexpr int cannotMount = 77;
// The system's English text for ENOSPC. Scenarios compare it exactly, so they depend on messages
// not being translated.
const QString noSpace = QStringLiteral("No space left on device");

QString dir() { return qEnvironmentVariable("KESTRELWICK_DIR"); }
// Lies on the small disk itself, so it shows up in files() and removing it gives the room back.
QString filler() { return dir() + QStringLiteral("/filler"); }

bool mountSmallTmpfs() {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // A new namespace can still share mount events with the one it was copied from. Marking every
    // mount private first keeps the tmpfs from appearing outside the child.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // Hides whatever the directory held before, so scenarios mount first and only then create
    // their files.
    return ::mount("tmpfs", QFile::encodeName(dir()).constData(), "tmpfs", 0, "size=64k") == 0;
}

// Fills the disk, then frees `leave` bytes of it again.
bool fill(off_t leave = 0) {
    const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray block(4096, 'f');
    off_t size = 0;
    for (;;) {
        // A write may be cut short near the end, so the bytes really taken are added up. The loop
        // ends at the first write that takes none.
        const ssize_t n = ::write(fd, block.constData(), static_cast<std::size_t>(block.size()));
        if (n <= 0) break;
        size += n;
    }
    // Read before ftruncate() or close() can change errno. Stopping for another reason than a full
    // disk counts as a failed setup.
    const bool full = errno == ENOSPC;
    // Cutting the tail off the filler frees whole pages: a filler of 61440 bytes with `leave` 8192
    // shrinks to 53248, which frees two pages of 4 KiB.
    const bool ok = full && (leave == 0 || ::ftruncate(fd, size > leave ? size - leave : 0) == 0);
    ::close(fd);
    return ok;
}

// A file that cannot be opened gives a marker instead of empty bytes. Scenarios with no old file
// use the same marker as `before`, so one comparison covers both "unchanged" and "still absent".
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The flush matters: QFile buffers small writes, so write() alone could succeed with nothing on
// the disk yet. Call this before fill(), while there is room.
bool put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QStringList files(const QString& in) {
    // Hidden and system entries are included so that a leftover temporary file with a leading dot
    // is seen. Sorting by name lets callers compare with a fixed list.
    return QDir(in).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Collects what went wrong in a scenario; its exit code says whether anything did.
struct Checks {
    int failures = 0;
    // A failed check does not end the scenario, so one run prints everything that went wrong.
    void expect(bool ok, const QString& what) {
        if (ok) return;
        ++failures;
        std::fprintf(stderr, "  not so: %s\n", qPrintable(what));
    }
    // The count is reduced to 0 or 1, since a larger number could be mistaken for a setup code or
    // for cannotMount.
    int result() const { return failures == 0 ? 0 : 1; }
};

// A settings file of about `size` bytes: three settings and a note the clock never reads.
QByteArray settingsOfSize(int size) {
    QByteArray text = R"({"zoneIDs": ["America/Los_Angeles", "Asia/Tokyo"], "menuBarZoneID": "Asia/Tokyo", "myNote": ")";
    const QByteArray end = "\"}\n";
    // The fixed text takes 93 bytes and the end 3, so size 134 gets 38 letters of padding. Below
    // 96 there is no padding and the result is 96 bytes long.
    text += QByteArray(std::max(0, size - int(text.size() + end.size())), 'n') + end;
    return text;
}

// KESTRELWICK_CASE: the size of the file there before ("none" when there is none).
const testing::ScenarioRegistrar settingsScenario("full-disk-settings", [] {
    if (!mountSmallTmpfs()) return cannotMount;
    Checks check;
    const QString path = dir() + QStringLiteral("/settings.json");
    const QString size = qEnvironmentVariable("KESTRELWICK_CASE");
    const bool none = size == QStringLiteral("none");
    const QByteArray before = none ? QByteArray("<missing>") : settingsOfSize(size.toInt());
    if (!none && !put(path, before)) return 2;
    // Filled only after the old file is in place and before the store is built, so the store's
    // first write already meets a full disk.
    if (!fill()) return 3;

    testing::StoreFixture fx;
    JsonSettingsStore settings(dir());
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    store.addZone("Europe/London");
    check.expect(store.zoneIDs().back() == "Europe/London", QStringLiteral("the change is kept in memory"));
    check.expect(contents(path) == before, QStringLiteral("the old file stays (%1 bytes now)").arg(contents(path).size()));
    const QString problem = QString::fromStdString(store.savingProblem());
    check.expect(problem == QStringLiteral("Changes are not being saved: %1 could not be written (%2).").arg(path, noSpace),
                 QStringLiteral("the notice names the reason: ") + problem);
    // With no old file, the filler must be alone: a failed first save may not leave an empty or
    // partial settings.json.
    check.expect(files(dir()) == QStringList({QStringLiteral("filler")}) + (none ? QStringList() : QStringList{QStringLiteral("settings.json")}),
                 QStringLiteral("nothing left behind: ") + files(dir()).join(u' '));

    QFile::remove(filler());  // room again: the next write carries everything
    store.addZone("Asia/Kolkata");
    check.expect(store.savingProblem().empty(), QStringLiteral("saving again"));
    JsonSettingsStore reloaded(dir());
    // Read back by a second store, so this compares the disk with memory. Europe/London, whose own
    // save failed, must be there along with Asia/Kolkata.
    check.expect(reloaded.stringArray("zoneIDs") == store.zoneIDs(), QStringLiteral("every zone on disk"));
    // A key the clock does not know must survive the rewrite. There is no note to look for when
    // there was no old file.
    check.expect(none || contents(path).contains(R"("myNote": "nnn)"), QStringLiteral("the note kept"));
    return check.result();
});

// An unreadable settings file, which is copied aside before being replaced.
const testing::ScenarioRegistrar asideScenario("full-disk-aside", [] {
    if (!mountSmallTmpfs()) return cannotMount;
    Checks check;
    const QString path = dir() + QStringLiteral("/settings.json");
    // Here the case is the number of '#' after 19 bytes of broken JSON: 20000 gives a file of
    // 20019 bytes, which takes a copy across the 16 KiB mark.
    const QByteArray before = QByteArray("{ this is not JSON ") + QByteArray(qEnvironmentVariable("KESTRELWICK_CASE").toInt(), '#');
    if (!put(path, before) || !fill()) return 2;

    testing::StoreFixture fx;
    JsonSettingsStore settings(dir());
    ClockStore store({fx.clock, fx.ticker, fx.zoneChanges, settings, fx.zones});
    store.addZone("Europe/London");
    check.expect(contents(path) == before, QStringLiteral("the unreadable file stays"));
    const QString problem = QString::fromStdString(store.savingProblem());
    // The notice must name the copying step, not the writing: while the copy fails, the unreadable
    // file may not be replaced.
    check.expect(problem == QStringLiteral("Changes are not being saved: %1 could not be copied aside before being "
                                           "replaced (%2).").arg(path, noSpace),
                 QStringLiteral("the notice names the reason: ") + problem);
    check.expect(files(dir()) == QStringList({QStringLiteral("filler"), QStringLiteral("settings.json")}),
                 QStringLiteral("no copy, whole or empty: ") + files(dir()).join(u' '));

    QFile::remove(filler());
    store.addZone("Asia/Kolkata");
    check.expect(store.savingProblem().empty(), QStringLiteral("saving again"));
    const QStringList now = files(dir());
    // The size is tested first because the indexes after it need two entries. The plain name sorts
    // before the longer one that starts with it, so the copy is now[1].
    check.expect(now.size() == 2 && now[0] == QStringLiteral("settings.json") &&
                     now[1].startsWith(QStringLiteral("settings.json.unreadable-")) &&
                     contents(dir() + u'/' + now[1]) == before,
                 QStringLiteral("the old file copied aside whole: ") + now.join(u' '));
    return check.result();
});

// The login entry: "hidden" when the user's folder holds an entry that turns the program's off,
// "none" when there is none.
const testing::ScenarioRegistrar autostartScenario("full-disk-autostart", [] {
    if (!mountSmallTmpfs()) return cannotMount;
    Checks check;
    XdgAutostart login({dir(), {}, QStringLiteral("/usr/bin/kestrelwick")});
    const QString path = login.entryPath();
    // put() does not create folders, so the entry's folder has to exist first.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return 2;
    const bool none = qEnvironmentVariable("KESTRELWICK_CASE") == QStringLiteral("none");
    const QByteArray before = none ? QByteArray("<missing>")
                                   : QByteArray("[Desktop Entry]\nType=Application\nName=Kestrelwick\nHidden=true\n");
    if (!none && !put(path, before)) return 3;
    if (!fill()) return 4;

    check.expect(!login.registerItem(), QStringLiteral("registering reports the failure"));
    check.expect(contents(path) == before, QStringLiteral("the entry stays as it was"));
    check.expect(!login.isEnabled(), QStringLiteral("the program is not started at login"));
    check.expect(files(QFileInfo(path).absolutePath()) == (none ? QStringList() : QStringList{QFileInfo(path).fileName()}),
                 QStringLiteral("nothing left behind"));

    QFile::remove(filler());
    // The order counts: isEnabled() is asked only after registerItem() has succeeded.
    check.expect(login.registerItem() && login.isEnabled(), QStringLiteral("registered once there is room"));
    return check.result();
});

// Any file: "<size>:<free bytes>", with a file there before.
const testing::ScenarioRegistrar fileScenario("full-disk-file", [] {
    if (!mountSmallTmpfs()) return cannotMount;
    Checks check;
    const QStringList parts = qEnvironmentVariable("KESTRELWICK_CASE").split(u':');
    const QString path = dir() + QStringLiteral("/file");
    const QByteArray before = "the old contents\n";
    // The second part is what fill() leaves free. With "16000:8192" the new contents can be partly
    // written before space runs out; with "100:0" not even the first page fits.
    if (!put(path, before) || !fill(parts[1].toInt())) return 2;
    const FileWrite written = replaceOwnRegularFile(path, QByteArray(parts[0].toInt(), 'x'));
    check.expect(!written.ok, QStringLiteral("reported as failed"));
    check.expect(written.reason == noSpace, QStringLiteral("the reason: ") + written.reason);
    check.expect(contents(path) == before, QStringLiteral("the old file stays"));
    // Whatever was written before the failure must be gone too, under any name.
    check.expect(files(dir()) == QStringList({QStringLiteral("file"), QStringLiteral("filler")}),
                 QStringLiteral("nothing left behind: ") + files(dir()).join(u' '));

    // The old file has 17 bytes, so 8192 free bytes would let the copy succeed. Only the cases
    // with no room go on.
    if (parts[1] != u'0') return check.result();  // room enough for a copy of the old file
    const FileWrite copied = copyOwnRegularFile(path, dir() + QStringLiteral("/copy"));
    check.expect(!copied.ok && copied.reason == noSpace, QStringLiteral("a copy fails with the reason: ") + copied.reason);
    check.expect(!QFile::exists(dir() + QStringLiteral("/copy")), QStringLiteral("no copy made"));
    return check.result();
});

// A registered scenario's name and the text it gets as KESTRELWICK_CASE, whose meaning differs
// from one scenario to another.
struct Case {
    const char* scenario;
    const char* which;
};

TEST(FullDisk, NothingIsReplacedAndTheReasonIsSaid) {
    // Sizes lie on both sides of 16384 bytes: 16000 stays below, 17000 goes just above, and 100000
    // is more than the whole disk could hold.
    const Case cases[] = {
        {"full-disk-settings", "134"},     {"full-disk-settings", "16000"}, {"full-disk-settings", "20000"},
        {"full-disk-settings", "none"},    {"full-disk-aside", "100"},      {"full-disk-aside", "20000"},
        {"full-disk-autostart", "hidden"}, {"full-disk-autostart", "none"}, {"full-disk-file", "100:0"},
        {"full-disk-file", "16000:0"},     {"full-disk-file", "17000:0"},   {"full-disk-file", "100000:0"},
        {"full-disk-file", "16000:8192"},  {"full-disk-file", "100000:8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " " + c.which);
        // A fresh directory for each case. The tmpfs is mounted only in the child's namespace, so
        // here it stays an ordinary directory that can be removed.
        QTemporaryDir mountPoint;
        QProcess child;
        testing::startScenario(child, QString::fromLatin1(c.scenario),
                               {{QStringLiteral("KESTRELWICK_DIR"), mountPoint.path()},
                                {QStringLiteral("KESTRELWICK_CASE"), QString::fromLatin1(c.which)}});
        // A child that hangs ends the whole test here, without trying the remaining cases.
        ASSERT_TRUE(child.waitForFinished(60000));
        // Looked at before the exit code is judged. The skip leaves the test at once, as the other
        // cases need the same mount.
        if (child.exitCode() == cannotMount)
            GTEST_SKIP() << "mounting a small tmpfs needs root (or CAP_SYS_ADMIN) and a mount namespace";
        // Checked along with the code, because an exit code means nothing after a crash.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }
}

}  // namespace
}  // namespace kestrelwick
