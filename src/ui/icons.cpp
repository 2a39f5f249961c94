#include "ui/icons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>
#include <QtMath>

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/kept_picture.h"

namespace kestrelwick {
namespace {

QPainterPath starPath(const QRectF& r) {
    QPainterPath path;
    const QPointF c = r.center();
    const double outer = r.width() / 2.0, inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double radius = i % 2 == 0 ? outer : inner;
        const QPointF p(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        i == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

void draw(QPainter& p, Symbol symbol, const QColor& color, double s) {
    QPen pen(color, s / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF box(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
    switch (symbol) {
        case Symbol::Star: p.drawPath(starPath(box)); break;
        case Symbol::StarFilled:
            p.setBrush(color);
            p.drawPath(starPath(box));
            break;
        case Symbol::Pencil: {
            p.save();
            p.translate(s / 2, s / 2);
            p.rotate(45);
            const double w = s * 0.22, h = s * 0.8;
            QPainterPath body;
            body.moveTo(-w / 2, -h / 2);
            body.lineTo(w / 2, -h / 2);
            body.lineTo(w / 2, h / 2 - w);
            body.lineTo(0, h / 2);
            body.lineTo(-w / 2, h / 2 - w);
            body.closeSubpath();
            p.drawPath(body);
            p.drawLine(QPointF(-w / 2, -h / 2 + w), QPointF(w / 2, -h / 2 + w));
            p.restore();
            break;
        }
        case Symbol::MinusCircle:
            p.drawEllipse(box);
            p.drawLine(QPointF(s * 0.32, s / 2), QPointF(s * 0.68, s / 2));
            break;
        case Symbol::ChevronLeft:
            p.drawPolyline(QPolygonF({QPointF(s * 0.62, s * 0.2), QPointF(s * 0.35, s * 0.5),
                                      QPointF(s * 0.62, s * 0.8)}));
            break;
        case Symbol::ChevronRight:
            p.drawPolyline(QPolygonF({QPointF(s * 0.38, s * 0.2), QPointF(s * 0.65, s * 0.5),
                                      QPointF(s * 0.38, s * 0.8)}));
            break;
        case Symbol::SkipForward:  // a chevron up against a bar: on to the next suitable time
            p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.2), QPointF(s * 0.57, s * 0.5),
                                      QPointF(s * 0.3, s * 0.8)}));
            p.drawLine(QPointF(s * 0.72, s * 0.2), QPointF(s * 0.72, s * 0.8));
            break;
        case Symbol::Copy:
            p.drawRoundedRect(QRectF(s * 0.32, s * 0.3, s * 0.5, s * 0.58), s * 0.08, s * 0.08);
            p.drawPolyline(QPolygonF({QPointF(s * 0.2, s * 0.72), QPointF(s * 0.2, s * 0.2),
                                      QPointF(s * 0.62, s * 0.2)}));
            break;
        case Symbol::Checkmark:
            p.drawPolyline(QPolygonF({QPointF(s * 0.2, s * 0.52), QPointF(s * 0.42, s * 0.74),
                                      QPointF(s * 0.8, s * 0.28)}));
            break;
        case Symbol::AppClock:
            // A filled face that reads on light and dark panels; `color` is the face.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
            pen.setColor(Qt::white);
            pen.setWidthF(s / 11.0);
            p.setPen(pen);
            p.drawLine(QPointF(s / 2, s / 2), QPointF(s / 2, s * 0.22));
            p.drawLine(QPointF(s / 2, s / 2), QPointF(s * 0.7, s * 0.62));
            break;
    }
}

}  // namespace

QImage symbolImage(Symbol symbol, const QColor& color, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // In bands of a few lines, each drawn whole and clipped to its band: Qt hands a fill of
    // more than about a hundred spans (an antialiased shape of 30 lines is that) to a pool
    // of threads, which it starts for the first symbol; a band's pixels are the same.
    constexpr int band = 4;
    for (int y = 0; y < pixels; y += band) {
        painter.setClipRect(0, y, pixels, band);
        draw(painter, symbol, color, pixels);
    }
    painter.end();
    // An image keeps the paint engine it was painted with, and that engine its buffers, for as
    // long as it lives: a few kilobytes for each symbol kept. The copy has the pixels alone.
    return image.copy();
}

QIcon symbolIcon(Symbol symbol, const QColor& color, int size) {
    // Every row shows the same few symbols in the same few colours: each is drawn once and the
    // icon shared (a QIcon is a reference to its pixmaps). Themes change rarely, so the cache
    // stays small.
    struct Key {
        Symbol symbol;
        QRgba64 color;
        int size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<quint64>()(quint64(k.color)) ^ (std::size_t(k.symbol) << 1) ^
                   (std::size_t(k.size) << 8);
        }
    };
    using Drawn = std::unordered_map<Key, QIcon, KeyHash>;
    static Drawn* drawn = [] {
        auto* map = new Drawn;
        // Let go of the pixmaps with the application, while their platform still exists.
        qAddPostRoutine([] { drawn->clear(); });
        return map;
    }();
    const Key key{symbol, color.rgba64(), size};
    if (auto it = drawn->find(key); it != drawn->end()) return it->second;
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap = QPixmap::fromImage(symbolImage(symbol, color, size * scale));
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    drawn->emplace(key, icon);
    return icon;
}

namespace {
void drawDot(QPainter& painter, QRect rect, const QColor& color) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
}

QPixmap dotPicture(const QColor& color, int size, qreal ratio) {
    struct Key {
        QRgba64 color;
        int size;
        qreal ratio;
        bool operator==(const Key&) const = default;
    };
    // A dot for each status in the theme's colours: a handful, kept with the application.
    using Drawn = std::vector<std::pair<Key, QPixmap>>;
    static Drawn* drawn = [] {
        auto* list = new Drawn;
        qAddPostRoutine([] { drawn->clear(); });
        return list;
    }();
    const Key key{color.rgba64(), size, ratio};
    for (const auto& [k, pixmap] : *drawn)
        if (k == key) return pixmap;
    if (drawn->size() >= 16) drawn->clear();  // a theme or scale change made new ones
    QPixmap pixmap(QSize(qRound(size * ratio), qRound(size * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawDot(painter, QRect(0, 0, size, size), color);
    painter.end();
    drawn->emplace_back(key, pixmap);
    return pixmap;
}

}  // namespace

void paintDot(QPainter& painter, const QWidget& widget, QRect rect, const QColor& color) {
    if (rect.width() == rect.height() && onWholeDevicePixels(widget, rect)) {
        painter.drawPixmap(rect.topLeft(), dotPicture(color, rect.width(), widget.devicePixelRatioF()));
        return;
    }
    painter.save();
    drawDot(painter, rect, color);
    painter.restore();
}

}  // namespace kestrelwick
