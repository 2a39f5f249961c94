#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace kestrelwick {

// Reading and writing desktop entries the way launchers (GLib's among them) read them.

// The keys of the [Desktop Entry] group, last value winning.
QMap<QString, QString> desktopEntryKeys(const QByteArray& bytes);

// The Exec value that starts exactly `program`, quoted and escaped by the rules of the
// freedesktop.org Desktop Entry Specification, and read the same way by GLib's launcher.
QString execValue(const QString& program);
// An Exec value read back as launchers do: the words after escapes, quoting and field codes.
QStringList execArguments(const QString& value);
// The program and its arguments that an Exec value starts: its words without the shell start
// that execValue puts before a program whose path holds a "%".
QStringList execCommand(const QString& value);

}  // namespace kestrelwick
