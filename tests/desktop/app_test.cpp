// The application as a whole: without a tray, a second launch, a zone database with nothing in
// it, and a real change of the system's zone reaching the label and the panel.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include "adapters/bus/single_instance.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "adapters/tzdata/zone_watcher.h"
#include "desktop/app_fixture.h"
#include "ui/clock_panel.h"
#include "ui/clock_row.h"
#include "ui/panel_window.h"

namespace kestrelwick {
namespace {

using AppTest = testing::AppOnPrivateBus;

// The same for the object a second launch calls: the clock runs, and says it cannot be reached.
TEST_F(AppTest, AnInstanceThatCannotBeReachedSaysSo) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QObject squatter;
    // The object takes the path first, so the instance cannot register its own there. The lock
    // file lies in a fresh directory and is free, which is why the role is still Primary: holding
    // the lock and being reachable are separate results.
    ASSERT_TRUE(bus.registerObject(QLatin1String(SingleInstance::objectPath), &squatter, QDBusConnection::ExportAllSlots));
    QTemporaryDir runtime;
    {
        SingleInstance instance(runtime.path() + QStringLiteral("/kestrelwick.lock"));
        EXPECT_EQ(instance.acquire(), SingleInstance::Role::Primary);
        EXPECT_FALSE(instance.reachable());
    }
    // The session bus connection is shared by the whole process and outlives this test; the path
    // has to be free again for the test with a second instance.
    bus.unregisterObject(QLatin1String(SingleInstance::objectPath));
}

// The watcher is never started, so no tray item can register, and after the 50 ms wait the
// application settles on an ordinary window. Its title then carries the text the tray label would
// have, and has to follow a change of the menu-bar zone: 17:00 UTC is 9:00 AM PST and 10:30 PM
// IST.
TEST_F(AppTest, WithoutAnyTrayThePanelIsAWindow) {
    auto& a = startApp(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.presence() != KestrelwickApp::Presence::Waiting; }, 2000));
    ASSERT_EQ(a.presence(), KestrelwickApp::Presence::Window);  // offscreen has no tray
    ASSERT_TRUE(a.isPanelOpen());
    EXPECT_TRUE(a.panelWindow()->isOrdinaryWindow());
    EXPECT_EQ(a.panelWindow()->windowTitle(), QStringLiteral("PST  Tue 9:00 AM"));
    a.store().setMenuBarZoneID("Asia/Kolkata");
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.panelWindow()->windowTitle() == QStringLiteral("IST  Tue 10:30 PM"); }, 2000));
}

TEST_F(AppTest, SecondInstanceTogglesTheFirstAndExits) {
    QTemporaryDir runtime;
    SingleInstance instance(runtime.path() + QStringLiteral("/kestrelwick.lock"));
    ASSERT_EQ(instance.acquire(), SingleInstance::Role::Primary);
    EXPECT_TRUE(instance.reachable());
    ASSERT_TRUE(watcher.start());
    auto& a = startApp();
    // The test joins the two objects itself: a request from the second launch becomes a toggle,
    // which opens the panel because it starts out closed.
    QObject::connect(&instance, &SingleInstance::activateRequested, &a, [&a] { a.togglePanel(); });
    ASSERT_TRUE(waitForRegistration(1));

    QTemporaryDir home;
    QProcess second;
    // The second process starts from this one's environment, so it looks for the same session bus.
    // It shares the runtime directory, where it meets the lock held above, but has a home of its
    // own, so any settings it wrote would show up there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KESTRELWICK_BINARY), {});
    // The wait keeps this process's event loop running. The second launch calls an object that
    // lives here, and a blocking wait on the process would leave that call unanswered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // A clean exit alone does not show that the call got through; the open panel does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.isPanelOpen(); }, 2000));
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/kestrelwick/settings.json")));
}

