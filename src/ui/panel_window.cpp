#include "ui/panel_window.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "ports/window_system.h"
#include "ui/clock_panel.h"

namespace kestrelwick {

namespace {
constexpr int gap = 6;
constexpr qint64 reopenGuardMs = 300;

// What a popup on `screen` may cover: its work area, and no more than the window system says the
// docks leave of this monitor (X11 publishes one work area for every monitor together).
QRect usableArea(const QScreen* screen, WindowSystem& windowSystem) {
    const QRect available = screen->availableGeometry();
    const QRect device = ScreenScale{screen->geometry(), screen->devicePixelRatio()}.device();
    const std::optional<PixelRect> free =
        windowSystem.dockFreeArea({device.x(), device.y(), device.width(), device.height()});
    if (!free) return available;
    const QRect both = available & fromDevicePixels(QRect(free->x, free->y, free->width, free->height), screenScales());
    return both.isValid() ? both : available;
}
}  // namespace

QPoint activationAnchor(QPoint host, QPoint pointer) {
    return {host.x() != 0 ? host.x() : pointer.x(), host.y() != 0 ? host.y() : pointer.y()};
}

namespace {
// Keeps a popup of `size` inside `available`, its top-left corner first where it is too big.
QPoint insideArea(QPoint at, QSize size, QRect available) {
    return {std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())),
            std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()))};
}

int toInt(qreal value) {
    return static_cast<int>(std::clamp<qreal>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The screen a device point is on, else the nearest; the first (the primary) when there are none.
const ScreenScale* screenOf(QPoint device, const std::vector<ScreenScale>& screens) {
    const ScreenScale* best = nullptr;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const ScreenScale& screen : screens) {
        const QRect d = screen.device();
        const qint64 dx = std::max<qint64>({qint64(d.left()) - device.x(), qint64(device.x()) - d.right(), 0});
        const qint64 dy = std::max<qint64>({qint64(d.top()) - device.y(), qint64(device.y()) - d.bottom(), 0});
        if (dx + dy < bestDistance) {
            bestDistance = dx + dy;
            best = &screen;
        }
    }
    return best;
}
}  // namespace

QRect ScreenScale::device() const { return {logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize()}; }

std::vector<ScreenScale> screenScales() {
    std::vector<ScreenScale> scales;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) scales.push_back({primary->geometry(), primary->devicePixelRatio()});
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary) scales.push_back({screen->geometry(), screen->devicePixelRatio()});
    return scales;
}

QPoint fromDevicePixels(QPoint device, const std::vector<ScreenScale>& screens) {
    const ScreenScale* screen = screenOf(device, screens);
    if (!screen || screen->ratio <= 0) return device;
    const QPoint origin = screen->logical.topLeft();
    return {toInt(std::round(origin.x() + (qreal(device.x()) - origin.x()) / screen->ratio)),
            toInt(std::round(origin.y() + (qreal(device.y()) - origin.y()) / screen->ratio))};
}

