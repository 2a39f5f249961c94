// The program as a terminal user or a packager runs it: --help, --version and unknown options are
// answered at once, on a machine with no display and no session bus, and touch nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace {

struct Outcome {
    // Stays -1 when the program hangs or crashes. The tests expect 0, 1 or 2, so such a run can't
    // pass for an answer.
    int status = -1;
    QString out, err;
};

// Runs the program with no display, no Wayland socket and no session bus, in a home and runtime
// folder of its own that `dir` checks afterwards.
Outcome runProgram(const QStringList& args, const QTemporaryDir& dir, const QString& stdoutFile = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is kept. QT_QPA_PLATFORM has to go too: a value such as
    // offscreen, inherited from the test run, would let Qt start without a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                             "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_DIRS"}) {
        env.remove(QString::fromLatin1(name));
    }
    // Home, settings and runtime folder all lie under `dir`, so whatever the program writes to
    // them shows up in leftNothing.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    QProcess program;
    program.setProcessEnvironment(env);
    // With a file set here the output bypasses the pipe, and `out` comes back empty.
    if (!stdoutFile.isEmpty()) program.setStandardOutputFile(stdoutFile);
    program.start(QStringLiteral(KESTRELWICK_BINARY), args);
    if (!program.waitForFinished(20000)) {
        // Killing doesn't wait for the end, so the second wait lets the process go before QProcess
        // is destroyed. ADD_FAILURE marks the test failed but doesn't leave the function; the
        // return does.
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "still running: " << args.join(u' ').toStdString();
        return {};
    }
    // After a crash the exit code means nothing, so the default Outcome stands in for it.
    if (program.exitStatus() != QProcess::NormalExit) return {};
    return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardOutput()),
            QString::fromLocal8Bit(program.readAllStandardError())};
}

bool leftNothing(const QTemporaryDir& dir) {
    // Without Hidden a dotfile would go unseen, and without System a socket or a dangling link
    // would.
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

// The first run's help text is checked for its parts and width, then serves as the expected output
// for the other ways of asking for help.
TEST(CommandLineTest, HelpAndVersionAnswerWithNoDisplayAndNoBus) {
    QTemporaryDir dir;
    const Outcome help = runProgram({QStringLiteral("--help")}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, QString());
    for (const char* part : {"Usage: kestrelwick", "--autostart", "--help", "--version", "-platform"}) {
        EXPECT_TRUE(help.out.contains(QLatin1String(part))) << part << " missing from:\n" << help.out.toStdString();
    }
    for (const QString& line : help.out.split(u'\n')) EXPECT_LE(line.size(), 80) << line.toStdString();

    // The macro must be a string literal, since it is joined to its neighbours at compile time.
    const QString version = QStringLiteral("kestrelwick " KESTRELWICK_VERSION "\n");
    // An option that takes a value swallows the next argument: after --style the first --version
    // is a style name, and the second one asks. The last row shows that an unknown option after
    // --version no longer matters.
    const struct {
        QStringList args;
        QString out;
    } cases[] = {
        {{QStringLiteral("-h")}, help.out},
        {{QStringLiteral("--autostart"), QStringLiteral("--help")}, help.out},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--help")}, help.out},
        {{QStringLiteral("--version")}, version},
        {{QStringLiteral("-reverse"), QStringLiteral("-style=Fusion"), QStringLiteral("--version")}, version},
        {{QStringLiteral("--style"), QStringLiteral("--version"), QStringLiteral("--version")}, version},
        {{QStringLiteral("--version"), QStringLiteral("--no-such-option")}, version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Outcome run = runProgram(c.args, dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, QString());
    }
    EXPECT_TRUE(leftNothing(dir));  // no lock taken, no settings written: the clock never started
}

TEST(CommandLineTest, WhatTheProgramDoesNotKnowIsRefusedWithStatus2) {
    const QString hint = QStringLiteral("; 'kestrelwick --help' lists the options\n");
    // Arguments count from left to right, so -x is refused although --help follows. Names must
    // match whole: -platformx isn't -platform with something added, and --autostart takes no
    // value.
    const struct {
        QStringList args;
        QString err;
    } cases[] = {
        {{QStringLiteral("--frobnicate")}, QStringLiteral("kestrelwick: unknown option '--frobnicate'") + hint},
        {{QStringLiteral("-x"), QStringLiteral("--help")}, QStringLiteral("kestrelwick: unknown option '-x'") + hint},
        {{QStringLiteral("--autostart=yes")}, QStringLiteral("kestrelwick: unknown option '--autostart=yes'") + hint},
        {{QStringLiteral("-platformx"), QStringLiteral("xcb")}, QStringLiteral("kestrelwick: unknown option '-platformx'") + hint},
        {{QStringLiteral("--autostart"), QStringLiteral("clocks.txt")},
         QStringLiteral("kestrelwick: unexpected argument 'clocks.txt'") + hint},
        {{QStringLiteral("-platform")}, QStringLiteral("kestrelwick: no value after '-platform'") + hint},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Outcome run = runProgram(c.args, dir);
        // Status 2 is kept apart from 1, which the tests below expect when the window or the
        // answer fails.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, QString());
        EXPECT_EQ(run.err, c.err);
    }
    // One folder serves all the runs, so this single check covers them all.
    EXPECT_TRUE(leftNothing(dir));
}

// --autostart and Qt's options are not refused: they reach the clock, which here finds no display.
TEST(CommandLineTest, AutostartAndQtOptionsGoOnToTheClock) {
    // In the second row --version is the window title, so no version may be printed. The third
    // mixes values given as the next argument, a value after an equals sign and a flag without
    // one.
    const QStringList cases[] = {
        {QStringLiteral("--autostart")},
        {QStringLiteral("-reverse"), QStringLiteral("--autostart"), QStringLiteral("-style"), QStringLiteral("Fusion"),
         QStringLiteral("--qwindowtitle"), QStringLiteral("--version")},
        {QStringLiteral("-name"), QStringLiteral("clock"), QStringLiteral("-plugin"), QStringLiteral("evdevkeyboard"),
         QStringLiteral("-stylesheet=none.qss"), QStringLiteral("-widgetcount")},
    };
    QTemporaryDir dir;
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const Outcome run = runProgram(args, dir);
        // Status 1 with the display message shows that the arguments were accepted; a refusal
        // would have ended with 2.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("kestrelwick: cannot open a window: no display"))) << run.err.toStdString();
    }
}

// An answer lost on a full disk or a closed pipe is not reported as given.
TEST(CommandLineTest, AnAnswerThatCannotBeWrittenFails) {
    QTemporaryDir dir;
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        // On Linux /dev/full opens normally but fails writes as a full disk does. Buffered output
        // may meet that error only when flushed, so a print call that seems to succeed proves
        // nothing.
        const Outcome run = runProgram({QString::fromLatin1(option)}, dir, QStringLiteral("/dev/full"));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("kestrelwick: cannot write the answer"))) << run.err.toStdString();
    }
}

}  // namespace
