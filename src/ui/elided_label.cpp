#include "ui/elided_label.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <vector>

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
}

void ElidedLabel::setTextColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void ElidedLabel::setTextIfChanged(const QString& text) {
    if (text == QLabel::text()) return;
    setText(text);
    fitToText();
}

void ElidedLabel::setSizedToText(bool sized) {
    sizedToText_ = sized;
    if (sized) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        fitToText();
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void ElidedLabel::fitToText() {
    // A widget of a fixed size tells its layout nothing when its text changes; only a new size does.
    if (sizedToText_) setFixedSize(sizeHint());
}

namespace {

struct Measured {
    QSize text;
    int ellipsis = 0;
};

// The sizes of texts as fonts lay them out, shared by all labels: the rows show the same few
// statuses, dates and (within a minute) times again and again. Kept small; a new minute's times
// replace the last ones'.
Measured measured(const QFont& font, const QString& text) {
    struct Fonts {
        QFont font;
        int ellipsis = 0;
        QHash<QString, QSize> sizes;
    };
    static std::vector<Fonts>* all = [] {
        auto* list = new std::vector<Fonts>;
        qAddPostRoutine([] { all->clear(); });  // fonts go with the application
        return list;
    }();
    std::vector<Fonts>& fonts = *all;
    auto it = std::find_if(fonts.begin(), fonts.end(), [&](const Fonts& f) { return f.font == font; });
    if (it == fonts.end()) {
        if (fonts.size() >= 16) fonts.clear();  // a theme or font change made new fonts
        fonts.push_back({font, QFontMetrics(font).horizontalAdvance(QChar(0x2026)), {}});
        it = std::prev(fonts.end());
    }
    auto size = it->sizes.constFind(text);
    if (size == it->sizes.cend()) {
        if (it->sizes.size() >= 1024) it->sizes.clear();
        const QFontMetrics fm(font);
        // The size QLabel gives a line of plain text, from one layout of it.
        QSize s = fm.boundingRect(QRect(0, 0, 2000, 2000), lineFlags, text).size();
        s.setHeight(std::max(s.height(), fm.height()));
        size = it->sizes.insert(text, s);
    }
    return {*size, it->ellipsis};
}

}  // namespace

void ElidedLabel::measure() const {
    const QString current = text();
    if (measured_ && current == measuredText_) return;
    measured_ = true;
    measuredText_ = current;
    const Measured m = measured(font(), current);
    textSize_ = m.text;
    ellipsisWidth_ = m.ellipsis;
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
    measure();
    // Most texts fit: only those that do not are shaped again to find where the ellipsis goes.
    const int needed = textSize_.width();
    shown_ = oneLine(needed <= width ? current : fontMetrics().elidedText(current, Qt::ElideRight, width));
    if (!staticText_) {
        staticText_ = std::make_unique<QStaticText>();
        staticText_->setTextFormat(Qt::PlainText);
    }
    staticText_->setText(shown_);
    staticText_->prepare(QTransform(), font());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    prepare();
    if (shown_.isEmpty()) return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(colour_.isValid() ? colour_ : palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QSizeF size = staticText_->size();
    painter.drawStaticText(QPointF(area.left(), area.top() + (area.height() - size.height()) / 2), *staticText_);
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        measured_ = false;
        prepared_ = false;
        fitToText();
    }
    QLabel::changeEvent(event);
}

}  // namespace kestrelwick