QRect fromDevicePixels(QRect device, const std::vector<ScreenScale>& screens) {
    const ScreenScale* screen = screenOf(device.center(), screens);
    if (!screen || screen->ratio <= 0) return device;
    // Inward: what the area covers in device pixels it covers whole in Qt's.
    const QPointF origin = screen->logical.topLeft();
    const qreal r = screen->ratio;
    const int left = toInt(std::ceil(origin.x() + (device.left() - origin.x()) / r));
    const int top = toInt(std::ceil(origin.y() + (device.top() - origin.y()) / r));
    const int right = toInt(std::floor(origin.x() + (qreal(device.right()) + 1 - origin.x()) / r));
    const int bottom = toInt(std::floor(origin.y() + (qreal(device.bottom()) + 1 - origin.y()) / r));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

std::optional<QPoint> activationPoint(QPoint host, std::optional<QPoint> pointer, const std::vector<ScreenScale>& screens) {
    if (host.x() != 0 && host.y() != 0) return fromDevicePixels(host, screens);
    if (!pointer) return std::nullopt;
    return fromDevicePixels(activationAnchor(host, *pointer), screens);
}

int PopupPlacement::room() const {
    return kept == Kept::Top ? available.bottom() + 1 - edge : edge - available.top();
}

QRect PopupPlacement::geometry(QSize size) const {
    const int left = across == Across::Centre ? x - size.width() / 2 : across == Across::Left ? x : x - size.width();
    const int top = kept == Kept::Top ? edge : edge - size.height();
    return {insideArea({left, top}, size, available), size};
}

PopupPlacement popupPlacement(QPoint anchor, QRect available) {
    // A point from the bus may be anything an int holds: bring it near the area before any
    // arithmetic. Beyond this margin every point ends at the same edge anyway.
    constexpr int margin = 1 << 16;
    const QRect near = available.adjusted(-margin, -margin, margin, margin);
    const int ax = std::clamp(anchor.x(), near.left(), near.right());
    const int ay = std::clamp(anchor.y(), near.top(), near.bottom());
    PopupPlacement placement{.available = available, .across = PopupPlacement::Across::Centre, .x = ax};
    if (ay < available.center().y()) {
        placement.kept = PopupPlacement::Kept::Top;
        placement.edge = std::clamp(ay + gap, available.top(), available.bottom() + 1);
    } else {
        placement.kept = PopupPlacement::Kept::Bottom;
        placement.edge = std::clamp(ay - gap, available.top(), available.bottom() + 1);
    }
    return placement;
}

QPoint popupPosition(QSize size, QPoint anchor, QRect available) {
    return popupPlacement(anchor, available).geometry(size).topLeft();
}

PopupPlacement cornerPlacement(QRect screen, QRect available) {
    const int top = available.top() - screen.top();
    const int bottom = screen.bottom() - available.bottom();
    const int left = available.left() - screen.left();
    const int right = screen.right() - available.right();
    using Kept = PopupPlacement::Kept;
    using Across = PopupPlacement::Across;
    const PopupPlacement topRight{available, Kept::Top, available.top(), Across::Right, available.right() + 1};
    const PopupPlacement bottomRight{available, Kept::Bottom, available.bottom() + 1, Across::Right, available.right() + 1};
    const PopupPlacement bottomLeft{available, Kept::Bottom, available.bottom() + 1, Across::Left, available.left()};
    if (bottom > std::max({top, left, right})) return bottomRight;
    if (left > std::max({top, bottom, right})) return bottomLeft;
    if (right > std::max({top, bottom, left})) return bottomRight;
    return topRight;  // nothing reserved: where most trays are
}

QPoint cornerPosition(QSize size, QRect screen, QRect available) {
    return cornerPlacement(screen, available).geometry(size).topLeft();
}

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

void PanelWindow::open(std::optional<QPoint> anchor) {
    if (anchor && QGuiApplication::screenAt(*anchor)) lastAnchor_ = *anchor;
    // The panel fits the screen it opens on: the one the host's point is on, else the primary.
    QScreen* screen = ordinary_ ? this->screen() : nullptr;
    if (!screen && lastAnchor_) screen = QGuiApplication::screenAt(*lastAnchor_);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? usableArea(screen, windowSystem_) : QRect();  // read once: it may ask the server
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
    show();
    raise();
    activateWindow();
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
        break;
    default:
        break;
    }
    return handled;
}

void PanelWindow::toggle(std::optional<QPoint> anchor) {
    if (isVisible()) {
        hide();
        return;
    }
    if (sinceSelfClose_.isValid() && sinceSelfClose_.elapsed() < reopenGuardMs) return;
    open(anchor);
}

void PanelWindow::pointerPressed(QPoint at) {
    // A press on the panel or on a menu of its own is the panel's.
    if (ordinary_ || !isVisible() || QApplication::activePopupWidget()) return;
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
