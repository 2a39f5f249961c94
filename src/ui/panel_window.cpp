#include "ui/panel_window.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWindow>

#include <optional>

#include "ports/window_system.h"
#include "ui/clock_panel.h"
#include "ui/clock_row.h"

namespace kestrelwick {

namespace {
constexpr qint64 reopenGuardMs = 300;

// What a popup on `screen` may cover: its work area, and no more than the window system says the
// docks leave of this monitor (X11 publishes one work area for every monitor together).
QRect usableArea(const QScreen* screen, DockAreas& docks) {
    const QRect available = screen->availableGeometry();
    const QRect device = ScreenScale{screen->geometry(), screen->devicePixelRatio()}.device();
    const std::optional<PixelRect> free = docks.freeArea({device.x(), device.y(), device.width(), device.height()});
    if (!free) return available;
    const QRect both = available & fromDevicePixels(QRect(free->x, free->y, free->width, free->height), screenScales());
    return both.isValid() ? both : available;
}
}  // namespace

namespace {
// The requests of `widget` and the widgets shown in it (not those hidden, which were not shown
// and asked nothing, nor windows of their own, such as a menu). The rows' host holds every row,
// in view or not: only the rows it shows are gone through.
void dropPaintRequests(QWidget* widget, const ClockPanel& panel) {
    QCoreApplication::removePostedEvents(widget, QEvent::UpdateLater);
    if (widget == panel.rowsHost()) {
        for (ClockRow* row : panel.shownRows()) dropPaintRequests(row, panel);
        return;
    }
    for (QObject* child : widget->children()) {
        if (!child->isWidgetType()) continue;
        auto* shown = static_cast<QWidget*>(child);
        if (!shown->isHidden() && !shown->isWindow()) dropPaintRequests(shown, panel);
    }
}
}  // namespace

PanelWindow::PanelWindow(ClockPanel* panel, bool ordinaryWindow, WindowSystem& windowSystem, QWidget* parent)
    : QWidget(parent), panel_(panel), ordinary_(ordinaryWindow), windowSystem_(windowSystem) {
    setObjectName(QStringLiteral("panelWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window takes the panel's size itself, moved and resized at once (fitToPanel).
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(panel_);
    setAttribute(Qt::WA_QuitOnClose, ordinary_);
    setOrdinaryWindow(ordinaryWindow);
    sinceSelfClose_.invalidate();
    sinceOpen_.invalidate();
    // Another application took over (its window, a menu of the shell): the popup goes, as a
    // menu would, even where the window system never moves the focus off it.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && activeSinceOpen_) closeUnlessOwnPopup();
    });
}

PanelWindow::~PanelWindow() { watchClicksOutside(false); }

void PanelWindow::watchClicksOutside(bool watch) {
    if (watch == watchingPresses_) return;
    watchingPresses_ = watch;
    // The window system says only that a button went down; where, Qt's pointer says.
    if (watch) windowSystem_.watchPresses([this] { pointerPressed(QCursor::pos()); });
    else windowSystem_.stopWatchingPresses();
}

void PanelWindow::setOrdinaryWindow(bool ordinary) {
    ordinary_ = ordinary;
    const bool visible = isVisible();
    setWindowFlags(ordinary ? Qt::Window
                            : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_QuitOnClose, ordinary);
    matchInactiveColours();

    if (visible) show();
}

void PanelWindow::matchInactiveColours() {
    if (ordinary_) {
        // An ordinary window looks inactive behind others, as every window does.
        if (testAttribute(Qt::WA_SetPalette)) setPalette(QPalette());
        return;
    }
    // A popup is active for as long as it is open, as a menu is; but the window system activates
    // it a moment after its first picture. With colours of their own for that moment, every
    // widget would be painted twice at each opening (the highlight changes colour in between).
    QPalette colours = palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        if (r != QPalette::NoRole) colours.setBrush(QPalette::Inactive, r, colours.brush(QPalette::Active, r));
    }
    setPalette(colours);
}

void PanelWindow::fitToPanel() {
    const QSize size = layout()->sizeHint();
    if (!size.isValid()) return;
    const QRect target = !ordinary_ && placement_ ? placement_->geometry(size) : QRect(pos(), size);
    if (target == geometry() && minimumSize() == size && maximumSize() == size) return;
    // Loose first, so that the new geometry is not held to the old size; fixed again after, which
    // then changes no size. A popup moves and resizes in the one request.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!ordinary_ && placement_) setGeometry(target);
    else resize(size);  // an ordinary window stays where the window manager put it
    setFixedSize(size);
}

