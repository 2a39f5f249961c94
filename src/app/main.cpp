// Kestrelwick: a world clock in the desktop's panel. The one place where the real system
// adapters are made and joined.
#include <QApplication>

#include <cstdio>

#include "adapters/settings/json_settings.h"
#include "adapters/clock/qt_clock.h"
#include "adapters/desktop/autostart.h"
#include "adapters/desktop/clipboard.h"
#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "adapters/bus/single_instance.h"
#include "adapters/tzdata/zone_watcher.h"
#include "app/kestrelwick_app.h"
#include "adapters/desktop/platform_choice.h"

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
        std::fprintf(stderr, "kestrelwick: Kestrelwick is already running (process %lld); without a session bus it "
                             "cannot be asked to show its clocks, so this one leaves.\n",
                     static_cast<long long>(instance.lockHolder()));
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
