#include "ui/text_line.h"

#include <QCoreApplication>
#include <QFontMetrics>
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

void TextLine::setFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    measured_ = false;
    preparedWidth_ = -1;
}

bool TextLine::setText(const QString& text) {
    if (text == text_) return false;
    text_ = text;
    measured_ = false;
    preparedWidth_ = -1;
    return true;
}

void TextLine::measure() const {
    if (measured_) return;
    measured_ = true;
    const Measured m = measured(font_, text_);
    size_ = m.text;
    ellipsisWidth_ = m.ellipsis;
}

QSize TextLine::size() const {
    measure();
    return size_;
}

int TextLine::minimumWidth() const {
    measure();
    return ellipsisWidth_ * 2;
}

void TextLine::prepare(int width) const {
    if (width == preparedWidth_) return;
    preparedWidth_ = width;
    measure();
    // Most texts fit: only those that do not are shaped again to find where the ellipsis goes.
    shown_ = oneLine(size_.width() <= width ? text_ : QFontMetrics(font_).elidedText(text_, Qt::ElideRight, width));
    if (!staticText_) staticText_.emplace();
    staticText_->setTextFormat(Qt::PlainText);
    staticText_->setText(shown_);
    staticText_->prepare(QTransform(), font_);
}

QString TextLine::shown(int width) const {
    prepare(width);
    return shown_;
}

void TextLine::paint(QPainter& painter, QPoint at, int width, const QColor& colour) const {
    prepare(width);
    if (shown_.isEmpty()) return;
    painter.setFont(font_);
    painter.setPen(colour);
    const QSizeF painted = staticText_->size();
    painter.drawStaticText(QPointF(at.x(), at.y() + (size_.height() - painted.height()) / 2), *staticText_);
}

}  // namespace kestrelwick
