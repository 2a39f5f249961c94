#include "ui/icon_button.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "ui/style.h"

namespace kestrelwick {

bool pressesOnReturn(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!button || !button->isEnabled()) return false;
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    if (!key->isAutoRepeat()) button->click();
    return true;
}

IconButton::IconButton(const QString& name, int iconSize, int extra, QWidget* parent)
    : QToolButton(parent), extra_(extra) {
    setObjectName(name);
    setAutoRaise(true);
    setIconSize(QSize(iconSize, iconSize));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize IconButton::sizeHint() const { return iconSize() + QSize(extra_, extra_); }

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (isDown() || underMouse()) {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(isDown() ? 0.16f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, 3, 3);
    }
    const QSize size = iconSize();
    const QRect iconRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    if (hasFocus() && showsRing()) {
        painter.setPen(QPen(style::accent(palette()), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 3, 3);
    }
}

void IconButton::keyPressEvent(QKeyEvent* event) {
    if (!pressesOnReturn(this, event)) QToolButton::keyPressEvent(event);
}

// As the style does for its own controls: the ring once the keyboard moves the focus, not for a
// window that just opened or a click.
bool IconButton::showsRing() const { return window()->testAttribute(Qt::WA_KeyboardFocusChange); }

// A window that opens gives its first button the focus; without a ring that changes no pixel, so
// it paints nothing (the base class would repaint the button, a moment after the window's
// first picture).
void IconButton::focusInEvent(QFocusEvent* event) {
    if (showsRing()) QToolButton::focusInEvent(event);
}

void IconButton::focusOutEvent(QFocusEvent* event) {
    if (showsRing() || isDown()) QToolButton::focusOutEvent(event);  // it also lets go of a press
}

}  // namespace kestrelwick
