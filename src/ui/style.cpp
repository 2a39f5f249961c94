/*
 * Derives the interface's colours and fonts from the palette and font passed in, so that they
 * follow the desktop's theme, apart from the fixed yellow and status colours. accent() builds on
 * over() and contrastRatio() and remembers its last result in unguarded statics, so it belongs on
 * the GUI thread. setForeground() applies a colour to a widget through its palette.
 */
#include "ui/style.h"

#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kestrelwick::style {
namespace {

QFont sized(const QFont& base, double factor, QFont::Weight weight) {
    QFont font = base;
    // A font set in pixels reports a point size of -1; 10 points then stand in, and a factor of
    // 1.1 gives 11.
    const double points = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(points * factor);
    font.setWeight(weight);
    return font;
}

}  // namespace

QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }

QColor secondary(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    // Translucent, so what is seen depends on the background. contrastRatio() ignores alpha:
    // flatten such a colour with over() before measuring it.
    color.setAlphaF(0.6f);
    return color;
}

double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // From 1 for equal colours to 1.05 / 0.05 = 21 for black and white, whichever comes first.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background counts as opaque and the result is opaque: white at alpha 0.5 over black gives
// 0.5 in each channel.
QColor over(const QColor& foreground, const QColor& background) {
    const double alpha = foreground.alphaF();
    auto mix = [alpha](double f, double b) { return f * alpha + b * (1.0 - alpha); };
    return QColor::fromRgbF(static_cast<float>(mix(foreground.redF(), background.redF())),
                            static_cast<float>(mix(foreground.greenF(), background.greenF())),
                            static_cast<float>(mix(foreground.blueF(), background.blueF())));
}

QColor accent(const QPalette& palette) {
    constexpr double wanted = 4.5;
    const QColor background = palette.color(QPalette::Window);
    const QColor highlight = over(palette.color(QPalette::Highlight), background);
    // Every row asks at every refresh; themes change rarely.
    static QColor lastBackground, lastHighlight, lastAccent;
    // The highlight is compared after flattening, so a change in its alpha counts when it changes
    // the visible colour.
    if (background == lastBackground && highlight == lastHighlight && lastAccent.isValid()) return lastAccent;
    QColor result = highlight;
    if (contrastRatio(highlight, background) < wanted) {
        // Towards white on a dark background, towards black on a light one; one of the two always
        // reaches 4.5:1. The smallest step that does keeps as much of the hue as possible.
        const QColor target = contrastRatio(Qt::white, background) >= contrastRatio(Qt::black, background)
                                  ? QColor(Qt::white)
                                  : QColor(Qt::black);
        auto mixed = [&](double t) {
            auto mix = [t](double a, double b) { return static_cast<float>(a + (b - a) * t); };
            return QColor::fromRgbF(mix(highlight.redF(), target.redF()), mix(highlight.greenF(), target.greenF()),
                                    mix(highlight.blueF(), target.blueF()));
        };
        // Contrasts with white and with black multiply to 21, so the larger is at least about 4.58
        // and t = 1 is enough. The search keeps `high` at a step that reaches the ratio and `low`
        // at one that falls short; 20 halvings bring them within a millionth.
        double low = 0.0, high = 1.0;
        for (int i = 0; i < 20; ++i) {
            const double mid = (low + high) / 2;
            (contrastRatio(mixed(mid), background) >= wanted ? high : low) = mid;
        }
        result = mixed(high);
        // Rounding to 8 bits per channel may land just short.
        for (double t = high; contrastRatio(result, background) < wanted && t < 1.0;) {
            // Capped at 1, the target colour itself, which also ends the loop.
            t = std::min(1.0, t + 0.01);
            result = mixed(t);
        }
    }
    lastBackground = background;
    lastHighlight = highlight;
    lastAccent = result;
    return result;
}

QColor divider(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.18f);
    return color;
}

QString plainToolTip(const QString& text) {
    // Qt shows a tooltip as rich text exactly when it looks like some; only then is it escaped.
    if (!Qt::mightBeRichText(text)) return text;
    // Escaping shows the tags as typed, and pre-wrap keeps the line breaks and runs of spaces that
    // rich text would collapse. Plain text is returned untouched above, as its escapes would show
    // literally.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
QColor yellow() { return QColor(0xF5, 0xC2, 0x11); }

QColor statusColor(WorkStatus status) {
    switch (status) {
        case WorkStatus::WorkingHours: return QColor(0x30, 0xB8, 0x4F);
        case WorkStatus::EarlyOrEvening: return QColor(0xF5, 0x8F, 0x00);
        case WorkStatus::OffHours:
        case WorkStatus::Weekend: return QColor(0x8E, 0x8E, 0x93);
    }
    // Reached for a value that is none of the enumerators above.
    return QColor(0x8E, 0x8E, 0x93);
}

void setForeground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    // Setting a palette makes the widget handle a change and repaint, so a repeated colour stops
    // here. WindowText stands for the three roles, which are set together below.
    if (palette.color(QPalette::WindowText) == colour) return;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// The sizes scale with the base: from 10 points, headline is 11, caption 8.5, callout 9.5 and
// title3 14.5.
QFont headline(const QFont& base) { return sized(base, 1.1, QFont::DemiBold); }
QFont caption(const QFont& base) { return sized(base, 0.85, QFont::Normal); }
QFont captionMedium(const QFont& base) { return sized(base, 0.85, QFont::Medium); }
QFont callout(const QFont& base) { return sized(base, 0.95, QFont::Normal); }
QFont calloutMedium(const QFont& base) { return sized(base, 0.95, QFont::Medium); }
QFont title3(const QFont& base) { return sized(base, 1.45, QFont::DemiBold); }

}  // namespace kestrelwick::style
