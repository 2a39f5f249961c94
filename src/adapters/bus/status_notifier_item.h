#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QImage>
#include <QObject>
#include <QPoint>

#include "adapters/bus/property_reads.h"
#include "adapters/bus/sni_types.h"

class QDBusServiceWatcher;

namespace kestrelwick {

// A tray item of the StatusNotifierItem protocol with the Ayatana label. A click on it, with any
// button the host passes on (Activate, SecondaryActivate, ContextMenu), is `activated`: the item
// has no menu entries, since the panel it opens has everything, Quit too, and hosts open an
// item's menu instead of sending Activate whenever it has entries (GNOME's AppIndicator
// extension, Xfce's sntray plugin). What else a host needs:
// - Host::GnomeShell (GNOME's AppIndicator extension 46, GNOME Shell 43): the extension shows no
//   item without a Menu property, so the item exports a com.canonical.dbusmenu menu with no
//   entries on menuPath and names it. The extension also takes a single click on an item without
//   entries as a double click (and sends Activate) only until an Activate call has succeeded;
//   from then on a single click does nothing. So Activate opens the panel and, to GNOME Shell
//   alone (the connection that owns org.gnome.Shell), replies as cancelled (the error GIO reads
//   as G_IO_ERROR_CANCELLED), which the extension passes over silently, and every single click
//   keeps reaching Activate. Other hosts on a GNOME desktop get the ordinary reply.
// - Host::Other: no Menu property. Xfce's sntray plugin opens any menu an item names on a left
//   click, even an empty one, and sends ContextMenu only to an item without one; MATE, KDE
//   Plasma and Xfce's Status Tray send Activate either way.
// Each interface lives on its own object. The item registers with the watcher whenever the
// watcher appears, by its object path, so that the watcher takes the connection's unique name as
// the item's name.
class StatusNotifierItem final : public QObject, public QDBusContext {
    Q_OBJECT
public:
    static constexpr auto itemPath = "/StatusNotifierItem";
    static constexpr auto menuPath = "/MenuBar";
    static constexpr auto watcherService = "org.kde.StatusNotifierWatcher";
    // The D-Bus name GIO gives G_IO_ERROR_CANCELLED.
    static constexpr auto cancelledError = "org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code19";
    static constexpr auto gnomeShellService = "org.gnome.Shell";

    enum class Host { GnomeShell, Other };
    // The host a desktop has: GNOME Shell where XDG_CURRENT_DESKTOP names GNOME.
    static Host hostForDesktop(const QString& currentDesktop);
    // Whether a watcher (a tray that shows items) is on the session bus now.
    static bool watcherPresent();

    StatusNotifierItem(const QString& id, Host host, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the item and registers it when a watcher is there, now or later. False when there
    // is no session bus, or its objects cannot be exported there.
    bool start();
    // The bus name the item is reached at (the connection's unique name), once started.
    QString serviceName() const { return serviceName_; }

    // The label and the widest text it may take, so the panel keeps its width.
    void setLabel(const QString& label, const QString& guide);
    // The tooltip's text, plain, under the title "Kestrelwick". Hosts are told (NewToolTip) only
    // when it changed.
    void setToolTip(const QString& text);
    // Whether hosts are given the tooltip: not while the clocks are open under the item, where a
    // host would draw it over them while the pointer rests on the item after the click (Xfce and
    // MATE do). Hosts are told (NewToolTip) when this changes.
    void setToolTipShown(bool shown);
    QString label() const { return label_; }
    QString labelGuide() const { return guide_; }

    // The icon, one image per size the hosts may pick from (each drawn at its own size). Hosts
    // are told (NewIcon) only when the pixels changed.
    void setIcon(const QList<QImage>& sizes);

    // The D-Bus side, read by the adaptors.
    QString id() const { return id_; }
    // Read by every GetAll; a flood of reads is followed by a return of memory (see below).
    SniIconPixmapList iconPixmaps() const;
    SniToolTip toolTip() const;
    void activate(int x, int y);
    // Activate itself, with its reply as GNOME Shell needs it (see above).
    void activateByClick(int x, int y);

Q_SIGNALS:
    // Activate, SecondaryActivate or ContextMenu, with the point the host gave (0 for what it
    // does not know).
    void activated(QPoint point);
    void registeredChanged(bool registered);

    // Re-emitted over D-Bus by the adaptor.
    void labelChanged(const QString& label, const QString& guide);
    void toolTipChanged();
    void iconChanged();

private:
    static void keepReading(const QDBusConnection& bus);
    void returnMemoryAfterFlood();
    void registerWithWatcher();
    bool exportObjects(QDBusConnection bus);
    void followGnomeShell(QDBusConnection bus);

    QString id_;
    Host host_;
    QString serviceName_;
    QObject* menuObject_ = nullptr;
    SniIconPixmapList icons_;
    QString label_;
    QString guide_;
    QString toolTip_;
    bool toolTipShown_ = true;
    bool exported_ = false;
    bool registered_ = false;
    QDBusServiceWatcher* watcherWatch_ = nullptr;
    QString gnomeShellOwner_;  // followed for Host::GnomeShell
    PropertyReadBudget readBudget_;  // the item's and the menu's, per caller
    bool budgeted_ = false;
    mutable int iconReads_ = 0;  // since memory was last given back
    int iconReadsAtCheck_ = 0;
    bool floodCheckDue_ = false;
};

// The item's interface, without a Menu property.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(kestrelwick::SniIconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString IconAccessibleDesc READ label)
    Q_PROPERTY(QString OverlayIconName READ emptyString)
    Q_PROPERTY(kestrelwick::SniIconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyString)
    Q_PROPERTY(kestrelwick::SniIconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyString)
    Q_PROPERTY(kestrelwick::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return item_->id(); }
    // The program's name: the time is in the label, the tooltip and IconAccessibleDesc, and a
    // Title that changed every minute would have hosts read everything again once more.
    QString title() const { return QStringLiteral("Kestrelwick"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return {}; }
    SniIconPixmapList iconPixmap() const { return item_->iconPixmaps(); }
    QString emptyString() const { return {}; }
    SniIconPixmapList noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return item_->toolTip(); }
    // False: a host that believes the item is a menu opens that instead of sending Activate
    // (Xfce's Status Tray then does nothing at all).
    bool itemIsMenu() const { return false; }
    // The label, also as what the clock-face icon says (IconAccessibleDesc): GNOME's extension
    // reads that again at every NewIcon and logs an error where the item lacks it.
    QString label() const { return item_->label(); }
    QString labelGuide() const { return item_->labelGuide(); }
    uint orderingIndex() const { return 0; }

public Q_SLOTS:
    void Activate(int x, int y) { item_->activateByClick(x, y); }
    void SecondaryActivate(int x, int y) { item_->activate(x, y); }
    void ContextMenu(int x, int y) { item_->activate(x, y); }
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* item_;
};

// The same interface with the Menu property, for Host::GnomeShell.
class StatusNotifierItemWithMenuAdaptor final : public StatusNotifierItemAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    using StatusNotifierItemAdaptor::StatusNotifierItemAdaptor;
    QDBusObjectPath menu() const { return QDBusObjectPath(QLatin1String(StatusNotifierItem::menuPath)); }
};

}  // namespace kestrelwick
