#include "adapters/bus/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <limits>

#include <dbus/dbus.h>
#include <malloc.h>
#include <cstdio>

#include "adapters/bus/dbus_menu.h"

namespace kestrelwick {

namespace {

SniIconPixmap toPixmap(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    SniIconPixmap icon{image.width(), image.height(), {}};
    icon.data.resize(qsizetype(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<uchar*>(icon.data.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            qToBigEndian(line[x], out);
            out += 4;
        }
    }
    return icon;
}

}  // namespace

bool StatusNotifierItem::watcherPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QLatin1String(watcherService)).value();
}

StatusNotifierItem::Host StatusNotifierItem::hostForDesktop(const QString& currentDesktop) {
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive) ? Host::GnomeShell : Host::Other;
}

StatusNotifierItem::StatusNotifierItem(const QString& id, Host host, QObject* parent)
    : QObject(parent), id_(id), host_(host) {
    registerSniTypes();
    if (host_ == Host::GnomeShell) {
        new StatusNotifierItemWithMenuAdaptor(this);
        menuObject_ = new QObject(this);
        new DBusMenuAdaptor(menuObject_);
    } else {
        new StatusNotifierItemAdaptor(this);
    }
}

StatusNotifierItem::~StatusNotifierItem() {
    if (exported_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(itemPath));
        if (menuObject_) bus.unregisterObject(QLatin1String(menuPath));
    }
}

// libdbus stops reading a connection once the messages it has read and not yet freed pass a
// limit (63 MiB), and reads again when enough are freed. QtDBus frees a call on the thread that
// handled it, here the main one, and cannot start its socket notifier again from there
// ("QSocketNotifier: Socket notifiers cannot be enabled or disabled from another thread"), so
// one call of that size left the item deaf for good. A smaller largest message is no way out:
// libdbus takes one over it as a corrupt stream and drops the connection. So there is no such
// limit on this connection; a single message stays within libdbus's largest (128 MiB), and
// each is freed once handled.
void StatusNotifierItem::keepReading(const QDBusConnection& bus) {
    if (auto* connection = static_cast<DBusConnection*>(bus.internalPointer()))
        dbus_connection_set_max_received_size(connection, std::numeric_limits<long>::max());  // takes the connection's lock
}

bool StatusNotifierItem::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    if (!exported_) {
        keepReading(bus);
        // No well-known name of the org.kde.StatusNotifierItem-PID-N form: the item is registered
        // by its path, so every host reaches it at the unique name. GNOME's AppIndicator
        // extension watches a well-known name it was given, and when that watch reports the name
        // while the item's properties are being read, it forgets them and drops the item.
        serviceName_ = bus.baseService();
        // The menu first: the item names it.
        if (!exportObjects(bus)) return false;
        exported_ = true;
        if (host_ == Host::GnomeShell) followGnomeShell(bus);
        watcherWatch_ = new QDBusServiceWatcher(QLatin1String(watcherService), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcherWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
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

bool StatusNotifierItem::exportObjects(QDBusConnection bus) {
    // Property calls within a budget per caller (see BudgetedPropertiesAdaptor): one that floods
    // the item with GetAll and never reads the replies has the bus hold them for it until it
    // holds a gigabyte, and then stop reading from this connection, whose replies to everyone
    // pile up here (hundreds of MB) and reach the hosts late.
    if (!budgeted_) {
        new BudgetedPropertiesAdaptor(this, bus, &readBudget_);
        if (menuObject_) new BudgetedPropertiesAdaptor(menuObject_, bus, &readBudget_);
        budgeted_ = true;
    }
    const bool menu = !menuObject_ || bus.registerObject(QLatin1String(menuPath), menuObject_, QDBusConnection::ExportAdaptors);
    if (menu && bus.registerObject(QLatin1String(itemPath), this, QDBusConnection::ExportAdaptors)) return true;
    // Taken on this connection already: a host would find something else there.
    std::fprintf(stderr, "kestrelwick: cannot offer the tray item at %s on the session bus\n",
                 menu ? itemPath : menuPath);
    if (menu && menuObject_) bus.unregisterObject(QLatin1String(menuPath));
    return false;
}

void StatusNotifierItem::followGnomeShell(QDBusConnection bus) {
    auto* watch = new QDBusServiceWatcher(QLatin1String(gnomeShellService), bus,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { gnomeShellOwner_ = newOwner; });
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << QLatin1String(gnomeShellService);
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QString> reply = *w;
        if (reply.isValid() && gnomeShellOwner_.isEmpty()) gnomeShellOwner_ = reply.value();
    });
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(watcherService), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisterStatusNotifierItem"));
    call << QLatin1String(itemPath);
    // Never block the event loop on the panel.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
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
    if (label == label_ && guide == guide_) return;
    label_ = label;
    guide_ = guide;
    Q_EMIT labelChanged(label_, guide_);
}

