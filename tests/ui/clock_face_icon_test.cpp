#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPointF>

#include <algorithm>
#include <vector>

#include "ui/clock_face_icon.h"

namespace kestrelwick {
namespace {

// The clock face at each size hosts use: hands where the time puts them, on a white face in an
// opaque blue ring (readable on light and dark panels), transparent outside.
TEST(ClockFaceIcon, HandsPointAtTheTime) {
    enum Dir { Up, Right, Down, Left };
    struct Case {
        int hour, minute;
        std::vector<Dir> hands;  // where some hand lies, at 40 % of the radius
    } cases[] = {
        {3, 0, {Up, Right}}, {9, 0, {Up, Left}}, {15, 0, {Up, Right}},  // 15:00 draws as 3:00
        {6, 0, {Up, Down}},  {12, 30, {Up, Down}}, {0, 15, {Up, Right}},
        {12, 45, {Up, Left}},
    };
    for (int size : {16, 22, 24, 32}) {
        for (const Case& c : cases) {
            const QImage face = clockFaceIcon(c.hour, c.minute, size);
            ASSERT_EQ(face.size(), QSize(size, size));
            const double centre = size / 2.0;
            const double reach = size * 0.4 * 0.4;
            const QPointF points[] = {{centre, centre - reach}, {centre + reach, centre},
                                      {centre, centre + reach}, {centre - reach, centre}};
            for (int d = Up; d <= Left; ++d) {
                const QRgb px = face.pixel(points[d].toPoint());
                const bool hand = std::find(c.hands.begin(), c.hands.end(), Dir(d)) != c.hands.end();
                if (hand)
                    EXPECT_LT(qGray(px), 110) << size << " px " << c.hour << ":" << c.minute << " direction " << d;
                else
                    EXPECT_GT(qGray(px), 200) << size << " px " << c.hour << ":" << c.minute << " direction " << d;
            }
            const QColor ring = face.pixelColor(size / 2, 1);
            EXPECT_EQ(ring.alpha(), 255);
            EXPECT_GT(ring.blue(), ring.red() + 80);
            EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0);
        }
    }
    EXPECT_NE(clockFaceIcon(3, 0, 22), clockFaceIcon(3, 1, 22));  // the minute hand moves each minute
    const QList<QImage> sizes = clockFaceIcons(3, 0);
    ASSERT_EQ(sizes.size(), 4);
    for (const QImage& image : sizes) EXPECT_EQ(image, clockFaceIcon(3, 0, image.width()));
}

}  // namespace
}  // namespace kestrelwick
