/*
 * Works out the user's configuration directory from the environment, with homeDirectory() as the
 * fallback; a relative value counts as unset, and an empty result means that no absolute path was
 * found.
 */
#include "adapters/settings/xdg_dirs.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace kestrelwick {

QString homeDirectory() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home)) return home;
    // The entry sits in storage that a later getpwuid() may overwrite, so the path is copied out
    // here.
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir && account->pw_dir[0] == '/')
        return QFile::decodeName(account->pw_dir);
    return {};
}

QString xdgConfigHome() {
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) return QDir::cleanPath(configured);
    const QString home = homeDirectory();
    return home.isEmpty() ? QString() : QDir::cleanPath(home + QStringLiteral("/.config"));
}

}  // namespace kestrelwick
