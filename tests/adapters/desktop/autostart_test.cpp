// The "Open at login" entry in the user's autostart folder, and the panel's box that drives it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "adapters/desktop/autostart.h"
#include "adapters/desktop/desktop_entry.h"
#include "adapters/text/qt_text_service.h"
#include "core/store/clock_store.h"
#include "support/fakes.h"
#include "ui/clock_panel.h"

namespace kestrelwick {
namespace {

// Reads an Exec value back the way launchers do: string escapes, then quoting.
QStringList parseExec(const QString& value) {
    // The two passes must stay apart and in this order: `"\\$HOME"` first becomes `"\$HOME"`, and
    // only then does the quoting pass turn it into `$HOME`.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n == u'r' ? QChar(u'\r') : n;
        } else {
            unescaped += value[i];
        }
    }
    QStringList args;
    QString current;
    // `any` tells an argument that has begun from a gap between arguments: `""` yields one empty
    // argument, while two spaces in a row yield none.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the quoted part.
            if (c == u'\\' && i + 1 < unescaped.size()) current += unescaped[++i];
            else if (c == u'"') quoted = false;
            else current += c;
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c == u' ') {
            if (any) args << current;
            current.clear();
            any = false;
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            current += u'%';
            ++i;
            any = true;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) args << current;
    // Inside quotes the loop copies "%%" unchanged, so it is folded here: `"/tmp/100%%/%%u/k"`
    // ends as `/tmp/100%/%u/k`.
    for (QString& arg : args) arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// The program an Exec line runs: its only word, or the path a shell is told to run as its $0.
QString programStarted(const QStringList& args) {
    if (args.size() == 1) return args.first();
    // With `sh -c`, the word after the command text becomes `$0`, so the path reaches `exec` as
    // data and the shell does not expand what is in it.
    if (args.size() == 4 && args.mid(0, 3) == QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                                          QStringLiteral("exec \"$0\" \"$@\"")})
        return args.last();
    // Any other shape gives a null string, which differs from every path tested and so fails the
    // comparison.
    return {};
}

// Each test gets a temporary directory of its own that stands for both the user's configuration
// and the system-wide one, so the real autostart folder is neither read nor changed.
class AutostartTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    XdgAutostart::Paths paths(const QString& exe = QStringLiteral("/usr/bin/kestrelwick")) {
        return {temp.path() + QStringLiteral("/config"), {temp.path() + QStringLiteral("/xdg")}, exe};
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        // A missing file reads as empty, so a test that must tell the two apart asks QFile::exists
        // as well.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A panel of its own whose "Open at login" box works on `item`.
    struct LoginPanel {
        // `panel` is declared last because it is built from the members above it: they exist
        // before it and are destroyed after it. `item` belongs to the test and must outlive this.
        explicit LoginPanel(LoginItemService& item) : panel(store, {text, clipboard, delay, item, [] {}}) {}
        QCheckBox* box() { return panel.findChild<QCheckBox*>(QStringLiteral("loginCheckBox")); }

        testing::StoreFixture fx;
        ClockStore store{fx.environment()};
        QtTextService text;
        testing::FakeClipboard clipboard;
        testing::FakeDelay delay;
        ClockPanel panel;
    };
};

TEST_F(AutostartTest, RegisterStatusUnregister) {
    XdgAutostart item(paths());
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(item.registerItem());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(read(item.entryPath()).contains("Exec=\"/usr/bin/kestrelwick\" --autostart\n"));
    EXPECT_TRUE(item.unregisterItem());
    EXPECT_FALSE(item.isEnabled());
    // With no system-wide entry to override, switching off removes the file rather than leaving a
    // hidden entry behind.
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_TRUE(item.unregisterItem());  // nothing to remove is fine
}

