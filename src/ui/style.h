#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

#include "timecalc/zone_comparison.h"

namespace kestrelwick::style {

// Colour roles, taken from the palette so light and dark themes both read well.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor accent(const QPalette& palette);
QColor yellow();
QColor statusColor(WorkStatus status);

// Gives a widget's text (and button text) a colour, leaving it alone when it already has it.
void setForeground(QWidget* widget, const QColor& colour);

// Text styles, sized from the application's font.
QFont headline(const QFont& base);
QFont caption(const QFont& base);
QFont captionMedium(const QFont& base);
QFont callout(const QFont& base);
QFont calloutMedium(const QFont& base);
QFont title3(const QFont& base);

}  // namespace kestrelwick::style
