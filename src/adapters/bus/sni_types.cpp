/*
 * Turns the tray and menu structs into D-Bus structures and back. Each type has a pair of
 * operators that open a structure, stream the fields in one fixed order and close it; that order
 * and the fields' C++ types make up the wire signature, so both operators of a pair must change
 * together. registerSniTypes hands the pairs to QtDBus, which then calls them for values going
 * into or coming out of messages.
 */
#include "adapters/bus/sni_types.h"

#include <QDBusMetaType>

namespace kestrelwick {

// The signature is (iiay): two ints, then the pixels as one byte array.
QDBusArgument& operator<<(QDBusArgument& arg, const SniIconPixmap& icon) {
    arg.beginStructure();
    arg << icon.width << icon.height << icon.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniIconPixmap& icon) {
    arg.beginStructure();
    arg >> icon.width >> icon.height >> icon.data;
    arg.endStructure();
    return arg;
}

// The signature is (sa(iiay)ss); the icons go through QtDBus's list operator, which uses the
// pixmap operator for each element.
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip) {
    arg.beginStructure();
    arg << tip.iconName << tip.icons << tip.title << tip.description;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.icons >> tip.title >> tip.description;
    arg.endStructure();
    return arg;
}

// The signature is (ia{sv}av). A D-Bus signature cannot contain itself, so each child is written
// inside a variant rather than as a nested structure.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // The element type is named up front, so an item with no children still writes a typed empty
    // array.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    // The recursion goes through QtDBus, which finds this same operator by the child's registered
    // metatype; registerSniTypes must therefore have run first.
    for (const DBusMenuLayoutItem& child : item.children) arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    // A reused item would otherwise keep its old children ahead of the ones read.
    item.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant variant;
        arg >> variant;
        // QtDBus leaves a structure inside a variant undecoded, as a QDBusArgument; reading it
        // calls this operator again, one level deeper.
        const QDBusArgument childArg = variant.variant().value<QDBusArgument>();
        DBusMenuLayoutItem child;
        childArg >> child;
        item.children.append(child);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemProperties& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& item) {
    arg.beginStructure();
    arg << item.id << item.names;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& item) {
    arg.beginStructure();
    arg >> item.id >> item.names;
    arg.endStructure();
    return arg;
}

// The signature is (isvu); the event's data keeps its own variant wrapper on the wire.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event) {
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

void registerSniTypes() {
    // The initialiser runs on the first call alone, and C++ makes other threads wait for it, so
    // each new StatusNotifierItem can call this freely.
    static const bool once = [] {
        qDBusRegisterMetaType<SniIconPixmap>();
        qDBusRegisterMetaType<SniIconPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        // The adaptors name these by their aliases; make the aliases known too.
        qRegisterMetaType<SniIconPixmapList>("kestrelwick::SniIconPixmapList");
        qRegisterMetaType<DBusMenuItemPropertiesList>("kestrelwick::DBusMenuItemPropertiesList");
        qRegisterMetaType<DBusMenuItemKeysList>("kestrelwick::DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("kestrelwick::DBusMenuEventList");
        return true;
    }();
    (void)once;
}

}  // namespace kestrelwick
