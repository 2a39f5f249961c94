#include "ui/elided_label.h"

#include <QEvent>
#include <QPainter>

namespace kestrelwick {

namespace {

constexpr int lineFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

// As a single line shows it: line breaks of any kind are spaces.
QString oneLine(QString text) {
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    }
    return text;
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    staticText_.setTextFormat(Qt::PlainText);
}

void ElidedLabel::measure() const {
    const QString current = text();
    if (measured_ && current == measuredText_) return;
    measured_ = true;
    measuredText_ = current;
    const QFontMetrics fm = fontMetrics();
    // The size QLabel gives a line of plain text, from one layout of it.
    textSize_ = fm.boundingRect(QRect(0, 0, 2000, 2000), lineFlags, current).size();
    textSize_.setHeight(std::max(textSize_.height(), fm.height()));
    ellipsisWidth_ = fm.horizontalAdvance(QChar(0x2026));
}

QSize ElidedLabel::sizeHint() const {
    measure();
    const QMargins m = contentsMargins();
    return textSize_ + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
    measure();
    const QMargins m = contentsMargins();
    return QSize(ellipsisWidth_ * 2, textSize_.height() + m.top() + m.bottom());
}

void ElidedLabel::prepare() const {
    const QString current = text();
    const int width = contentsRect().width();
    if (prepared_ && width == preparedWidth_ && current == preparedText_) return;
    prepared_ = true;
    preparedText_ = current;
    preparedWidth_ = width;
    shown_ = oneLine(fontMetrics().elidedText(current, Qt::ElideRight, width));
    staticText_.setText(shown_);
    staticText_.prepare(QTransform(), font());
}

QString ElidedLabel::shownText() const {
    prepare();
    return shown_;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    prepare();
    if (shown_.isEmpty()) return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QSizeF size = staticText_.size();
    painter.drawStaticText(QPointF(area.left(), area.top() + (area.height() - size.height()) / 2), staticText_);
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        measured_ = false;
        prepared_ = false;
    }
    QLabel::changeEvent(event);
}

}  // namespace kestrelwick
