#include "ui/caption_label.h"

#include <QPainter>

namespace kestrelwick {

CaptionLabel::CaptionLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

bool CaptionLabel::paintsItself() const {
    // What QLabel paints as one line laid out from the left of its contents: plain text without
    // breaks, no frame, margin, indent, mnemonic or picture, from left to right.
    if (wordWrap() || textFormat() != Qt::PlainText || frameWidth() != 0 || margin() != 0 || indent() > 0)
        return false;
    if (alignment() != (Qt::AlignLeft | Qt::AlignVCenter) || layoutDirection() != Qt::LeftToRight) return false;
    if (!pixmap().isNull() || movie() || hasSelectedText() || buddy()) return false;
    const QString shown = text();
    return !shown.contains(u'\n') && !shown.contains(QChar::LineSeparator) && !shown.isRightToLeft();
}

void CaptionLabel::paintEvent(QPaintEvent* event) {
    if (!paintsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    const QString shown = text();
    if (shown.isEmpty()) return;
    if (!laidOut_ || laidOut_->text() != shown || laidOutFont_ != font()) {
        laidOut_.emplace(shown);
        laidOut_->setTextFormat(Qt::PlainText);
        laidOut_->setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut_->prepare(QTransform(), font());
        laidOutFont_ = font();
    }
    QPainter painter(this);
    painter.setFont(font());
    // The colour and the vertical centring of QStyle::drawItemText, as QLabel paints.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Current : QPalette::Disabled;
    painter.setPen(palette().color(group, foregroundRole()));
    const QRectF room = contentsRect();
    const qreal top = room.top() + (room.height() - laidOut_->size().height()) / 2;
    painter.drawStaticText(QPointF(room.left(), top), *laidOut_);
}

}  // namespace kestrelwick
