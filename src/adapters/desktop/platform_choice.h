#pragma once

#include <QString>

#include <functional>

namespace kestrelwick {

// Which Qt platforms to offer, in order, for what the user asked (QT_QPA_PLATFORM or -platform;
// empty when nothing was asked). Without a request the program prefers X11, through XWayland on
// a Wayland session, where desktops place the popup beside the tray item, then native Wayland.
// `problem` says why a platform (its plugin key) cannot start here, or nothing when it can.
struct PlatformChoice {
    QString platforms;  // for QT_QPA_PLATFORM; empty when no platform can start
    QString message;    // for the user, when the request cannot be followed or nothing can start
};
PlatformChoice choosePlatform(const QString& requested, const std::function<QString(const QString& key)>& problem);

// Why the platform `key` cannot start on this system (its plugin is missing, its display does not
// answer), or nothing when it can.
QString platformProblem(const QString& key);

// Before the QApplication exists: picks the platforms and hands them to Qt, so that it never
// aborts for a missing one. False, after telling the user on stderr, when none can start.
bool preparePlatform(int argc, char** argv);
// Once the QApplication exists: lets go of what the choice kept open.
void endPlatformProbe();

}  // namespace kestrelwick
