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
        // As QPainter::drawText lays out a line that does not wrap, which QLabel paints with.
        laidOut_.emplace(shown, font());
        laidOut_->setCacheEnabled(true);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        laidOut_->setTextOption(option);
        laidOut_->beginLayout();
        QTextLine line = laidOut_->createLine();
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        laidOut_->endLayout();
        laidOutFont_ = font();
    }
    QPainter painter(this);
    // The colour of QStyle::drawItemText, as QLabel paints.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Current : QPalette::Disabled;
    painter.setPen(palette().color(group, foregroundRole()));
    // Centred in the contents as drawText centres it: on the line's height as laid out, not
    // rounded, and clipped to the contents where it does not fit them.
    const QRect room = contentsRect();
    const QTextLine line = laidOut_->lineAt(0);
    const qreal height = line.ascent() + line.descent();
    const QPointF at(room.left(), room.top() + (room.height() - height) / 2);
    if (!QRectF(room).contains(QRectF(at, QSizeF(line.naturalTextWidth(), height)))) painter.setClipRect(room);
    laidOut_->draw(&painter, at);
}

}  // namespace kestrelwick
