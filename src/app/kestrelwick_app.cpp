/*
 * Keeps the clocks reachable from the desktop, as a status notifier item, a Qt tray icon or, with
 * no tray at all, an ordinary window. start() registers the item and, if no watcher is there yet,
 * waits a limited time before falling back; a registration that comes later still switches over to
 * the item. Store changes are gathered into one label update, which hands the title to whichever
 * of item, tray icon and window exist. The panel window is built once, by a click or by a delayed
 * preparation, and then reused.
 */
#include "app/kestrelwick_app.h"
#include "core/views/menu_bar_title.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>

#include "adapters/bus/status_notifier_item.h"
#include "core/time/civil_time.h"
#include "core/time/date_format.h"
#include "core/views/tray_tooltip.h"
#include "core/zones/zone_labels.h"
#include "ui/clock_face_icon.h"
#include "ui/icons.h"
#include "ui/panel_window.h"

namespace kestrelwick {

namespace {

QImage appIcon(int size) {
    return symbolImage(Symbol::AppClock, QColor(0x2F, 0x6F, 0xDB), size);
}

// The tray item's icon: a clock face showing the menu-bar zone's time.
QList<QImage> menuBarClockFace(const ClockStore& store) {
    const ZoneDatabase& zones = store.zones();
    // A menu-bar zone the database does not know gives way to the current zone; labelGuide makes
    // the same choice, so icon and guide agree.
    const TimeZone zone = zones.zone(store.menuBarZoneID()).value_or(zones.current());
    const CivilTime time = civilTime(store.now(), zone.secondsFromGMT(store.now()));
    return clockFaceIcons(time.hour, time.minute);
}

}  // namespace

KestrelwickApp::KestrelwickApp(AppServices services, Options options)
    : services_(services), options_(options), store_(services_.clock) {
    storeConnection_ = store_.objectWillChange.connect([this] { scheduleLabelUpdate(); });
    watcherWait_.setSingleShot(true);
    connect(&watcherWait_, &QTimer::timeout, this, [this] {
        // Only a program still waiting falls back; one that has found its place in the meantime
        // keeps it.
        if (presence_ == Presence::Waiting) fallBack();
    });
}

KestrelwickApp::~KestrelwickApp() = default;

// A sample label with a fixed day and time, such as "GMT  Wed 12:00 PM" for a zone labelled "GMT".
// It does not change with the minutes, only with the zone's label.
QString KestrelwickApp::labelGuide(const ClockStore& store) {
    const ZoneDatabase& zones = store.zones();
    const TimeZone zone = zones.zone(store.menuBarZoneID()).value_or(zones.current());
    return QString::fromStdString(zoneLabel(zone, store.now())) + QStringLiteral("  Wed 12:00 PM");
}

void KestrelwickApp::start() {
    // With a tray presence, closing the panel must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    item_ = std::make_unique<StatusNotifierItem>(
        QStringLiteral("kestrelwick"), StatusNotifierItem::hostForDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
    connect(item_.get(), &StatusNotifierItem::activated, this,
            [this](QPoint point) {
                // The pointer is asked for only when the host's point needs it.
                WindowSystem& windowSystem = services_.windowSystem;
                const std::vector<ScreenScale> screens = screenScales();
                auto pointer = [&windowSystem]() -> std::optional<QPoint> {
                    const std::optional<PixelPoint> at = windowSystem.pointer();
                    return at ? std::optional<QPoint>(QPoint(at->x, at->y)) : std::nullopt;
                };
                // A zero in either coordinate, (0, 0) or (0, 900) alike, is not taken as a usable
                // point: the pointer is asked for at once and no dock areas are read.
                if (point.x() == 0 || point.y() == 0) {
                    togglePanel(activationPoint(point, pointer(), screens));
                    return;
                }
                DockAreas docks(windowSystem);  // read once for all this activation asks
                const QPoint host = hostPointOrPointer(point, pointer, [&](QPoint device) {
                    return onDock(device, docks, screens);
                });
                // The panel gets the same dock areas the point was judged by. They live on this
                // handler's stack, so the pointer to them must not be kept after the call.
                togglePanel(fromDevicePixels(host, screens), &docks);
            });
    // Connected before item_->start(), so that a registration made during the start is not missed.
    // Losing the registration changes nothing here.
    connect(item_.get(), &StatusNotifierItem::registeredChanged, this, [this](bool registered) {
        if (registered) useStatusNotifier();
    });
    // Before the start, so the item has its label, icon and tooltip when hosts first see it, and
    // shownTitle_ is filled for fallBack().
    updateLabel();
    if (!item_->start()) {
        fallBack();  // no session bus at all
        return;
    }
    if (!StatusNotifierItem::watcherPresent()) watcherWait_.start(options_.watcherWaitMilliseconds);
}

// Runs on each registration, but does its work only on the first. It may come after fallBack(), so
// it also takes down the tray icon or turns the ordinary window back into a panel.
void KestrelwickApp::useStatusNotifier() {
    watcherWait_.stop();
    if (presence_ == Presence::StatusNotifier) return;
    presence_ = Presence::StatusNotifier;
    // The icon goes before its menu, because setContextMenu() does not take ownership and the icon
    // still points to the menu.
    trayIcon_.reset();
    trayMenu_.reset();
    // fallBack() turns this on for the ordinary window; left on, closing the panel would end the
    // program although the item is there.
    QApplication::setQuitOnLastWindowClosed(false);
    if (window_ && window_->isOrdinaryWindow()) {
        window_->hide();
        window_->setOrdinaryWindow(false);
    }
    QTimer::singleShot(options_.prepareMilliseconds, this, [this] { prepareWindow(); });
}

void KestrelwickApp::fallBack() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        presence_ = Presence::TrayIcon;
        trayIcon_ = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(appIcon(64))));
        trayMenu_ = std::make_unique<QMenu>();
        // Unlike a click on the icon, this entry leaves an open panel open.
        trayMenu_->addAction(QStringLiteral("Show Clocks"), this, [this] {
            if (!isPanelOpen()) togglePanel();
        });
        trayMenu_->addAction(QStringLiteral("Quit"), this, &KestrelwickApp::quit);
        trayIcon_->setContextMenu(trayMenu_.get());
        connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Other reasons, such as the right click that brings up the menu, do not touch the
            // panel.
            if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::MiddleClick) return;
            const QRect icon = trayIcon_->geometry();  // where the tray put the icon, on X11
            togglePanel(icon.isValid() ? std::optional<QPoint>(icon.center()) : std::nullopt);
        });
        trayIcon_->setToolTip(shownTitle_);
        trayIcon_->show();
        QTimer::singleShot(options_.prepareMilliseconds, this, [this] { prepareWindow(); });
        return;
    }
    // No tray at all: the panel is the program's window, and closing it ends the program.
    presence_ = Presence::Window;
    QApplication::setQuitOnLastWindowClosed(true);
    // presence_ is already set, so a window built by this call starts out ordinary; the setter
    // serves one built earlier as a panel.
    window().setOrdinaryWindow(true);
    window().setWindowTitle(shownTitle_);
    window().open(std::nullopt);
}

