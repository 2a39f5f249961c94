#include "ui/panel_window.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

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
    auto atom = [connection](const char* name) {
        const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    };
    const xcb_atom_t states[] = {atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()),
                        atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
}
}  // namespace

QPoint activationAnchor(QPoint host, QPoint pointer) {
    return {host.x() != 0 ? host.x() : pointer.x(), host.y() != 0 ? host.y() : pointer.y()};
}

QPoint popupPosition(QSize size, QPoint anchor, QRect available) {
    int x = anchor.x() - size.width() / 2;
    int y = anchor.y() < available.center().y() ? anchor.y() + gap : anchor.y() - gap - size.height();
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {x, y};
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
}

void PanelWindow::setOrdinaryWindow(bool ordinary) {
    ordinary_ = ordinary;
    const bool visible = isVisible();
    setWindowFlags(ordinary ? Qt::Window
                            : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_QuitOnClose, ordinary);

    if (visible) show();
}

void PanelWindow::open(std::optional<QPoint> anchor) {
    const QPoint at = anchor.value_or(QCursor::pos());
    QScreen* screen = ordinary_ ? this->screen() : QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) panel_->setAvailableHeight(screen->availableGeometry().height());
    panel_->refresh();
    adjustSize();
    if (!ordinary_ && screen) move(popupPosition(sizeHint(), at, screen->availableGeometry()));
    if (!ordinary_) skipTaskbar(this);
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

void PanelWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !ordinary_ && isVisible() && !isActiveWindow()) {
        // A click elsewhere; menus and tooltips of the panel itself belong to it.
        QWidget* active = QApplication::activeWindow();
        const bool ownPopup = active && active != this && isAncestorOf(active);
        if (!ownPopup && !QApplication::activePopupWidget()) closeItself();
    }
    QWidget::changeEvent(event);
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (ordinary_) close();
        else closeItself();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kestrelwick
