// Colours and lines: accent text that reads, dividers that are seen but quiet.
#include "ui/panel_fixture.h"

#include <QApplication>
#include <QStyle>

#include "ui/clock_row.h"
#include "ui/style.h"

namespace kestrelwick {
namespace {

// Checks the colours the panel takes from a palette, first as plain calculations and then on a
// live panel. The first test passes palettes straight to the style functions and measures the
// contrast of the result, with no panel involved. The other two build a panel through the fixture,
// give it a palette and let pending events run before reading anything back. One reads painted
// pixels from a grabbed image, the other asks the rows for their colours.
TEST_F(ClockPanelTest, AccentTextReadsOnAnyBackground) {
    struct Case {
        const char* name;
        QColor window, highlight;
    };
    const Case cases[] = {
        {"qt6ct darker", QColor(0x22, 0x20, 0x20), QColor(0x12, 0x60, 0x8A)},
        {"Fusion light", QColor(0xEF, 0xEF, 0xEF), QColor(0x30, 0x8C, 0xC6)},
        {"yellow on white", Qt::white, QColor(0xFF, 0xEE, 0x00)},
        {"navy on black", Qt::black, QColor(0x00, 0x00, 0x80)},
        {"grey on grey", QColor(0x77, 0x77, 0x77), QColor(0x70, 0x70, 0xFF)},
        {"translucent", Qt::white, QColor(0x30, 0x8C, 0xC6, 0x40)},
        {"already dark enough", Qt::white, QColor(0x00, 0x40, 0x80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPalette pal;
        pal.setColor(QPalette::Window, c.window);
        pal.setColor(QPalette::Highlight, c.highlight);
        const QColor accent = style::accent(pal);
        EXPECT_GE(style::contrastRatio(accent, c.window), 4.5);
        // Only an opaque highlight that already reaches 4.5 must come back unchanged. Among these
        // cases that is "already dark enough", at roughly 10 to 1 on white.
        if (c.highlight.alpha() == 255 && style::contrastRatio(c.highlight, c.window) >= 4.5) {
            EXPECT_EQ(accent, c.highlight);  // left alone when it reads already
        }
    }
    // Pins the measure the loop relies on: the first case starts near 2.4, so its accent has to
    // differ from its highlight to pass. White on black gives the top of the scale, (1 + 0.05) /
    // (0 + 0.05) = 21.
    EXPECT_NEAR(style::contrastRatio(QColor(0x12, 0x60, 0x8A), QColor(0x22, 0x20, 0x20)), 2.4, 0.1);
    EXPECT_NEAR(style::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
}

TEST_F(ClockPanelTest, DividersAreQuietLinesAndNowAndCopyKeepTheirSpacing) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    for (const QPalette& pal : std::vector<QPalette>{QApplication::style()->standardPalette(), dark}) {
        SCOPED_TRACE(pal.color(QPalette::Window).name().toStdString());
        auto& p = makePanel({"Asia/Tokyo"});
        p.setPalette(pal);
        p.setAutoFillBackground(true);
        p.show();
        settle();
        const QImage image = p.grab().toImage();
        const auto dividers = p.findChildren<QWidget*>(QStringLiteral("divider"));
        ASSERT_FALSE(dividers.empty());
        for (QWidget* line : dividers) {
            // The image covers the whole panel, so the line's midpoint is mapped from its own
            // coordinates to the panel's.
            const QPoint at = line->mapTo(&p, QPoint(line->width() / 2, 0));
            const QColor c = image.pixelColor(at);
            EXPECT_NE(c, QColor(Qt::black));
            const double contrast = style::contrastRatio(c, pal.color(QPalette::Window));
            // Identical colours have a ratio of 1, so a divider that matched the window would fail
            // here.
            EXPECT_GT(contrast, 1.05);  // seen
            EXPECT_LT(contrast, 2.0);   // but quiet
        }
        // One step away from the present makes the Now button visible, which the gap needs.
        p.setSteps(1);
        settle();
        QWidget* now = child("nowButton");
        QWidget* copy = child("copyButton");
        ASSERT_TRUE(now->isVisible());
        // Both x values are relative to a parent, so this holds while the buttons share one. With
        // Now at 100 and 40 wide, Copy at 146 gives 6; an overlap gives a negative gap.
        const int gap = copy->x() - (now->x() + now->width());
        EXPECT_GE(gap, 4);
    }
}

// A new theme while the planner is moved: the moved times take the new theme's accent, and go
// back to its text colour at Now.
TEST_F(ClockPanelTest, MovedTimesTakeANewThemesAccent) {
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"});
    p.show();
    // Moved before the palette changes, so the rows must recolour in response to the theme alone.
    p.setSteps(2);
    settle();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    dark.setColor(QPalette::Highlight, QColor(0xff, 0x80, 0x40));
    p.setPalette(dark);
    settle();
    for (ClockRow* row : p.zoneRows()) EXPECT_EQ(row->colour(ClockRow::Part::Time), style::accent(dark));
    EXPECT_EQ(p.localRow()->colour(ClockRow::Part::Time), style::accent(dark));
    p.setSteps(0);
    settle();
    for (ClockRow* row : p.zoneRows()) EXPECT_EQ(row->colour(ClockRow::Part::Time), style::primary(dark));
}

}  // namespace
}  // namespace kestrelwick
