#include "ui/style.h"

#include <QWidget>

namespace kestrelwick::style {
namespace {

QFont sized(const QFont& base, double factor, QFont::Weight weight) {
    QFont font = base;
    const double points = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(points * factor);
    font.setWeight(weight);
    return font;
}

}  // namespace

QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }

QColor secondary(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor yellow() { return QColor(0xF5, 0xC2, 0x11); }

QColor statusColor(WorkStatus status) {
    switch (status) {
        case WorkStatus::WorkingHours: return QColor(0x30, 0xB8, 0x4F);
        case WorkStatus::EarlyOrEvening: return QColor(0xF5, 0x8F, 0x00);
        case WorkStatus::OffHours:
        case WorkStatus::Weekend: return QColor(0x8E, 0x8E, 0x93);
    }
    return QColor(0x8E, 0x8E, 0x93);
}

void setForeground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == colour) return;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QFont headline(const QFont& base) { return sized(base, 1.1, QFont::DemiBold); }
QFont caption(const QFont& base) { return sized(base, 0.85, QFont::Normal); }
QFont captionMedium(const QFont& base) { return sized(base, 0.85, QFont::Medium); }
QFont callout(const QFont& base) { return sized(base, 0.95, QFont::Normal); }
QFont calloutMedium(const QFont& base) { return sized(base, 0.95, QFont::Medium); }
QFont title3(const QFont& base) { return sized(base, 1.45, QFont::DemiBold); }

}  // namespace kestrelwick::style
