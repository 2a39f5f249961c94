/*
 * Turns opening at login on and off by writing, hiding or removing a desktop entry, and tells the
 * state by reading the entries back. Registering and unregistering report success only after
 * isEnabled() confirms the result, not merely because a write went through. The user's entry
 * shadows a system-wide one even when it cannot be read; the system directories count only when
 * the user's entry is missing. Nothing is cached but the paths, so changes made by other programs
 * show at the next call.
 */
#include "adapters/desktop/autostart.h"

#include "adapters/desktop/desktop_entry.h"
#include "adapters/settings/own_file.h"
#include "adapters/settings/xdg_dirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <unistd.h>

namespace kestrelwick {

namespace {

constexpr auto entryName = "kestrelwick.desktop";
constexpr std::int64_t maxEntryBytes = 1 << 20;

// Links are followed, so a link in a bin directory equals the program it leads to. Both files must
// exist, because the canonical path of a missing file is empty and two missing files would
// otherwise compare equal.
bool sameProgram(const QString& a, const QString& b) {
    if (a == b) return true;
    const QFileInfo fa(a), fb(b);
    return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

}  // namespace

XdgAutostart::XdgAutostart(Paths paths) : paths_(std::move(paths)) {}

QString XdgAutostart::programPath(const QByteArray& path) {
    // Stateless makes a sequence cut off at the end an error instead of input awaiting more bytes.
    // The decoding itself happens on conversion to QString, so hasError() has to be asked after
    // that.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder(path);
    if (decoder.hasError() || !path.startsWith('/') || path.contains('\0')) return {};
    return decoded;
}

XdgAutostart::Paths XdgAutostart::systemPaths() {
    Paths paths;
    paths.configHome = xdgConfigHome();
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir)) paths.systemConfigs << dir;
    }
    if (paths.systemConfigs.isEmpty()) paths.systemConfigs << QStringLiteral("/etc/xdg");
    // The program's own path as bytes: one that is not UTF-8 cannot be written into an entry.
    char link[4096];
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link);
    // readlink() adds no terminator and does not report truncation, so a result that fills the
    // buffer is treated as a failure. An empty executable then makes registering fail and
    // isEnabled() false.
    paths.executable = n > 0 && n < ssize_t(sizeof link) ? programPath(QByteArray(link, n)) : QString();
    return paths;
}

QString XdgAutostart::entryPath() const {
    // Without this check an empty config home would give "/autostart/kestrelwick.desktop" at the
    // root of the file system.
    if (paths_.configHome.isEmpty()) return {};
    return paths_.configHome + QStringLiteral("/autostart/") + QLatin1String(entryName);
}

QString XdgAutostart::systemEntry() const {
    for (const QString& dir : paths_.systemConfigs) {
        const QString path = dir + QStringLiteral("/autostart/") + QLatin1String(entryName);
        // The first directory holding the entry wins, even if that entry is switched off; later
        // ones are not consulted.
        if (QFileInfo::exists(path)) return path;
    }
    return {};
}

bool XdgAutostart::entryStartsThisProgram(const FileRead& file) const {
    if (paths_.executable.isEmpty()) return false;
    if (file.status != FileRead::Status::Read) return false;
    const auto keys = desktopEntryKeys(file.bytes);
    // An absent key reads as an empty string and leaves the entry enabled; only the exact
    // lowercase values switch it off.
    if (keys.value(QStringLiteral("Hidden")) == QStringLiteral("true") ||
        keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false")) {
        return false;
    }
    // execCommand() drops the shell start written for a path with "%", so the comparison sees the
    // real program and not /bin/sh.
    const QStringList arguments = execCommand(keys.value(QStringLiteral("Exec")));
    if (arguments.isEmpty() || arguments.first().isEmpty()) return false;
    const QString program = arguments.first();
    if (program.contains(u'/')) return sameProgram(program, paths_.executable);
    // A bare name is looked up in PATH; one not found there is taken by its name.
    const QString found = QStandardPaths::findExecutable(program);
    if (!found.isEmpty()) return sameProgram(found, paths_.executable);
    return program == QFileInfo(paths_.executable).fileName();
}

bool XdgAutostart::registerItem() {
    if (paths_.executable.isEmpty() || entryPath().isEmpty()) return false;  // nothing a launcher could start
    // For /opt/k/app the line becomes Exec="/opt/k/app" --autostart.
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Kestrelwick\n"
                              "Comment=World clock in the panel\n"
                              "Exec=%1\n"
                              "Icon=kestrelwick\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(paths_.executable) + QStringLiteral(" ") + QLatin1String(atLoginArgument));
    return replaceOwnRegularFile(entryPath(), entry.toUtf8()).ok && isEnabled();
}

bool XdgAutostart::unregisterItem() {
    if (!isEnabled()) return true;  // nothing starts this program at login; what is there is left alone
    const QString path = entryPath();
    if (path.isEmpty()) return false;
    // Removing the user's file would uncover the system-wide entry and start the program again, so
    // a hiding entry is written in its place.
    if (!systemEntry().isEmpty()) {
        const QByteArray hidden = "[Desktop Entry]\nType=Application\nName=Kestrelwick\nHidden=true\n";
        return replaceOwnRegularFile(path, hidden).ok && !isEnabled();
    }
    // The user's own entry (or a link to it) that starts this program: removed; a link goes, not
    // the file it leads to.
    if (!QFile::remove(path)) return false;
    return !isEnabled();
}

bool XdgAutostart::isEnabled() {
    const QString user = entryPath();
    if (!user.isEmpty()) {
        const FileRead entry = readOwnRegularFile(user, maxEntryBytes);
        // Only Missing falls through to the system entry. A file that is there but could not be
        // read counts as disabled.
        if (entry.status != FileRead::Status::Missing) return entryStartsThisProgram(entry);
    }
    const QString system = systemEntry();
    return !system.isEmpty() && entryStartsThisProgram(readRegularFile(system, maxEntryBytes));
}

}  // namespace kestrelwick