// Builds the window on first use, in the form presence_ asks for at that moment, and gives it the
// title last shown. Later changes of presence have to be applied by the caller.
PanelWindow& KestrelwickApp::window() {
    if (!window_) {
        auto* panel = new ClockPanel(store_, {services_.text, services_.clipboard, services_.delay,
                                              services_.loginItem, [this] { quit(); }},
                                     nullptr, ClockPanel::Start::WhenShown);
        window_ = std::make_unique<PanelWindow>(panel, presence_ == Presence::Window, services_.windowSystem);
        window_->setWindowTitle(shownTitle_);
        window_->setWindowIcon(QIcon(QPixmap::fromImage(appIcon(64))));
        window_->installEventFilter(this);  // its showing and hiding
    }
    return *window_;
}

bool KestrelwickApp::eventFilter(QObject* watched, QEvent* event) {
    // The item's tooltip is kept from the hosts while the clocks are open.
    if (watched == window_.get() && item_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        item_->setToolTipShown(event->type() == QEvent::Hide);
    // The event is only observed; the window still receives it.
    return QObject::eventFilter(watched, event);
}

void KestrelwickApp::prepareWindow() {
    // A click during the delay has already built the window.
    if (window_) return;
    window();
    window_->winId();  // the window system's window, made and left unmapped
    window_->panel()->loadFonts();  // loaded now rather than at the first click
}

bool KestrelwickApp::isPanelOpen() const { return window_ && window_->isVisible(); }

void KestrelwickApp::togglePanel(std::optional<QPoint> anchor, DockAreas* docks) { window().toggle(anchor, docks); }

void KestrelwickApp::launchedAgain() {
    if (presence_ == Presence::Waiting && !StatusNotifierItem::watcherPresent()) {
        watcherWait_.stop();  // no tray yet, and the user asks for the clocks: no more waiting
        fallBack();
    }
    // The ordinary window is opened and not toggled, so launching again does not hide it; with a
    // tray presence the launch acts like a click without a point.
    if (presence_ == Presence::Window) window().open(std::nullopt);
    else togglePanel();
}

void KestrelwickApp::quit() { QCoreApplication::quit(); }

// Several store changes in one turn of the event loop cost a single update: the first sets the
// flag and queues it, the others return here.
void KestrelwickApp::scheduleLabelUpdate() {
    if (labelPending_) return;
    labelPending_ = true;
    QTimer::singleShot(0, this, [this] { updateLabel(); });
}

void KestrelwickApp::updateLabel() {
    // Cleared first, so a change that arrives during the update queues another one.
    labelPending_ = false;
    // Every listed zone's time, for hosts that show only the icon; sent when it changed.
    if (item_) item_->setToolTip(QString::fromStdString(trayToolTipText(store_)));
    const QString title = QString::fromStdString(menuBarTitle(store_));
    // The tooltip is set before this return because another listed zone's time can change while
    // the menu-bar title stays the same.
    if (title == shownTitle_) return;
    shownTitle_ = title;
    if (item_) {
        item_->setLabel(title, labelGuide(store_));
        item_->setIcon(menuBarClockFace(store_));  // the time changed with the title
    }
    if (trayIcon_) trayIcon_->setToolTip(title);
    if (window_) window_->setWindowTitle(title);
}

}  // namespace kestrelwick
