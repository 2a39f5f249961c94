/*
 * Shows an icon with a label and a menu in the desktop's panel over D-Bus. StatusNotifierItem
 * holds the state, and two adaptors, made as its children, expose it on the bus. start() exports
 * the object and registers it with the watcher, and registration is repeated when the watcher gets
 * a new owner. Label changes go out through setLabel(), while clicks come back through the
 * adaptors as queued calls that end in Qt signals. The stream operators define how the structures
 * travel, and their types are registered before the adaptors are made.
 */
#include "platform/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QtEndian>

namespace kestrelwick {

// --- marshalling ---

QDBusArgument& operator<<(QDBusArgument& arg, const SniIconPixmap& icon) {
    // The order written here fixes the structure's D-Bus signature, and the matching operator>>
    // must read the fields in the same order. The same holds for the other pairs below.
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

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // Each child travels inside a variant, because a D-Bus signature cannot describe a structure
    // that contains itself. Naming the element type lets the array have its signature even for an
    // item without children.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children) arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    // Cleared so that reading into an item used before does not keep its old children.
    item.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant variant;
        arg >> variant;
        // The variant holds the child still marshalled; extracting it calls this operator again,
        // one level deeper for each submenu.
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

namespace {

// The static makes the body run once per process, however many items are created. Qt cannot
// marshal a custom type that has not been registered, so the constructor calls this first.
void registerTypes() {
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

// Gives the pixels as 32-bit ARGB, row after row from the top. A 16 by 16 image makes 16 * 16 * 4
// = 1024 bytes.
SniIconPixmap toPixmap(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    SniIconPixmap icon{image.width(), image.height(), {}};
    icon.data.resize(qsizetype(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<uchar*>(icon.data.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Format_ARGB32 keeps a pixel as a number in the machine's byte order. Writing it
            // big-endian gives the bytes A, R, G, B on every machine: 0x80FF0000 becomes 80 FF 00
            // 00.
            qToBigEndian(line[x], out);
            out += 4;
        }
    }
    return icon;
}

// The host sends these ids back in its events. They must differ from 0, which is the root of the
// menu.
constexpr int showClocksId = 1;
constexpr int quitId = 2;

QVariantMap menuItem(const QString& label) {
    return {{QStringLiteral("label"), label}, {QStringLiteral("enabled"), true},
            {QStringLiteral("visible"), true}};
}

}  // namespace

// --- the item ---

StatusNotifierItem::StatusNotifierItem(const QString& id, const QImage& icon, QObject* parent)
    : QObject(parent), id_(id) {
    registerTypes();
    for (int size : {16, 22, 24, 32, 48, 64}) {
        // The aspect ratio is kept, so an icon of 200 by 100 becomes 16 by 8 at the first size.
        // Several sizes let the host pick one near its own.
        icons_.append(toPixmap(icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // Being children of the item, both adaptors are deleted with it, so the pointers are not kept.
    new StatusNotifierItemAdaptor(this);
    new DBusMenuAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem() {
    if (exported_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(itemPath));
        bus.unregisterObject(QLatin1String(menuPath));
        bus.unregisterService(serviceName_);
    }
}

// True means that the session bus is there, not that a panel took the item; registeredChanged
// tells that. A second call exports nothing again and only repeats the registration.
bool StatusNotifierItem::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    if (!exported_) {
        serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
        // For process id 4321 the name is org.kde.StatusNotifierItem-4321-1. If it cannot be
        // registered, the connection's own unique name serves instead, which the bus has already
        // assigned.
        if (!bus.registerService(serviceName_)) serviceName_ = bus.baseService();
        // Exported before registerWithWatcher(), because a host may read the properties as soon as
        // it learns the name.
        bus.registerObject(QLatin1String(itemPath), this, QDBusConnection::ExportAdaptors);
        bus.registerObject(QLatin1String(menuPath), this, QDBusConnection::ExportAdaptors);
        exported_ = true;
        watcherWatch_ = new QDBusServiceWatcher(QLatin1String(watcherService), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcherWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    // A new owner knows nothing of a registration made with the former one, so the
                    // state is dropped first. An empty newOwner means the watcher is gone, and the
                    // next owner change tries again.
                    if (registered_) {
                        registered_ = false;
                        Q_EMIT registeredChanged(false);
                    }
                    if (!newOwner.isEmpty()) registerWithWatcher();
                });
    }
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(watcherService), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // Never block the event loop on the panel.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // When no watcher answers, the call ends in an error and ok is false. The signal goes out only
    // when the state changes, so a repeated start() does not announce the same state twice. The
    // call watcher is a child of the item, so the handler does not run after the item is gone.
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const bool ok = !w->isError();
        if (ok != registered_) {
            registered_ = ok;
            Q_EMIT registeredChanged(ok);
        }
    });
}

void StatusNotifierItem::setLabel(const QString& label, const QString& guide) {
    // An unchanged label and guide send nothing over the bus, so callers may set them as often as
    // they like.
    if (label == label_ && guide == guide_) return;
    // Stored before the signal, because it leads hosts to read the properties back, and toolTip()
    // takes its title from label_.
    label_ = label;
    guide_ = guide;
    Q_EMIT labelChanged(label_, guide_);
    if (!exported_) return;
    // Qt's adaptors do not send PropertiesChanged by themselves, so it is built by hand for hosts
    // that cache properties. The new values are included, so the last argument, the list of
    // invalidated names, stays empty.
    const QVariantMap changed = {
        {QStringLiteral("XAyatanaLabel"), label_},
        {QStringLiteral("XAyatanaLabelGuide"), guide_},
        {QStringLiteral("Title"), label_},
        {QStringLiteral("ToolTip"), QVariant::fromValue(toolTip())},
    };
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(itemPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.kde.StatusNotifierItem") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

SniToolTip StatusNotifierItem::toolTip() const { return {QString(), {}, label_, QString()}; }

// Builds the tree afresh on each call: a root with id 0 and two entries below it. GetLayout() and
// GetGroupProperties() both read it, so they agree about every entry.
DBusMenuLayoutItem StatusNotifierItem::menuLayout() const {
    DBusMenuLayoutItem root{0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, {}};
    root.children.append({showClocksId, menuItem(QStringLiteral("Show Clocks")), {}});
    root.children.append({quitId, menuItem(QStringLiteral("Quit")), {}});
    return root;
}

void StatusNotifierItem::menuEvent(int id, const QString& eventId) {
    // Hosts may also report events such as "hovered" or "opened"; only a click acts, and an
    // unknown id does nothing.
    if (eventId != QStringLiteral("clicked")) return;
    if (id == showClocksId) Q_EMIT showRequested();
    if (id == quitId) Q_EMIT quitRequested();
}

void StatusNotifierItem::activate(int x, int y) {
    // The panel opens after the reply went out.
    QMetaObject::invokeMethod(this, [this, x, y] { Q_EMIT activated(QPoint(x, y)); }, Qt::QueuedConnection);
}

// --- adaptors ---

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), item_(item) {
    // Passes each label change on as D-Bus signals. The title and tool tip are announced too,
    // since both are made from the label.
    connect(item, &StatusNotifierItem::labelChanged, this, [this](const QString& label, const QString& guide) {
        Q_EMIT XAyatanaNewLabel(label, guide);
        Q_EMIT NewTitle();
        Q_EMIT NewToolTip();
    });
}

DBusMenuAdaptor::DBusMenuAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList&,
                                DBusMenuLayoutItem& layout) {
    layout = item_->menuLayout();
    // For id 2 the result is the Quit entry alone. An id that is not in the menu gives an item
    // with that id and no properties.
    if (parentId != 0) {
        DBusMenuLayoutItem found{parentId, {}, {}};
        for (const auto& child : layout.children) {
            if (child.id == parentId) found = child;
        }
        layout = found;
    }
    // Depth 0 asks for the item without its children. The tree has one level below the root, so
    // any other depth, -1 for no limit included, gives the same result.
    if (recursionDepth == 0) layout.children.clear();
    return static_cast<uint>(item_->menuRevision());
}

DBusMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids, const QStringList&) {
    DBusMenuItemPropertiesList result;
    const DBusMenuLayoutItem root = item_->menuLayout();
    // Results follow the order of the ids asked for, and unknown ids are left out. The list of
    // names is not used, so each result carries all the properties of its item.
    for (int id : ids) {
        if (id == 0) result.append({0, root.properties});
        for (const auto& child : root.children) {
            if (child.id == id) result.append({id, child.properties});
        }
    }
    return result;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    // Asking for "label" of item 2 gives "Quit". An unknown item or name falls through to an empty
    // string, since a D-Bus variant must hold some value.
    for (const auto& item : GetGroupProperties({id}, {})) {
        if (item.properties.contains(name)) return QDBusVariant(item.properties.value(name));
    }
    return QDBusVariant(QString());
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    // Act after the reply went out, so the host is not kept waiting by what the action does.
    QMetaObject::invokeMethod(item_, [item = item_, id, eventId] { item->menuEvent(id, eventId); },
                              Qt::QueuedConnection);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList& events) {
    // Each event is queued on its own, so the actions run in the order given. The returned list
    // stays empty even for unknown ids, which menuEvent() ignores.
    for (const auto& event : events) Event(event.id, event.eventId, event.data, event.timestamp);
    return {};
}

// False tells the host that its copy of the layout needs no refresh before showing, which holds
// because the entries are fixed.
bool DBusMenuAdaptor::AboutToShow(int) { return false; }

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>&, QList<int>& idErrors) {
    idErrors.clear();
    return {};
}

}  // namespace kestrelwick
