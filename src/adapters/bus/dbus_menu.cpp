#include "adapters/bus/dbus_menu.h"

#include <QSet>

#include <iterator>

namespace kestrelwick {

namespace {

// The menu's items (the root first), with only the properties asked for (all when none is named).
// A call may name a million properties: the names are read once, and only those the menu has are
// kept, so what follows costs what the menu's size does.
QList<DBusMenuLayoutItem> flatMenu(const DBusMenuLayoutItem& root, const QStringList& propertyNames) {
    QList<DBusMenuLayoutItem> items{root};
    for (const DBusMenuLayoutItem& child : root.children) items.append(child);
    for (DBusMenuLayoutItem& item : items) item.children.clear();
    if (propertyNames.isEmpty()) return items;
    QSet<QString> known;
    for (const DBusMenuLayoutItem& item : items) {
        for (auto it = item.properties.keyBegin(); it != item.properties.keyEnd(); ++it) known.insert(*it);
    }
    QSet<QString> wanted;
    for (const QString& name : propertyNames) {
        if (known.contains(name)) wanted.insert(name);
        if (wanted.size() == known.size()) break;
    }
    for (DBusMenuLayoutItem& item : items) {
        for (auto it = item.properties.begin(); it != item.properties.end();) {
            it = wanted.contains(it.key()) ? std::next(it) : item.properties.erase(it);
        }
    }
    return items;
}

constexpr uint menuRevision = 1;

}  // namespace

DBusMenuLayoutItem DBusMenuAdaptor::menuRoot() { return DBusMenuLayoutItem{0, {}, {}}; }

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                DBusMenuLayoutItem& layout) {
    const DBusMenuLayoutItem root = menuRoot();
    const QList<DBusMenuLayoutItem> items = flatMenu(root, propertyNames);
    layout = DBusMenuLayoutItem{parentId, {}, {}};
    for (const DBusMenuLayoutItem& item : items) {
        if (item.id == parentId) layout = item;
    }
    if (parentId == 0 && recursionDepth != 0) layout.children = items.mid(1);
    return menuRevision;
}

DBusMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                               const QStringList& propertyNames) {
    const QList<DBusMenuLayoutItem> items = flatMenu(menuRoot(), propertyNames);
    // Each of the menu's items once, in the order asked; other ids are ignored.
    DBusMenuItemPropertiesList result;
    QList<bool> answered(items.size(), false);
    for (int id : ids) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i].id != id || answered[i]) continue;
            answered[i] = true;
            result.append({id, items[i].properties});
        }
        if (result.size() == items.size()) break;
    }
    return result;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    for (const auto& item : flatMenu(menuRoot(), {})) {
        if (item.id == id && item.properties.contains(name)) return QDBusVariant(item.properties.value(name));
    }
    return QDBusVariant(QString());
}

// The menu has no entries to act on.
void DBusMenuAdaptor::Event(int, const QString&, const QDBusVariant&, uint) {}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList&) { return {}; }

bool DBusMenuAdaptor::AboutToShow(int) { return false; }

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>&, QList<int>& idErrors) {
    idErrors.clear();
    return {};
}

}  // namespace kestrelwick
