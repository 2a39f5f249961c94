// Kestrelwick: a world clock in the desktop's panel. The one place where the real system
// adapters are made and joined.
#include <QApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "adapters/bus/single_instance.h"
#include "adapters/clock/qt_clock.h"
#include "adapters/desktop/autostart.h"
#include "adapters/desktop/clipboard.h"
#include "adapters/desktop/no_window_system.h"
#include "adapters/desktop/platform_choice.h"
#include "adapters/desktop/x11_window_system.h"
#include "adapters/settings/json_settings.h"
#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "adapters/tzdata/zone_watcher.h"
#include "app/kestrelwick_app.h"

using namespace kestrelwick;

namespace {

// Qt's own options, which QApplication takes out of the arguments. Qt reads them with one dash or
// two; these take the next argument as their value, or after "=" for the last three.
constexpr std::string_view qtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "display", "name", "visual", "session",
    "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "style", "stylesheet"};
constexpr std::string_view qtFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"};
constexpr std::string_view qtOptionsWithEquals[] = {"style=", "stylesheet=", "qmljsdebugger="};

constexpr const char* helpText =
    "Usage: kestrelwick [--autostart] [Qt options]\n"
    "A world clock in the desktop panel: the tray item shows one city's time, and a\n"
    "click opens every city you work with.\n"
    "\n"
    "  --autostart   as started by \"Open at login\": wait up to 30 seconds for the\n"
    "                panel's tray, and open nothing when the clock runs already\n"
    "  -h, --help    print these options and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "Qt's own options (-platform, -display, -style, -reverse and the rest) go to Qt.\n";

int refuse(const char* what, std::string_view arg) {
    std::fprintf(stderr, "kestrelwick: %s '%.*s'; 'kestrelwick --help' lists the options\n", what,
                 static_cast<int>(arg.size()), arg.data());
    return 2;
}

// Answers --help, --version and what the program does not know before anything else, with no
// display and no bus: the exit status when the program ends there, nothing when it goes on.
std::optional<int> answerCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            if (arg == "--version") std::printf("kestrelwick %s\n", KESTRELWICK_VERSION);
            else std::fputs(helpText, stdout);
            // A full disk or a closed pipe is not an answer given.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                std::perror("kestrelwick: cannot write the answer");
                return 1;
            }
            return 0;
        }
        if (arg == XdgAutostart::atLoginArgument) continue;
        if (!arg.starts_with('-')) return refuse("unexpected argument", arg);
        const std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        const auto isName = [name](std::string_view n) { return name == n; };
        const auto isPrefix = [name](std::string_view p) { return name.starts_with(p); };
        if (std::ranges::any_of(qtFlags, isName) || std::ranges::any_of(qtOptionsWithEquals, isPrefix)) continue;
        if (!std::ranges::any_of(qtOptionsWithValue, isName)) return refuse("unknown option", arg);
        if (++i == argc) return refuse("no value after", arg);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = answerCommandLine(argc, argv)) return *status;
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
    // X11 tells where the docks are and every press; elsewhere Qt's work area is all there is.
    std::unique_ptr<WindowSystem> windowSystem = X11WindowSystem::forThisDisplay();
    if (!windowSystem) windowSystem = std::make_unique<NoWindowSystem>();

    KestrelwickApp kestrelwick({{clock, ticker, zoneChanges, settings, zones}, text, clipboard, delay, loginItem, *windowSystem},
                               atLogin ? KestrelwickApp::Options::startedAtLogin() : KestrelwickApp::Options::startedByHand());
    QObject::connect(&instance, &SingleInstance::activateRequested, &kestrelwick,
                     [&kestrelwick] { kestrelwick.launchedAgain(); });
    kestrelwick.start();
    if (instance.sessionBusWasLost()) return 0;  // lost before the loop ran, where quit() does nothing
    return app.exec();
}