TEST_F(AutostartTest, ExecStartsExactlyThisProgram) {
    // The validator is an extra check where it is installed; the round trip through parseExec runs
    // either way.
    const bool validator = !QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty();
    for (const QString& exe : {QStringLiteral("/opt/My Apps/kestrelwick"), QStringLiteral("/tmp/it's \"here\"/k"),
                               QStringLiteral("/tmp/$HOME/`id`/k"), QStringLiteral("/tmp/100%/%u/k"),
                               QStringLiteral("/tmp/back\\slash;rm -rf ~/k"), QStringLiteral("/tmp/tab\there/k")}) {
        SCOPED_TRACE(exe.toStdString());
        XdgAutostart item(paths(exe));
        ASSERT_TRUE(item.registerItem());
        const QString value = execValue(exe);
        // The value parses to one word or to the four of the shell form, so it does not include
        // the `--autostart` that the written entry carries after it.
        EXPECT_EQ(programStarted(parseExec(value)), exe);
        if (validator) {
            QProcess check;
            check.start(QStringLiteral("desktop-file-validate"), {item.entryPath()});
            ASSERT_TRUE(check.waitForFinished(10000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
        }
    }
}

TEST_F(AutostartTest, SystemWideEntryIsHidden) {
    QDir().mkpath(temp.path() + QStringLiteral("/xdg/autostart"));
    QFile system(temp.path() + QStringLiteral("/xdg/autostart/kestrelwick.desktop"));
    ASSERT_TRUE(system.open(QIODevice::WriteOnly));
    system.write("[Desktop Entry]\nType=Application\nName=Kestrelwick\nExec=kestrelwick\n");
    system.close();
    XdgAutostart item(paths());
    // There is no user entry yet, so the system-wide one alone counts as enabled.
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(item.unregisterItem());
    EXPECT_FALSE(item.isEnabled());
    // Removing a user entry would leave the system-wide one in force, so switching off has to
    // write a user entry of the same file name that hides it.
    EXPECT_TRUE(read(item.entryPath()).contains("Hidden=true"));
    EXPECT_TRUE(item.registerItem());
    EXPECT_TRUE(item.isEnabled());
}

// Ticked only while the entry launchers would read starts this very program.
TEST_F(AutostartTest, EnabledOnlyWhenTheEntryStartsThisProgram) {
    const QString exe = temp.path() + QStringLiteral("/bin/kestrelwick");
    QDir().mkpath(temp.path() + QStringLiteral("/bin"));
    // Creates an empty program file, closed again at the end of the statement, so that the path
    // through `bin/../bin` leads to a file that exists.
    QFile(exe).open(QIODevice::WriteOnly);
    XdgAutostart item(paths(exe));
    QDir().mkpath(temp.path() + QStringLiteral("/config/autostart"));
    const QString head = QStringLiteral("[Desktop Entry]\nType=Application\nName=K\n");
    struct Case {
        const char* name;
        QString entry;
        bool enabled;
    } cases[] = {
        {"this program", head + QStringLiteral("Exec=\"%1\"\n").arg(exe), true},
        {"this program, bare path and an argument", head + QStringLiteral("Exec=%1 --flag\n").arg(exe), true},
        {"this program by another path", head + QStringLiteral("Exec=%1/bin/../bin/kestrelwick\n").arg(temp.path()), true},
        {"another program", head + QStringLiteral("Exec=/usr/bin/other\n"), false},
        {"another program of the same name", head + QStringLiteral("Exec=/opt/kestrelwick\n"), false},
        {"Exec empty", head + QStringLiteral("Exec=\"\"\n"), false},
        {"no Exec", head, false},
        {"an unclosed quote", head + QStringLiteral("Exec=\"%1\n").arg(exe), false},
        {"Exec in another group", head + QStringLiteral("[Other]\nExec=%1\n").arg(exe), false},
        {"hidden", head + QStringLiteral("Exec=%1\nHidden=true\n").arg(exe), false},
        {"switched off", head + QStringLiteral("Exec=%1\nX-GNOME-Autostart-enabled=false\n").arg(exe), false},
    };
    // One `item` serves all the cases while the file changes beneath it, so isEnabled has to go by
    // the file's present content, not by an earlier answer. Truncating drops what the previous
    // case registered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(item.entryPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.entry.toUtf8());
        f.close();
        EXPECT_EQ(item.isEnabled(), c.enabled);
        if (!c.enabled) {
            EXPECT_TRUE(item.unregisterItem());  // nothing to switch off: a foreign entry is left alone
            EXPECT_EQ(read(item.entryPath()), c.entry.toUtf8());
            EXPECT_TRUE(item.registerItem());  // ticking the box makes it this program's
            EXPECT_TRUE(item.isEnabled());
        }
    }

    // A program path that is not UTF-8 cannot be written into an entry: reported, never Exec="".
    EXPECT_EQ(XdgAutostart::programPath(QByteArray("/tmp/caf\xe9/kestrelwick")), QString());
    // Here the letter is two bytes of valid UTF-8 and decodes; the lone `\xe9` above opens a
    // longer sequence that the "/" after it breaks off.
    EXPECT_EQ(XdgAutostart::programPath(QByteArray("/tmp/caf\xc3\xa9/k")), QStringLiteral("/tmp/caf\u00e9/k"));
    // The last case left a registered entry, which would hide whether the failing registerItem
    // below writes a file.
    QFile::remove(item.entryPath());
    XdgAutostart unnamed(paths(QString()));
    EXPECT_FALSE(unnamed.registerItem());
    EXPECT_FALSE(QFile::exists(unnamed.entryPath()));
    QFile f(unnamed.entryPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write((head + QStringLiteral("Exec=\"\"\n")).toUtf8());
    f.close();
    // An unknown program path and an empty Exec are both empty, yet they must not count as a
    // match.
    EXPECT_FALSE(unnamed.isEnabled());
}

// A directory where the entry goes: never ticked, however often the box is clicked, and left as is.
TEST_F(AutostartTest, DirectoryAtTheEntryPathIsNeverTicked) {
    XdgAutostart item(paths());
    // mkpath makes a directory of the entry's own name, so no file can be opened for writing
    // there.
    ASSERT_TRUE(QDir().mkpath(item.entryPath()));
    EXPECT_FALSE(item.isEnabled());
    LoginPanel login(item);
    QCheckBox* box = login.box();
    // The box is looked at after each click: one left ticked by the first click would be unticked
    // by the second and look right at the end.
    for (int click = 0; click < 2; ++click) {
        box->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(box->isChecked()) << click;
    }
    EXPECT_TRUE(QFileInfo(item.entryPath()).isDir());
}

// The entry starts exactly this program when launched by the standard's reading and by GLib's
// (gio launch), "%" in the path included; each launch runs a script at that path.
TEST_F(AutostartTest, EntryLaunchesThisProgramThroughTheStandardAndGLib) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString marker = temp.path() + QStringLiteral("/ran");
    for (const QString& name : {QStringLiteral("My Apps/kestrelwick"), QStringLiteral("100%/%u/k"),
                                QStringLiteral("it's \"here\"/k"), QStringLiteral("$HOME/`id`/k"),
                                QStringLiteral("back\\slash;rm -rf ~/k"), QStringLiteral("tab\there/k")}) {
        SCOPED_TRACE(name.toStdString());
        const QString exe = temp.path() + QStringLiteral("/programs/") + name;
        // Names such as `100%/%u/k` contain slashes, so the folders above the script have to be
        // made first.
        QDir().mkpath(QFileInfo(exe).absolutePath());
        QFile script(exe);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes the path it was started by, with no newline, so the marker can be
        // compared with `exe` as a whole.
        script.write("#!/bin/sh\nprintf '%s' \"$0\" > \"" + QFile::encodeName(marker) + "\"\n");
        // Closed before it is launched, since Linux refuses to execute a file that is still open
        // for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        XdgAutostart item(paths(exe));
        ASSERT_TRUE(item.registerItem());
        EXPECT_TRUE(item.isEnabled());
        // False while the marker is missing or only partly written, which lets the GLib launch
        // below poll it.
        auto ran = [&] {
            QFile f(marker);
            return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()) == exe;
        };

        // Removed before each launch, or the marker of an earlier one could pass for this one's.
        QFile::remove(marker);
        const QByteArray entry = read(item.entryPath());
        // The leading newline keeps a key that merely ends in "Exec" from matching, and 6 is the
        // length of the text searched for.
        const qsizetype at = entry.indexOf("\nExec=") + 6;
        const QStringList args = parseExec(QString::fromUtf8(entry.mid(at, entry.indexOf('\n', at) - at)));
        ASSERT_FALSE(args.isEmpty());
        QProcess standard;
        // QProcess passes the words on without a shell, so what is tested is the parsed arguments
        // themselves.
        standard.start(args.first(), args.mid(1));
        ASSERT_TRUE(standard.waitForFinished(10000));
        EXPECT_TRUE(ran()) << "by the standard's reading";

        if (gio.isEmpty()) continue;
        QFile::remove(marker);
        QProcess glib;
        glib.start(gio, {QStringLiteral("launch"), item.entryPath()});
        ASSERT_TRUE(glib.waitForFinished(10000));
        EXPECT_EQ(glib.exitCode(), 0) << glib.readAllStandardError().toStdString();
        // `gio launch` may return before the program has run, so the marker is waited for rather
        // than read once.
        EXPECT_TRUE(QTest::qWaitFor(ran, 5000)) << "by GLib's";
    }
    // The skip comes after the loop, so without gio every name has still been launched by the
    // standard's reading.
    if (gio.isEmpty()) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
}

TEST_F(AutostartTest, UnwritableDirectoryFailsAndTheCheckboxIsSetBack) {
    // An "autostart" that is a file cannot hold the entry, for root too.
    QDir().mkpath(temp.path() + QStringLiteral("/config"));
    QFile blocker(temp.path() + QStringLiteral("/config/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostart item(paths());
    EXPECT_FALSE(item.registerItem());
    EXPECT_FALSE(item.isEnabled());

    LoginPanel login(item);
    QCheckBox* box = login.box();
    // The click ticks the box, the registration behind it fails, and the box must return to what
    // isEnabled reports.
    box->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(box->isChecked());
}

}  // namespace
}  // namespace kestrelwick
