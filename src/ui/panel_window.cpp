#include "ui/panel_window.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "ui/clock_panel.h"

namespace kestrelwick {

namespace {
constexpr int gap = 6;
constexpr qint64 reopenGuardMs = 300;

// On X11, asks the window manager to leave the popup out of taskbars and pagers, as for a menu.
// Set before every mapping: managers drop the state when a window is withdrawn.
void skipTaskbar(QWidget* window) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return;  // Wayland, offscreen
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    // The atoms, asked for together once: an opening then costs no round trip to the server.
    static xcb_connection_t* known = nullptr;
    static xcb_atom_t atoms[3] = {XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
    if (known != connection) {
        const char* names[3] = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE"};
        xcb_intern_atom_cookie_t cookies[3];
        for (int i = 0; i < 3; ++i)
            cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
        for (int i = 0; i < 3; ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            std::free(reply);
        }
        known = connection;
    }
    if (atoms[2] == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()), atoms[2],
                        XCB_ATOM_ATOM, 32, 2, atoms);
}
// On X11 without a work area (no window manager publishes one), the area the docks' struts leave
// free on `screen`; else `screen` itself.
QRect strutArea(QRect screen) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return screen;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return screen;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* root = setup ? xcb_setup_roots_iterator(setup).data : nullptr;
    if (!root) return screen;
    // The atom asked for once: an opening then costs the tree and the struts' round trip only.
    static xcb_connection_t* known = nullptr;
    static xcb_atom_t strut = XCB_ATOM_NONE;
    if (known != connection) {
        const char name[] = "_NET_WM_STRUT";
        // Made if no client named it yet, so the answer holds for docks that start later.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        strut = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(atom);
        known = connection;
    }
    if (strut == XCB_ATOM_NONE) return screen;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root->root), nullptr);
    if (!tree) {
        std::free(tree);
        return screen;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_property(connection, 0, children[i], strut, XCB_ATOM_CARDINAL, 0, 4));
    std::free(tree);
    int edge[4] = {0, 0, 0, 0};  // left, right, top, bottom
    for (const auto& cookie : cookies) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
            const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            for (int e = 0; e < 4; ++e) edge[e] = std::max(edge[e], static_cast<int>(std::min<uint32_t>(values[e], 4096)));
        }
        std::free(reply);
    }
    const QRect free = screen.adjusted(edge[0], edge[2], -edge[1], -edge[3]);
    return free.isValid() ? free : screen;
}

// What a popup on `screen` may cover: its work area, or where none is published, what the
// docks' struts leave.
QRect usableArea(const QScreen* screen) {
    const QRect available = screen->availableGeometry();
    return available == screen->geometry() ? strutArea(available) : available;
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
}  // namespace

std::optional<QPoint> activationPoint(QPoint host, std::optional<QPoint> pointer) {
    if (host.x() != 0 && host.y() != 0) return host;
    if (!pointer) return std::nullopt;
    return activationAnchor(host, *pointer);
}

std::optional<QPoint> livePointer() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return std::nullopt;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland"))
        return std::nullopt;  // XWayland
    return QCursor::pos();
}

QPoint popupPosition(QSize size, QPoint anchor, QRect available) {
    // A point from the bus may be anything an int holds: bring it near the area before any
    // arithmetic. Beyond this margin every point ends at the same edge anyway.
    constexpr int margin = 1 << 16;
    const QRect near = available.adjusted(-margin, -margin, margin, margin);
    const int ax = std::clamp(anchor.x(), near.left(), near.right());
    const int ay = std::clamp(anchor.y(), near.top(), near.bottom());
    const int x = ax - size.width() / 2;
    const int y = ay < available.center().y() ? ay + gap : ay - gap - size.height();
    return insideArea({x, y}, size, available);
}

QPoint cornerPosition(QSize size, QRect screen, QRect available) {
    const int top = available.top() - screen.top();
    const int bottom = screen.bottom() - available.bottom();
    const int left = available.left() - screen.left();
    const int right = screen.right() - available.right();
    const QPoint topRight(available.right() + 1 - size.width(), available.top());
    const QPoint bottomRight(available.right() + 1 - size.width(), available.bottom() + 1 - size.height());
    const QPoint bottomLeft(available.left(), available.bottom() + 1 - size.height());
    QPoint at = topRight;  // nothing reserved: where most trays are
    if (bottom > std::max({top, left, right})) at = bottomRight;
    else if (left > std::max({top, bottom, right})) at = bottomLeft;
    else if (right > std::max({top, bottom, left})) at = bottomRight;
    return insideArea(at, size, available);
}

PanelWindow::PanelWindow(ClockPanel* panel, bool ordinaryWindow, QWidget* parent)
    : QWidget(parent), panel_(panel), ordinary_(ordinaryWindow) {
    setObjectName(QStringLiteral("panelWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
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

void PanelWindow::place(const QScreen* screen, QRect available) {
    const QSize size = sizeHint();
    if (lastAnchor_ && screen == QGuiApplication::screenAt(*lastAnchor_)) {
        move(popupPosition(size, *lastAnchor_, available));
    } else {
        move(cornerPosition(size, screen->geometry(), available));
    }
}

void PanelWindow::open(std::optional<QPoint> anchor) {
    if (anchor && QGuiApplication::screenAt(*anchor)) lastAnchor_ = *anchor;
    // The panel fits the screen it opens on: the one the host's point is on, else the primary.
    QScreen* screen = ordinary_ ? this->screen() : nullptr;
    if (!screen && lastAnchor_) screen = QGuiApplication::screenAt(*lastAnchor_);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? usableArea(screen) : QRect();  // read once: it may ask the server
    if (screen) panel_->setAvailableHeight(available.height());
    panel_->refresh();
    adjustSize();
    if (!ordinary_) {
        if (screen) place(screen, available);
        skipTaskbar(this);
    } else {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    activeSinceOpen_ = false;
    show();
    raise();
    activateWindow();
}

void PanelWindow::toggle(std::optional<QPoint> anchor) {
    if (isVisible()) {
        hide();
        return;
    }
    if (sinceSelfClose_.isValid() && sinceSelfClose_.elapsed() < reopenGuardMs) return;
    open(anchor);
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