TEST_F(AppTest, StartsWithAnEmptyZoneDatabaseAndUnknownIdentifiers) {
    QTemporaryDir empty;
    // With no zone files and no known identifiers, even the current zone, Europe/Paris, cannot be
    // found, and the application falls back to UTC for the label and the user's own row.
    QtZoneDatabase none(text, {.zoneInfoDirectory = empty.path(),
                               .currentZoneID = [] { return std::string("Europe/Paris"); },
                               .knownIdentifiers = [] { return std::vector<std::string>{}; }});
    settings.values["zoneIDs"] = std::vector<std::string>{"Asia/Tokyo", "Gone/Zone"};
    settings.values["menuBarZoneID"] = std::string("Gone/Zone");
    ASSERT_TRUE(watcher.start());
    KestrelwickApp a(AppServices{{clock, ticker, zoneChanges, settings, none}, text, clipboard, delay, login, windows}, {});
    a.start();
    ASSERT_TRUE(waitForRegistration(1));
    EXPECT_EQ(a.statusItem()->label(), QStringLiteral("UTC  Tue 5:00 PM"));
    a.togglePanel();
    ASSERT_TRUE(a.isPanelOpen());
    ClockPanel* panel = a.panelWindow()->panel();
    // Neither stored identifier can be resolved, so no row is shown for them, yet both must stay
    // in the store, as the last check confirms.
    EXPECT_TRUE(panel->zoneRows().empty());
    EXPECT_EQ(panel->localRow()->text(ClockRow::Part::Headline), QStringLiteral("You \u00B7 UTC"));
    QLineEdit* field = panel->findChild<QLineEdit*>(QStringLiteral("addField"));
    QTest::keyClicks(field, QStringLiteral("tokyo"));
    // Lets queued work run first, so that an empty result list is not merely one that has yet to
    // be filled.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->shownResults().empty());
    EXPECT_EQ(a.store().zoneIDs().size(), 2u);  // nothing the user had is dropped
}

// The whole chain on the real zone database: the localtime link is replaced, the watcher sees
// it, and the label and the open panel show the new zone (here in about 0.3 s: the debounce).
TEST_F(AppTest, ARealZoneChangeReachesTheLabelAndThePanel) {
    QTemporaryDir etc;
    const QString link = etc.path() + QStringLiteral("/localtime");
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/America/New_York"), link));
    // Takes everything after "zoneinfo/" in the link's target, such as "America/New_York". The
    // database and the watcher share this function, so both read the zone from the same link and
    // cannot disagree.
    auto readZone = [link] { return QFile::symLinkTarget(link).section(QStringLiteral("zoneinfo/"), 1).toStdString(); };
    QtZoneDatabase real(text, {.currentZoneID = readZone});
    // This hides the fixture's watcher, which is the fake tray host and is reached through this->
    // below. The system bus is left out so that only the watched directory can report a change.
    ZoneWatcher watcher({.watchedDirectory = etc.path(), .currentZoneID = readZone, .useSystemBus = false});
    settings.values["zoneIDs"] = std::vector<std::string>{"Asia/Tokyo"};
    settings.values["menuBarZoneID"] = std::string("Not/AZone");  // the label follows the user's zone
    ASSERT_TRUE(this->watcher.start());
    KestrelwickApp a(AppServices{{clock, ticker, watcher, settings, real}, text, clipboard, delay, login, windows}, {});
    a.start();
    ASSERT_TRUE(waitForRegistration(1));
    EXPECT_EQ(a.statusItem()->label(), QStringLiteral("EST  Tue 12:00 PM"));
    a.togglePanel();
    // The row is fetched once and read again after the change, so the panel has to update this row
    // in place and not replace it.
    ClockRow* own = a.panelWindow()->panel()->localRow();
    auto headline = [&] { return own->text(ClockRow::Part::Headline).value_or(QString()); };
    EXPECT_EQ(headline(), QStringLiteral("You \u00B7 New York"));

    const QString staged = etc.path() + QStringLiteral("/localtime.new");
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Paris"), staged));
    // The new link is made beside the old one and renamed over it, so the watched name never goes
    // missing. The C function is used because QFile::rename does not overwrite an existing file.
    ASSERT_EQ(::rename(staged.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    // The fake clock stands still at 17:00 UTC, so the step from 12:00 PM EST to 6:00 PM CET comes
    // from the zone alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.statusItem()->label() == QStringLiteral("CET  Tue 6:00 PM"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return headline() == QStringLiteral("You \u00B7 Paris"); }, 2000));
}

}  // namespace
}  // namespace kestrelwick
