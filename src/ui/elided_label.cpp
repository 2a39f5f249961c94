#include "ui/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace kestrelwick {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QChar(0x2026)) * 2, QLabel::minimumSizeHint().height());
}

const QString& ElidedLabel::shownText() const {
    const int width = contentsRect().width();
    if (width != shownWidth_ || text() != shownFrom_) {
        shownFrom_ = text();
        shownWidth_ = width;
        shown_ = fontMetrics().elidedText(shownFrom_, Qt::ElideRight, width);
    }
    return shown_;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) shownWidth_ = -1;
    QLabel::changeEvent(event);
}

}  // namespace kestrelwick
