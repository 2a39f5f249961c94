/*
 * Plain value structs that the tray item and its menu exchange with hosts, each with a write and a
 * read operator for QDBusArgument. The order matters: the structs come first, then their metatype
 * declarations at global scope, then the operators back in the namespace.
 */
#pragma once

// The D-Bus types of the StatusNotifierItem and com.canonical.dbusmenu protocols, and how
// QtDBus writes and reads them.

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kestrelwick {

// Rows follow one another without padding, so data holds width * height * 4 bytes: a 22 by 22 icon
// takes 1936.
struct SniIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray data;  // ARGB32, network byte order
};
using SniIconPixmapList = QList<SniIconPixmap>;

// One with every field empty is what StatusNotifierItem::toolTip gives while the tooltip is
// hidden.
struct SniToolTip {
    QString iconName;
    SniIconPixmapList icons;
    QString title;
    QString description;
};

// Holds a whole subtree by value; a leaf is an item whose children list is empty.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

// Carries property names without their values, unlike DBusMenuItemProperties.
struct DBusMenuItemKeys {
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    // A variant, so the type of the payload can differ from event to event.
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

}  // namespace kestrelwick

// The macro specialises a Qt template, so it must stand outside the namespace and after the
// complete structs. The QList aliases need no entry, since Qt covers lists of declared types.
Q_DECLARE_METATYPE(kestrelwick::SniIconPixmap)
Q_DECLARE_METATYPE(kestrelwick::SniToolTip)
Q_DECLARE_METATYPE(kestrelwick::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(kestrelwick::DBusMenuItemProperties)
Q_DECLARE_METATYPE(kestrelwick::DBusMenuItemKeys)
Q_DECLARE_METATYPE(kestrelwick::DBusMenuEvent)

namespace kestrelwick {

// These stay in the structs' own namespace, where argument-dependent lookup finds them from inside
// Qt's templates.
QDBusArgument& operator<<(QDBusArgument& arg, const SniIconPixmap& icon);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniIconPixmap& icon);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event);

// Makes the types above known to QtDBus, once; before an adaptor that uses them is made.
void registerSniTypes();

}  // namespace kestrelwick
