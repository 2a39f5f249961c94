#include "adapters/desktop/desktop_entry.h"

namespace kestrelwick {

namespace {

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

}  // namespace

// The keys of the [Desktop Entry] group, last value winning, as launchers read them.
QMap<QString, QString> desktopEntryKeys(const QByteArray& bytes) {
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& raw : bytes.split('\n')) {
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

QString execValue(const QString& executable) {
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

QStringList execArguments(const QString& value) {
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

QStringList execCommand(const QString& value) {
    const QStringList arguments = execArguments(value);
    if (arguments.size() > shellStart.size() && arguments.mid(0, shellStart.size()) == shellStart) {
        return arguments.mid(shellStart.size());
    }
    return arguments;
}

}  // namespace kestrelwick
