#pragma once

#include <QRect>

class QStyleOption;
class QWidget;

namespace kestrelwick {

// Whether `area` of `widget` lies on whole device pixels of its window: there a picture of it
// drawn earlier (over transparency) shows the very pixels drawing it afresh would. Elsewhere,
// at scales such as 1.5, drawing lands between device pixels and is blended otherwise.
bool onWholeDevicePixels(const QWidget& widget, QRect area);

// The state a style draws `option` in, for a kept picture's key: whether the window is active
// left out where both states have the same colours (as in the popup), since it changes nothing
// drawn and would otherwise make a new picture at every opening.
int drawnState(const QStyleOption& option);

}  // namespace kestrelwick
