#pragma once

#include <QRect>

class QWidget;

namespace kestrelwick {

// Whether `area` of `widget` lies on whole device pixels of its window: there a picture of it
// drawn earlier (over transparency) shows the very pixels drawing it afresh would. Elsewhere,
// at scales such as 1.5, drawing lands between device pixels and is blended otherwise.
bool onWholeDevicePixels(const QWidget& widget, QRect area);

}  // namespace kestrelwick
