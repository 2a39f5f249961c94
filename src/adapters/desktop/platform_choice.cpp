/*
 * Works out which Qt platforms can start here and hands the list to Qt through argv or the
 * environment, so it has to run before the QGuiApplication is constructed. preparePlatform()
 * gathers the request, and choosePlatform() filters it by asking platformProblem() about each
 * distinct key: first whether a plugin is installed, then whether the display answers. A
 * successful X check leaves a shared connection open. After preparePlatform() succeeds, the caller
 * closes it with endPlatformProbe() once Qt has connected; on failure preparePlatform() closes it
 * itself.
 */
#include "adapters/desktop/platform_choice.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QSet>
#include <QStringList>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace kestrelwick {

namespace {

// The order is the preference: with both usable, Qt is given "xcb;wayland" and tries them from the
// left.
const QStringList preferred = {QStringLiteral("xcb"), QStringLiteral("wayland")};

// Cuts off the options after the colon, so "XCB:name=value" gives "xcb". The key is for comparing
// only; Qt still gets the string with its options.
QString keyOf(const QString& platform) { return platform.section(u':', 0, 0).trimmed().toLower(); }

// The directories Qt looks in for platform plugins: its platform plugin path, QT_PLUGIN_PATH,
// then its own plugin directory.
QStringList platformPluginDirectories() {
    QStringList dirs;
    const QString platformPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platformPath.isEmpty()) dirs << platformPath;
    for (const QString& dir : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        dirs << dir + QStringLiteral("/platforms");
    dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    return dirs;
}

// Whether a platform plugin for `key` is installed. X11 and Wayland by the files Qt ships them
// in (libqxcb.so; libqwayland-generic.so, libqwayland-egl.so, ...), which costs nothing at each
// start; any other platform by the keys in the plugins' metadata (nothing is loaded).
bool pluginInstalled(const QString& key) {
    const bool wayland = key.startsWith(QStringLiteral("wayland"));
    for (const QString& dir : platformPluginDirectories()) {
        const QDir platforms(dir);
        if (key == QStringLiteral("xcb")) {
            if (platforms.exists(QStringLiteral("libqxcb.so"))) return true;
        } else if (wayland) {
            // Plain "wayland" accepts any of the generic or specific plugins, while "wayland-egl"
            // needs exactly libqwayland-egl.so.
            const QString pattern = key == QStringLiteral("wayland") ? QStringLiteral("libqwayland-*.so")
                                                                     : QStringLiteral("libq%1.so").arg(key);
            if (!platforms.entryList({pattern}, QDir::Files).isEmpty()) return true;
        } else {
            for (const QString& file : platforms.entryList({QStringLiteral("*.so")}, QDir::Files)) {
                QPluginLoader loader(platforms.filePath(file));
                const QJsonArray keys = loader.metaData().value(QStringLiteral("MetaData")).toObject()
                                            .value(QStringLiteral("Keys")).toArray();
                for (const auto& found : keys)
                    if (found.toString().compare(key, Qt::CaseInsensitive) == 0) return true;
            }
        }
    }
    return false;
}

// The connection that showed the X server answers, kept until Qt has its own: an X server whose
// last client leaves resets itself, and Qt would wait for that.
xcb_connection_t* x11Probe = nullptr;

QString x11Problem() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) return QStringLiteral("no X display (DISPLAY is not set)");
    // An earlier check already holds a connection; opening another would overwrite the pointer and
    // leak the first.
    if (x11Probe) return {};
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for
    // separately, and the failed object still needs xcb_disconnect() to free it.
    if (connection && xcb_connection_has_error(connection) == 0) {
        x11Probe = connection;
        return {};
    }
    if (connection) xcb_disconnect(connection);
    return QStringLiteral("the X display %1 does not answer").arg(QString::fromLocal8Bit(display));
}

QString waylandProblem() {
    if (!qgetenv("WAYLAND_SOCKET").isEmpty()) return {};  // a socket handed over by the compositor
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty()) name = "wayland-0";
    QByteArray path = name;
    // An absolute WAYLAND_DISPLAY is used as it stands. A bare name is joined to the runtime
    // directory: "wayland-0" under /run/user/1000 gives /run/user/1000/wayland-0.
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return QStringLiteral("no Wayland display (XDG_RUNTIME_DIR is not set)");
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, leaving room for the final zero that the cleared
    // structure supplies. With Linux's 108 bytes the longest path accepted has 107.
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return QStringLiteral("no Wayland display at %1").arg(QString::fromLocal8Bit(path));
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool reachable = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    if (!reachable) return QStringLiteral("no Wayland display at %1").arg(QString::fromLocal8Bit(path));
    return {};
}

}  // namespace

