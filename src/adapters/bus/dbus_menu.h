#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QList>
#include <QStringList>

#include "adapters/bus/sni_types.h"

namespace kestrelwick {

// The com.canonical.dbusmenu menu the tray item names for GNOME Shell (see
// StatusNotifierItem): a menu with no entries, on an object of its own.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuAdaptor(QObject* menuObject) : QDBusAbstractAdaptor(menuObject) {}

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The menu: a root with no entries.
    static DBusMenuLayoutItem menuRoot();

    // Any client may call these with millions of ids or names: what one call does is bounded by
    // the menu's size. Ids the menu lacks are ignored, and each item is answered once per call.
public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   kestrelwick::DBusMenuLayoutItem& layout);
    kestrelwick::DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                               const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const kestrelwick::DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

Q_SIGNALS:
    void ItemsPropertiesUpdated(const kestrelwick::DBusMenuItemPropertiesList& updated,
                                const kestrelwick::DBusMenuItemKeysList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);
};

}  // namespace kestrelwick
