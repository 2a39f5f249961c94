/*
 * Paints an analogue clock face into images, keeping no state between calls. Ring, face and hands
 * are measured from the requested size, with lower limits on the strokes so that they stay visible
 * in small icons.
 */
#include "ui/clock_face_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrelwick {

namespace {

// Panels draw tray icons at 16 to 24 px (32 on large panels); larger sizes would only make
// every host's re-reading of the icon, once a minute, cost more.
constexpr int iconSizes[] = {16, 22, 24, 32};

void drawHand(QPainter& p, QPointF centre, double degrees, double length, double width, const QColor& colour) {
    // Degrees run clockwise from twelve, and y grows downward, hence the minus: 90 puts the tip at
    // (length, 0) from the centre, three o'clock.
    const double radians = degrees * std::numbers::pi / 180.0;
    const QPointF tip = centre + QPointF(std::sin(radians) * length, -std::cos(radians) * length);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, tip);
}

}  // namespace

QImage clockFaceIcon(int hour, int minute, int size) {
    // A smaller request still yields an 8 px image.
    size = std::max(size, 8);
    // The second remainder lifts negatives into range: -1 becomes 11, and 12 becomes 0.
    hour = ((hour % 12) + 12) % 12;
    minute = ((minute % 60) + 60) % 60;

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const double s = size;
    const QPointF centre(s / 2.0, s / 2.0);
    const double ring = std::max(1.5, s / 10.0);
    const double outer = s / 2.0 - 0.25;
    const double face = outer - ring;

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2F, 0x6F, 0xDB));
    p.drawEllipse(centre, outer, outer);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, face, face);

    const QColor hands(0x1C, 0x1C, 0x1E);
    const double minuteDegrees = minute * 6.0;
    // The hour hand creeps half a degree a minute: 3:30 gives 90 + 15 = 105.
    const double hourDegrees = hour * 30.0 + minute * 0.5;
    drawHand(p, centre, hourDegrees, face * 0.55, std::max(2.0, s / 8.0), hands);
    drawHand(p, centre, minuteDegrees, face * 0.85, std::max(1.5, s / 12.0), hands);
    p.end();
    return image;
}

QList<QImage> clockFaceIcons(int hour, int minute) {
    QList<QImage> images;
    for (int size : iconSizes) images.append(clockFaceIcon(hour, minute, size));
    return images;
}

}  // namespace kestrelwick