void StatusNotifierItem::setIcon(const QList<QImage>& sizes) {
    SniIconPixmapList icons;
    for (const QImage& image : sizes) icons.append(toPixmap(image));
    const auto same = [](const SniIconPixmap& a, const SniIconPixmap& b) {
        return a.width == b.width && a.height == b.height && a.data == b.data;
    };
    if (std::equal(icons.begin(), icons.end(), icons_.begin(), icons_.end(), same)) return;
    icons_ = icons;
    Q_EMIT iconChanged();
}

void StatusNotifierItem::setToolTip(const QString& text) {
    if (text == toolTip_) return;
    toolTip_ = text;
    if (toolTipShown_) Q_EMIT toolTipChanged();
}

void StatusNotifierItem::setToolTipShown(bool shown) {
    if (shown == toolTipShown_) return;
    toolTipShown_ = shown;
    Q_EMIT toolTipChanged();
}

// The protocol's tooltip text is markup, and hosts read it so: Xfce's Status Tray shows nothing
// for text that is not valid markup ("Smith & Co"), and KDE Plasma reads tags ("<b>"). So the
// three characters markup gives meaning to are written as entities; text without them goes as
// it is, and reads as plain text everywhere. (Plasma 5.27 reads text with entities as rich
// text, and runs its lines together.)
SniToolTip StatusNotifierItem::toolTip() const {
    if (!toolTipShown_) return {};  // no title and no text: hosts show nothing
    QString description;
    description.reserve(toolTip_.size());
    for (const QChar c : toolTip_) {
        if (c == u'&') description += QStringLiteral("&amp;");
        else if (c == u'<') description += QStringLiteral("&lt;");
        else if (c == u'>') description += QStringLiteral("&gt;");
        else description += c;
    }
    return {QString(), {}, QStringLiteral("Kestrelwick"), description};
}

// The replies a flood of reads still gets (each carries the icons, about 10 KB; see
// exportObjects) are freed once sent, and malloc keeps the freed memory. So after a burst of
// reads (a host reads the icon about once a minute) the memory is given back as soon as the
// reads have stopped and nothing is left waiting to be sent.
namespace {
constexpr int floodReads = 1000;
constexpr int floodCheckMilliseconds = 5000;
constexpr long waitingBytes = 1 << 20;
}  // namespace

SniIconPixmapList StatusNotifierItem::iconPixmaps() const {
    if (++iconReads_ >= floodReads && !floodCheckDue_) {
        auto* self = const_cast<StatusNotifierItem*>(this);
        self->floodCheckDue_ = true;
        self->iconReadsAtCheck_ = iconReads_;
        QTimer::singleShot(floodCheckMilliseconds, self, &StatusNotifierItem::returnMemoryAfterFlood);
    }
    return icons_;
}

void StatusNotifierItem::returnMemoryAfterFlood() {
    auto* connection = static_cast<DBusConnection*>(QDBusConnection::sessionBus().internalPointer());
    const bool stillReading = iconReads_ != iconReadsAtCheck_;
    if (stillReading || (connection && dbus_connection_get_outgoing_size(connection) > waitingBytes)) {
        iconReadsAtCheck_ = iconReads_;
        QTimer::singleShot(floodCheckMilliseconds, this, &StatusNotifierItem::returnMemoryAfterFlood);
        return;
    }
    floodCheckDue_ = false;
    iconReads_ = 0;
    ::malloc_trim(0);
}

void StatusNotifierItem::activate(int x, int y) {
    // The panel opens after the reply went out.
    QMetaObject::invokeMethod(this, [this, x, y] { Q_EMIT activated(QPoint(x, y)); }, Qt::QueuedConnection);
}

void StatusNotifierItem::activateByClick(int x, int y) {
    activate(x, y);
    if (host_ == Host::GnomeShell && calledFromDBus() && !gnomeShellOwner_.isEmpty() &&
        message().service() == gnomeShellOwner_) {
        sendErrorReply(QLatin1String(cancelledError), QStringLiteral("Opened; reported as cancelled so every click is passed on"));
    }
}

// --- adaptors ---

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), item_(item) {
    // Only the protocol's own signals: hosts read properties again on these, and a
    // PropertiesChanged as well would have them read twice.
    connect(item, &StatusNotifierItem::labelChanged, this, [this](const QString& label, const QString& guide) {
        Q_EMIT XAyatanaNewLabel(label, guide);
    });
    connect(item, &StatusNotifierItem::toolTipChanged, this, &StatusNotifierItemAdaptor::NewToolTip);
    connect(item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
}

}  // namespace kestrelwick
