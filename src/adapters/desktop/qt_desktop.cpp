#include "adapters/desktop/qt_desktop.h"

#include "adapters/settings/own_file.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringDecoder>

#include <unistd.h>

namespace kestrelwick {

void QtClipboard::clear() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

void QtClipboard::setText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

namespace {

constexpr auto entryName = "kestrelwick.desktop";
constexpr std::int64_t maxEntryBytes = 1 << 20;

// The keys of the [Desktop Entry] group, last value winning, as launchers read them; nothing
// when `file` was not read.
QMap<QString, QString> desktopEntryKeys(const FileRead& file) {
    QMap<QString, QString> keys;
    if (file.status != FileRead::Status::Read) return keys;
    bool inGroup = false;
    for (const QByteArray& raw : file.bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0) keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

// One argument of an Exec value: in double quotes, with ", `, $ and \ escaped by a backslash,
// and "%" doubled so no field code is read into it.
QString quoteArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}

// GLib looks the first word of Exec up as it stands, before "%%" becomes "%", so a program whose
// path holds a "%" is started through the shell, which gets the path as its $0 and the
// arguments after it.
const QStringList shellStart{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\"")};
// What earlier versions wrote, which passed no arguments on.
const QStringList oldShellStart{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec \"$0\"")};

bool sameProgram(const QString& a, const QString& b) {
    if (a == b) return true;
    const QFileInfo fa(a), fb(b);
    return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

}  // namespace

XdgAutostart::XdgAutostart(Paths paths) : paths_(std::move(paths)) {}

QString XdgAutostart::programPath(const QByteArray& path) {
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
    paths.executable = n > 0 && n < ssize_t(sizeof link) ? programPath(QByteArray(link, n)) : QString();
    return paths;
}

QString XdgAutostart::entryPath() const {
    if (paths_.configHome.isEmpty()) return {};
    return paths_.configHome + QStringLiteral("/autostart/") + QLatin1String(entryName);
}

QString XdgAutostart::systemEntry() const {
    for (const QString& dir : paths_.systemConfigs) {
        const QString path = dir + QStringLiteral("/autostart/") + QLatin1String(entryName);
        if (QFileInfo::exists(path)) return path;
    }
    return {};
}

QString XdgAutostart::execValue(const QString& executable) {
    QString line;
    if (executable.contains(u'%')) {
        for (const QString& word : shellStart) line += quoteArgument(word) + u' ';
    }
    line += quoteArgument(executable);
    // The string-value escapes on top.
    QString value;
    for (QChar c : line) {
        if (c == u'\\') value += QStringLiteral("\\\\");
        else if (c == u'\n') value += QStringLiteral("\\n");
        else if (c == u'\t') value += QStringLiteral("\\t");
        else if (c == u'\r') value += QStringLiteral("\\r");
        else value += c;
    }
    return value;
}

QStringList XdgAutostart::execArguments(const QString& value) {
    // The string-value escapes ...
    QString line;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            line += n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n == u'r' ? QChar(u'\r') : n == u's' ? QChar(u' ') : n;
        } else {
            line += value[i];
        }
    }
    // ... then the quoting: words split at spaces, double quotes with backslash escapes inside.
    QStringList words;
    QString current;
    bool quoted = false, inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < line.size()) current += line[++i];
            else if (c == u'"') quoted = false;
            else current += c;
        } else if (c == u'"') {
            quoted = inWord = true;
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord) words << current;
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (quoted) return {};  // an unclosed quote: launchers refuse the line
    if (inWord) words << current;
    // ... and the field codes: "%%" is "%", a word that is only a code goes.
    QStringList arguments;
    for (const QString& word : words) {
        if (word.size() == 2 && word[0] == u'%' && word[1] != u'%') continue;
        QString argument;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] == u'%' && i + 1 < word.size()) {
                if (word[++i] == u'%') argument += u'%';
            } else {
                argument += word[i];
            }
        }
        arguments << argument;
    }
    return arguments;
}

bool XdgAutostart::entryStartsThisProgram(const FileRead& file) const {
    if (paths_.executable.isEmpty()) return false;
    const auto keys = desktopEntryKeys(file);
    if (keys.value(QStringLiteral("Hidden")) == QStringLiteral("true") ||
        keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false")) {
        return false;
    }
    QStringList arguments = execArguments(keys.value(QStringLiteral("Exec")));
    for (const QStringList& shell : {shellStart, oldShellStart}) {
        if (arguments.size() > shell.size() && arguments.mid(0, shell.size()) == shell) {
            arguments = arguments.mid(shell.size());
            break;
        }
    }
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
        if (entry.status != FileRead::Status::Missing) return entryStartsThisProgram(entry);
    }
    const QString system = systemEntry();
    return !system.isEmpty() && entryStartsThisProgram(readRegularFile(system, maxEntryBytes));
}

}  // namespace kestrelwick
