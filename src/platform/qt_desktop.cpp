/*
 * Puts text on the desktop clipboard and switches start at login on and off by writing, hiding or
 * deleting a desktop entry. The autostart state lives in the files alone: isEnabled() reads them
 * afresh, and registerItem() and unregisterItem() report success only when it agrees with them.
 * The user's entry takes precedence over one in the system directories. The paths come in through
 * the constructor, and systemPaths() supplies the real ones.
 */
#include "platform/qt_desktop.h"

#include "platform/atomic_file.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace kestrelwick {

// Only the Clipboard mode is touched, so on X11 the selection pasted with the middle button stays
// as it was.
void QtClipboard::clear() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

void QtClipboard::setText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

namespace {

constexpr auto entryName = "kestrelwick.desktop";

// The keys of the [Desktop Entry] group, last value winning, as launchers read them.
QMap<QString, QString> desktopEntryKeys(const QString& path) {
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        // Keys outside the main group are skipped, so the Exec of an action group further down
        // cannot replace the main one.
        if (!inGroup || line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Split at the first "=", so Exec=a --b=c keeps "a --b=c" as its value. A line with no key
        // before the sign is ignored.
        if (eq > 0) keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

bool entryIsEnabled(const QString& path) {
    if (!QFileInfo::exists(path)) return false;
    const auto keys = desktopEntryKeys(path);
    // Either key can switch the entry off, and an entry with neither counts as on. The comparison
    // is exact, in lower case.
    return keys.value(QStringLiteral("Hidden")) != QStringLiteral("true") &&
           keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QStringLiteral("false");
}

}  // namespace

XdgAutostart::XdgAutostart(Paths paths) : paths_(std::move(paths)) {}

XdgAutostart::Paths XdgAutostart::systemPaths() {
    Paths paths;
    paths.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    // The order is kept because systemEntry() takes the first directory that holds the entry.
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) paths.systemConfigs << dir;
    paths.executable = QCoreApplication::applicationFilePath();
    return paths;
}

QString XdgAutostart::entryPath() const {
    return paths_.configHome + QStringLiteral("/autostart/") + QLatin1String(entryName);
}

QString XdgAutostart::systemEntry() const {
    for (const QString& dir : paths_.systemConfigs) {
        const QString path = dir + QStringLiteral("/autostart/") + QLatin1String(entryName);
        if (QFileInfo::exists(path)) return path;
    }
    return {};
}

// Works in layers whose order matters: the last pass must also double the backslashes the first
// one added. For /opt/a$b the first gives "/opt/a\$b" and the last "/opt/a\\$b"; a single
// backslash in the path ends up as four.
QString XdgAutostart::execValue(const QString& executable) {
    // The argument in double quotes, with ", `, $ and \ escaped by a backslash ...
    QString quoted = QStringLiteral("\"");
    for (QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    // ... "%" doubled so no field code is read into it ...
    quoted.replace(u'%', QStringLiteral("%%"));
    // ... and the string-value escapes on top.
    QString value;
    for (QChar c : quoted) {
        if (c == u'\\') value += QStringLiteral("\\\\");
        else if (c == u'\n') value += QStringLiteral("\\n");
        else if (c == u'\t') value += QStringLiteral("\\t");
        else if (c == u'\r') value += QStringLiteral("\\r");
        else value += c;
    }
    return value;
}

bool XdgAutostart::registerItem() {
    // The option is added outside the quotes so that it becomes a separate argument. arg() runs
    // once, so a "%1" inside the path is not filled in again.
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Kestrelwick\n"
                              "Comment=World clock in the panel\n"
                              "Exec=%1\n"
                              "Icon=kestrelwick\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(paths_.executable) + QStringLiteral(" --autostart"));
    return writeFileAtomically(entryPath(), entry.toUtf8()) && isEnabled();
}

bool XdgAutostart::unregisterItem() {
    const QString path = entryPath();
    // Deleting the user's file would bring the system entry back into effect, so a hidden one
    // covers it instead.
    if (!systemEntry().isEmpty()) {
        const QByteArray hidden = "[Desktop Entry]\nType=Application\nName=Kestrelwick\nHidden=true\n";
        return writeFileAtomically(path, hidden) && !isEnabled();
    }
    // With no system entry, a user's file that is already gone counts as success.
    if (QFileInfo::exists(path) && !QFile::remove(path)) return false;
    return !isEnabled();
}

bool XdgAutostart::isEnabled() {
    const QString user = entryPath();
    // When the user's file exists it decides alone, even if it is disabled and the system one is
    // enabled.
    if (QFileInfo::exists(user)) return entryIsEnabled(user);
    const QString system = systemEntry();
    return !system.isEmpty() && entryIsEnabled(system);
}

}  // namespace kestrelwick
