// Kestrelwick: a world clock in the desktop's panel. The one place where the real system
// adapters are made and joined.
#include <QApplication>
#include <QDir>

#include <cstdio>

#include "platform/json_settings.h"
#include "platform/qt_clock.h"
#include "platform/qt_desktop.h"
#include "platform/qt_text_service.h"
#include "platform/qt_time_zones.h"
#include "platform/single_instance.h"
#include "platform/zone_watcher.h"
#include "ui/kestrelwick_app.h"
#include "ui/platform_choice.h"

using namespace kestrelwick;

int main(int argc, char** argv) {
    if (!preparePlatform(argc, argv)) return 1;  // no display at all: said on stderr
    QApplication app(argc, argv);
    endPlatformProbe();
    QApplication::setApplicationName(QStringLiteral("kestrelwick"));
    QApplication::setDesktopFileName(QStringLiteral("kestrelwick"));

    // The login entry starts the program with this argument: a tray is on its way.
    const bool atLogin = QApplication::arguments().contains(QLatin1String(XdgAutostart::atLoginArgument));
    SingleInstance instance(SingleInstance::defaultLockPath());
    if (instance.acquire() == SingleInstance::Role::Secondary) {
        // The clock runs already: open its panel (not at login), and leave.
        if (atLogin || SingleInstance::activatePrimary()) return 0;
        std::fprintf(stderr, "kestrelwick: Kestrelwick is already running (process %lld) with the settings in %s; "
                             "it cannot be asked over this session's bus to show its clocks (it runs in another "
                             "session, or without a bus), so this one leaves.\n",
                     static_cast<long long>(instance.lockHolder()),
                     qPrintable(QDir::toNativeSeparators(JsonSettingsStore::defaultDirectory())));
        return 1;
    }
    // Settings are saved as they change, so when the session ends the clock just ends too.
    QObject::connect(&instance, &SingleInstance::sessionBusLost, &app, &QCoreApplication::quit);

    SystemWallClock clock;
    QtTicker ticker;
    QtTextService text;
    QtZoneDatabase zones(text);
    // The zone is compared as the clock itself reads it, so every way of naming it is followed.
    ZoneWatcher zoneChanges({.currentZoneID = [&zones] { return zones.current().identifier(); }});
    JsonSettingsStore settings(JsonSettingsStore::defaultDirectory());
    QtClipboard clipboard;
    BootTimeDelay delay;
    XdgAutostart loginItem(XdgAutostart::systemPaths());

    KestrelwickApp kestrelwick({{clock, ticker, zoneChanges, settings, zones}, text, clipboard, delay, loginItem},
                               atLogin ? KestrelwickApp::Options::startedAtLogin() : KestrelwickApp::Options::startedByHand());
    QObject::connect(&instance, &SingleInstance::activateRequested, &kestrelwick,
                     [&kestrelwick] { kestrelwick.launchedAgain(); });
    kestrelwick.start();
    if (instance.sessionBusWasLost()) return 0;  // lost before the loop ran, where quit() does nothing
    return app.exec();
}
