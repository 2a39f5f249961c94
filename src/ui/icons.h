#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>

class QPainter;
class QWidget;

namespace kestrelwick {

// The symbols the panel shows, drawn by the program so they look the same on every desktop,
// with or without an icon theme.
enum class Symbol { Star, StarFilled, Pencil, MinusCircle, ChevronLeft, ChevronRight, Copy,
                    Checkmark, AppClock, SkipForward };

// Drawn once per symbol, colour and size (at 1x and 2x); later calls share that icon.
QIcon symbolIcon(Symbol symbol, const QColor& color, int size = 16);
// One drawing of `symbol`, `pixels` wide and high, kept by no cache (the application's own icon,
// drawn once for a window and for a tray icon).
QImage symbolImage(Symbol symbol, const QColor& color, int pixels);

// Paints a round antialiased dot in `color` filling `rect` of `widget`: every row shows one of a
// few, so from a picture they share where that gives the very pixels drawing it there would
// (onWholeDevicePixels); else drawn.
void paintDot(QPainter& painter, const QWidget& widget, QRect rect, const QColor& color);

}  // namespace kestrelwick