// Returns an empty string when the platform can be used, otherwise the reason for the user. The
// plugin is checked first, so no display is contacted for a platform Qt could not load. Platforms
// other than X11 and Wayland need only their plugin.
QString platformProblem(const QString& key) {
    const bool wayland = key.startsWith(QStringLiteral("wayland"));
    if (!pluginInstalled(key)) {
        if (wayland) return QStringLiteral("Qt's Wayland plugin is not installed (Debian: qt6-wayland)");
        return QStringLiteral("Qt has no \"%1\" platform plugin here").arg(key);
    }
    if (key == QStringLiteral("xcb")) return x11Problem();
    if (wayland) return waylandProblem();
    return {};
}

// Keeps the usable platforms in the order asked. If "wayland;xcb" is requested and only X answers,
// the result is "xcb" with no message. If "wayland" alone is requested and fails, the preferred
// list is tried, and the result is "xcb" with a message saying so. An empty platforms string means
// nothing can start.
PlatformChoice choosePlatform(const QString& requested, const std::function<QString(const QString& key)>& problem) {
    QStringList asked;
    // Parts without a key, such as a lone space or ":x", are dropped; if none remain, the request
    // counts as not made.
    for (const QString& platform : requested.split(u';', Qt::SkipEmptyParts))
        if (!keyOf(platform).isEmpty()) asked << platform.trimmed();
    const bool userChose = !asked.isEmpty();

    QStringList usable;
    QStringList reasons;
    QSet<QString> tried;
    auto consider = [&](const QStringList& platforms) {
        for (const QString& platform : platforms) {
            const QString key = keyOf(platform);
            // Each key is checked once, and its first spelling is the one kept. In the fallback
            // round this also skips a platform that already failed, so its reason is not listed
            // twice.
            if (tried.contains(key)) continue;
            tried.insert(key);
            const QString why = problem(key);
            if (why.isEmpty()) usable << platform;
            else reasons << QStringLiteral("%1: %2").arg(key, why);
        }
    };
    consider(userChose ? asked : preferred);

    PlatformChoice choice;
    if (usable.isEmpty() && userChose) {
        // What the user asked for cannot start; rather than stop, take what this program prefers.
        const QStringList askedReasons = reasons;
        // This call may append to reasons, which is why the failures of the requested platforms
        // were copied beforehand.
        consider(preferred);
        if (!usable.isEmpty())
            choice.message = QStringLiteral("kestrelwick: the Qt platform \"%1\" you chose cannot start here (%2); using %3 instead.")
                                 .arg(asked.join(u';'), askedReasons.join(QStringLiteral("; ")), usable.first());
    }
    if (usable.isEmpty()) {
        choice.message = QStringLiteral("kestrelwick: cannot open a window: no display it can use (%1).")
                             .arg(reasons.join(QStringLiteral("; ")));
        return choice;
    }
    choice.platforms = usable.join(u';');
    return choice;
}

// Clearing the pointer makes a second call, or one without a probe, do nothing.
void endPlatformProbe() {
    if (x11Probe) xcb_disconnect(x11Probe);
    x11Probe = nullptr;
}

bool preparePlatform(int argc, char** argv) {
    // Qt's own -platform (or --platform) argument wins over the environment, as in Qt.
    int platformArgument = 0;
    // Stopping one short of argc means a flag in last place, with no value after it, is ignored.
    // If -platform is repeated, the last one counts. Index 0 can stand for "not given" because
    // argv[0] is never an option's value.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) platformArgument = i + 1;
        // Qt's -display names the X server to use: look for that one.
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0) qputenv("DISPLAY", argv[i + 1]);
    }
    const QString requested = platformArgument ? QString::fromLocal8Bit(argv[platformArgument])
                                               : qEnvironmentVariable("QT_QPA_PLATFORM");
    // The loop has to finish before this, since the X check reads the DISPLAY that a -display
    // argument may have just set.
    const PlatformChoice choice = choosePlatform(requested, platformProblem);
    if (!choice.message.isEmpty()) std::fprintf(stderr, "%s\n", choice.message.toLocal8Bit().constData());
    if (choice.platforms.isEmpty()) {
        endPlatformProbe();
        return false;
    }
    // The choice goes back where the request came from. As the argument beats the environment in
    // Qt, setting only the variable would leave Qt with the original request.
    if (platformArgument) {
        static QByteArray chosen;  // argv must outlive the application
        chosen = choice.platforms.toLocal8Bit();
        argv[platformArgument] = chosen.data();
    } else {
        qputenv("QT_QPA_PLATFORM", choice.platforms.toLocal8Bit());
    }
    return true;
}

}  // namespace kestrelwick
