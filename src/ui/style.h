#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

#include "core/time/zone_comparison.h"

namespace kestrelwick::style {

// Colour roles, taken from the palette so light and dark themes both read well.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
// The theme's highlight, made lighter or darker where needed so that text in it keeps a contrast of
// at least 4.5:1 against the window background.
QColor accent(const QPalette& palette);
// A quiet line between sections: the text colour, mostly transparent.
QColor divider(const QPalette& palette);
QColor yellow();
QColor statusColor(WorkStatus status);

// The contrast ratio of two opaque colours, 1 to 21, by the WCAG definition.
double contrastRatio(const QColor& a, const QColor& b);
// `foreground` composed over `background`, for colours with an alpha.
QColor over(const QColor& foreground, const QColor& background);

// A tooltip that shows `text` exactly as written, whatever markup it looks like; empty for none.
// Set the widget's accessible description to `text` beside it, or screen readers read the markup.
QString plainToolTip(const QString& text);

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
