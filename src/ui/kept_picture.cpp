#include "ui/kept_picture.h"

#include <QWidget>

#include <cmath>

namespace kestrelwick {

bool onWholeDevicePixels(const QWidget& widget, QRect area) {
    const qreal ratio = widget.devicePixelRatioF();
    const QPoint at = widget.mapTo(widget.window(), area.topLeft());
    for (int logical : {at.x(), at.y(), area.width(), area.height()}) {
        const qreal device = logical * ratio;
        if (std::abs(device - std::round(device)) > 1e-6) return false;
    }
    return true;
}

}  // namespace kestrelwick
