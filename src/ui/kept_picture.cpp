/*
 * Supplies the two checks behind kept pictures: alignment to device pixels, and the state bits
 * that go into a key.
 */
#include "ui/kept_picture.h"

#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <cmath>

namespace kestrelwick {

bool onWholeDevicePixels(const QWidget& widget, QRect area) {
    const qreal ratio = widget.devicePixelRatioF();
    const QPoint at = widget.mapTo(widget.window(), area.topLeft());
    for (int logical : {at.x(), at.y(), area.width(), area.height()}) {
        const qreal device = logical * ratio;
        // At ratio 1.5, 10 gives 15 and passes while 11 gives 16.5 and fails; the tolerance
        // absorbs floating-point error.
        if (std::abs(device - std::round(device)) > 1e-6) return false;
    }
    return true;
}

int drawnState(const QStyleOption& option) {
    int state = static_cast<int>(option.state);
    // Where the two groups differ, the bit stays, so activation changes the key.
    if (option.palette.isEqual(QPalette::Active, QPalette::Inactive)) state &= ~int(QStyle::State_Active);
    return state;
}

}  // namespace kestrelwick
