/*
 * Puts a tray icon with a label and a small menu on the session bus, where panels read it and call
 * it. StatusNotifierItem holds the state, and the two adaptors give that state two D-Bus
 * interfaces, one for the icon and one for its menu. Reads pass from an adaptor's getters to the
 * item; clicks go the other way and leave the item as Qt signals. The structs are the messages'
 * compound values, and QtDBus can carry them only once they are registered at run time with their
 * streaming operators.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QVariantMap>

class QDBusServiceWatcher;

namespace kestrelwick {

// One size of the icon, (iiay) on the wire. At four bytes a pixel, a 22 by 22 image needs 22 * 22
// * 4 = 1936 bytes. Network order puts alpha first in memory, unlike a QImage ARGB32 pixel on a
// little-endian machine.
struct SniIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray data;  // ARGB32, network byte order
};
using SniIconPixmapList = QList<SniIconPixmap>;

struct SniToolTip {
    QString iconName;
    SniIconPixmapList icons;
    QString title;
    QString description;
};

// A menu entry with its submenu. D-Bus has no recursive types, so the children can travel only
// wrapped in variants, not as a plain array of this struct.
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

// Names properties without values, for entries whose properties went back to their defaults.
struct DBusMenuItemKeys {
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

}  // namespace kestrelwick

// These must stand outside the namespace, with full type names. The QList aliases need no line
// here, because Qt derives the metatype of a list from that of its element.
Q_DECLARE_METATYPE(kestrelwick::SniIconPixmap)
Q_DECLARE_METATYPE(kestrelwick::SniToolTip)
Q_DECLARE_METATYPE(kestrelwick::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(kestrelwick::DBusMenuItemProperties)
Q_DECLARE_METATYPE(kestrelwick::DBusMenuItemKeys)
Q_DECLARE_METATYPE(kestrelwick::DBusMenuEvent)

namespace kestrelwick {

// QtDBus finds these by argument-dependent lookup, so they stay in the namespace of the structs.
// It also works out a type's signature by streaming a default-constructed value, so each writer
// must give the full structure even when its lists are empty, and its reader must take the fields
// in the same order.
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

// A tray item of the StatusNotifierItem protocol with the Ayatana label, and its small
// com.canonical.dbusmenu menu ("Show Clocks", "Quit"). It registers with the watcher whenever
// the watcher appears.
class StatusNotifierItem final : public QObject {
    Q_OBJECT
public:
    static constexpr auto itemPath = "/StatusNotifierItem";
    static constexpr auto menuPath = "/MenuBar";
    static constexpr auto watcherService = "org.kde.StatusNotifierWatcher";

    StatusNotifierItem(const QString& id, const QImage& icon, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the item and registers it when a watcher is there, now or later. False when there
    // is no session bus.
    bool start();
    QString serviceName() const { return serviceName_; }

    // The label and the widest text it may take, so the panel keeps its width.
    void setLabel(const QString& label, const QString& guide);
    QString label() const { return label_; }
    QString labelGuide() const { return guide_; }

    // The D-Bus side, read by the adaptors.
    QString id() const { return id_; }
    SniIconPixmapList iconPixmaps() const { return icons_; }
    SniToolTip toolTip() const;
    int menuRevision() const { return menuRevision_; }
    DBusMenuLayoutItem menuLayout() const;
    // Takes no data or timestamp, though a D-Bus Event brings both.
    void menuEvent(int id, const QString& eventId);
    void activate(int x, int y);

Q_SIGNALS:
    // Activate, SecondaryActivate or ContextMenu, with the point the host gave (0 for what it
    // does not know).
    void activated(QPoint point);
    void showRequested();
    void quitRequested();
    void registeredChanged(bool registered);

    // Re-emitted over D-Bus by the adaptor.
    void labelChanged(const QString& label, const QString& guide);

private:
    // A restarted watcher knows nothing of earlier items, so one registration is not enough.
    void registerWithWatcher();

    QString id_;
    QString serviceName_;
    SniIconPixmapList icons_;
    QString label_;
    QString guide_;
    int menuRevision_ = 1;
    // Kept apart from registered_, since the item can be on the bus while no watcher runs.
    bool exported_ = false;
    bool registered_ = false;
    QDBusServiceWatcher* watcherWatch_ = nullptr;
};

// QtDBus publishes the properties, public slots and signals under the names written here, so
// renaming one breaks the protocol. Types from the namespace are spelled in full because moc uses
// the text as the type's name.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(kestrelwick::SniIconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyString)
    Q_PROPERTY(kestrelwick::SniIconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyString)
    Q_PROPERTY(kestrelwick::SniIconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyString)
    Q_PROPERTY(kestrelwick::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return item_->id(); }
    // The label doubles as the title, so a label change alters both properties.
    QString title() const { return item_->label(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // With no icon name, hosts draw from IconPixmap.
    QString iconName() const { return {}; }
    SniIconPixmapList iconPixmap() const { return item_->iconPixmaps(); }
    QString emptyString() const { return {}; }
    SniIconPixmapList noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return item_->toolTip(); }
    // False tells hosts that a primary click should call Activate and not just open the menu.
    bool itemIsMenu() const { return false; }
    // The menu object must be exported at this same path, or hosts find nothing there.
    QDBusObjectPath menu() const { return QDBusObjectPath(QLatin1String(StatusNotifierItem::menuPath)); }
    QString label() const { return item_->label(); }
    QString labelGuide() const { return item_->labelGuide(); }
    uint orderingIndex() const { return 0; }

public Q_SLOTS:
    // This and the next two slots end in the same call, so the item can't tell which kind of click
    // it was.
    void Activate(int x, int y) { item_->activate(x, y); }
    void SecondaryActivate(int x, int y) { item_->activate(x, y); }
    void ContextMenu(int x, int y) { item_->activate(x, y); }
    // Does nothing, but its presence gives a scrolling host a normal reply and not an
    // unknown-method error.
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    // The signals without arguments only say that something changed; the host then reads the
    // property again.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    // Used without a null check by the getters and slots, so it must be set and outlive the calls.
    StatusNotifierItem* item_;
};

class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuAdaptor(StatusNotifierItem* item);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // QtDBus sends the return value first and then each non-const reference, so the reply is the
    // revision followed by the layout. Such outputs must come after the inputs.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   kestrelwick::DBusMenuLayoutItem& layout);
    kestrelwick::DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                               const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const kestrelwick::DBusMenuEventList& events);
    bool AboutToShow(int id);
    // Replies with two lists: the returned ids, then idErrors.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

Q_SIGNALS:
    void ItemsPropertiesUpdated(const kestrelwick::DBusMenuItemPropertiesList& updated,
                                const kestrelwick::DBusMenuItemKeysList& removed);
    // Carries no layout itself; a host answers by calling GetLayout for the given parent.
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    StatusNotifierItem* item_;
};

}  // namespace kestrelwick