void PanelWindow::open(std::optional<QPoint> anchor, DockAreas* docks) {
    DockAreas ownDocks(windowSystem_);
    DockAreas& docksNow = docks ? *docks : ownDocks;
    if (anchor && QGuiApplication::screenAt(*anchor)) lastAnchor_ = *anchor;
    // The panel fits the screen it opens on: the one the host's point is on, else the primary.
    QScreen* screen = ordinary_ ? this->screen() : nullptr;
    if (!screen && lastAnchor_) screen = QGuiApplication::screenAt(*lastAnchor_);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? usableArea(screen, docksNow) : QRect();
    placement_.reset();
    if (!ordinary_ && screen) {
        placement_ = lastAnchor_ && screen == QGuiApplication::screenAt(*lastAnchor_)
                         ? popupPlacement(*lastAnchor_, available)
                         : cornerPlacement(screen->geometry(), available);
    }
    // The rows scroll when the panel would be taller than it may grow from its kept edge.
    if (screen) panel_->setAvailableHeight(placement_ ? placement_->room() : available.height());
    panel_->refresh();
    fitToPanel();
    if (!ordinary_) {
        windowSystem_.skipTaskbar(static_cast<NativeWindow>(winId()));
    } else {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    activeSinceOpen_ = false;
    if (!isVisible()) sinceOpen_.start();
    show();
    paintWholeOnce();
    raise();
    activateWhenPainted();
}

void PanelWindow::activateWhenPainted() {
    const QWindow* window = windowHandle();
    activationWaits_ = QGuiApplication::platformName() == QStringLiteral("xcb") && window && !window->isExposed();
    if (!activationWaits_) activateWindow();
}

void PanelWindow::paintWholeOnce() {
    // Every widget shown again with the window asks to be painted once it is shown, and on X11
    // those requests are answered only after the window's first picture, on its exposure: all of
    // it would be painted a second time at each opening. It is painted whole in its first picture
    // instead.
    dropPaintRequests(this, *panel_);
    update();
}

bool PanelWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
        fitToPanel();  // the panel's height changed: results, rows, the editor, the notice
        break;
    case QEvent::Show:
        watchClicksOutside(!ordinary_);
        break;
    case QEvent::Hide:
        watchClicksOutside(false);
        activationWaits_ = false;
        break;
    case QEvent::Paint:
        // After this picture has gone out, not before it.
        if (activationWaits_) {
            activationWaits_ = false;
            QMetaObject::invokeMethod(this, [this] {
                if (isVisible()) activateWindow();
            }, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return handled;
}

void PanelWindow::toggle(std::optional<QPoint> anchor, DockAreas* docks) {
    if (isVisible()) {
        // The second click of a double click on the item (hosts send an activation for each):
        // the panel the first click opened stays.
        if (justOpened()) return;
        hide();
        return;
    }
    if (sinceSelfClose_.isValid() && sinceSelfClose_.elapsed() < reopenGuardMs) return;
    open(anchor, docks);
}

bool PanelWindow::justOpened() const {
    return sinceOpen_.isValid() && sinceOpen_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void PanelWindow::pointerPressed(QPoint at) {
    // A press on the panel or on a menu of its own is the panel's; so is the second press of a
    // double click on the item, which opened the panel with its first click.
    if (ordinary_ || !isVisible() || QApplication::activePopupWidget() || justOpened()) return;
    if (!frameGeometry().contains(at)) closeItself();
}

void PanelWindow::closeItself() {
    sinceSelfClose_.start();
    hide();
}

void PanelWindow::closeUnlessOwnPopup() {
    if (ordinary_ || !isVisible() || isHidden()) return;  // isHidden: being hidden right now
    // Menus and tooltips of the panel itself belong to it.
    QWidget* active = QApplication::activeWindow();
    const bool ownPopup = active && active != this && isAncestorOf(active);
    if (!ownPopup && !QApplication::activePopupWidget()) closeItself();
}

void PanelWindow::changeEvent(QEvent* event) {
    // A new theme reaches the window as its palette changing (its active colours are the
    // application's); the inactive ones then follow.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) &&
        !ordinary_ && !palette().isEqual(QPalette::Active, QPalette::Inactive))
        matchInactiveColours();
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) activeSinceOpen_ = true;
        else closeUnlessOwnPopup();  // a click elsewhere
    }
    QWidget::changeEvent(event);
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (!ordinary_) {
            closeItself();
        } else if (auto* field = qobject_cast<QLineEdit*>(focusWidget());
                   field && field->objectName() == QStringLiteral("addField")) {
            field->clear();  // the program's only window stays: Escape just empties the field
            panel_->setSearch(QString());
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kestrelwick
