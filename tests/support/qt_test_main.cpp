// Runs GoogleTest inside a Qt application on the offscreen platform, with a private home and
// config directory so nothing touches the developer's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "support/scenario.h"

#ifdef KESTRELWICK_PRIVATE_BUS
#include "support/private_bus.h"
#endif

int main(int argc, char** argv) {
    // A scenario child keeps the home its parent test made.
    const bool scenarioChild = std::getenv("KESTRELWICK_SCENARIO") != nullptr;
    static std::optional<QTemporaryDir> home;
    if (!scenarioChild) {
        home.emplace();
        setenv("HOME", home->path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    }
    // Offscreen always; a test run may give it screens of its own (offscreen:configfile=...).
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strncmp(platform, "offscreen", 9) != 0) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef KESTRELWICK_PRIVATE_BUS
    // A session bus of our own, started before anything connects to one.
    static kestrelwick::testing::PrivateSessionBus bus;
    if (!bus.start()) return 1;
#endif
    ::testing::InitGoogleTest(&argc, argv);
#ifdef KESTRELWICK_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    if (const char* scenario = std::getenv("KESTRELWICK_SCENARIO")) {
        auto it = kestrelwick::testing::scenarios().find(scenario);
        return it == kestrelwick::testing::scenarios().end() ? 125 : it->second();
    }
    return RUN_ALL_TESTS();
}
