// Where the panel goes for a point a host gives: the pure computations beside placement_test.cpp.
#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "ui/panel_window.h"

namespace kestrelwick {
namespace {

TEST(PopupPosition, StaysInsideTheScreen) {
    const QRect screen(0, 28, 1280, 772);  // a top panel of 28 pixels
    const QSize size(340, 400);
    struct Case {
        QPoint anchor;
        QPoint want;
    } cases[] = {
        {{640, 14}, {470, 28}},     // below a top panel, centred
        {{1270, 14}, {940, 28}},    // at the right edge
        {{5, 14}, {0, 28}},         // at the left edge
        {{640, 300}, {470, 306}},  // a dock at the side: below the point
        {{640, 790}, {470, 384}},   // above a bottom panel
    };
    for (auto c : cases) EXPECT_EQ(popupPosition(size, c.anchor, screen), c.want) << c.anchor.x() << "," << c.anchor.y();
}

TEST(ActivationAnchor, ThePointerFillsInWhatTheHostDoesNotKnow) {
    const QPoint pointer(1080, 12);
    EXPECT_EQ(activationAnchor({0, 0}, pointer), pointer);
    EXPECT_EQ(activationAnchor({0, 25}, pointer), QPoint(1080, 25));  // MATE
    EXPECT_EQ(activationAnchor({1100, 28}, pointer), QPoint(1100, 28));
}

}  // namespace
}  // namespace kestrelwick
