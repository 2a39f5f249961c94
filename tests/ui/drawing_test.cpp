// The panel's shared drawing parts: icons drawn once and shared, and lines of text that shorten
// themselves only when their text, width or font changed.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "core/time/time_planner.h"
#include "ui/caption_label.h"
#include "ui/icons.h"
#include "ui/qt_text.h"
#include "ui/style.h"
#include "ui/text_line.h"

namespace kestrelwick {
namespace {

// The colour of the most opaque pixel: what the symbol is drawn in.
QColor inkOf(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > ink.alpha()) ink = image.pixelColor(x, y);
    return ink;
}

TEST(SymbolIcon, SharedPerSymbolColourAndSizeAndDrawnInEach) {
    const QColor red(200, 0, 0), blue(0, 0, 200);
    const QIcon first = symbolIcon(Symbol::StarFilled, red);
    EXPECT_EQ(symbolIcon(Symbol::StarFilled, red).cacheKey(), first.cacheKey());

    struct Case {
        const char* name;
        Symbol symbol;
        QColor colour;
        int size;
    };
    for (const Case& c : {Case{"another colour", Symbol::StarFilled, blue, 16},
                          Case{"another symbol", Symbol::MinusCircle, red, 16},
                          Case{"another size", Symbol::StarFilled, red, 12}}) {
        SCOPED_TRACE(c.name);
        const QIcon icon = symbolIcon(c.symbol, c.colour, c.size);
        EXPECT_NE(icon.cacheKey(), first.cacheKey());
        EXPECT_EQ(icon.pixmap(c.size, c.size).size(), QSize(c.size, c.size));
        const QColor ink = inkOf(icon, c.size);
        EXPECT_EQ(ink.red(), c.colour.red());
        EXPECT_EQ(ink.blue(), c.colour.blue());
    }
    EXPECT_EQ(inkOf(symbolIcon(Symbol::StarFilled, red), 16).red(), 200);  // the first is still red
}

TEST(TextLine, FollowsTextWidthAndFont) {
    const QString longText = QStringLiteral("Ciudad de México, Mexico City and beyond");
    TextLine line;
    line.setText(longText);
    auto elided = [&](const QString& text, int width) {
        return QFontMetrics(line.font()).elidedText(text, Qt::ElideRight, width);
    };
    const QString narrow = line.shown(80);
    EXPECT_EQ(narrow, elided(longText, 80));
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026)));
    EXPECT_EQ(line.size().width(), QFontMetrics(line.font()).boundingRect(longText).width());

    EXPECT_TRUE(line.setText(QStringLiteral("Tokyo, Japan and more words")));
    EXPECT_FALSE(line.setText(QStringLiteral("Tokyo, Japan and more words")));
    EXPECT_EQ(line.shown(80), elided(QStringLiteral("Tokyo, Japan and more words"), 80));

    line.setText(QStringLiteral("Oslo"));
    EXPECT_EQ(line.shown(80), QStringLiteral("Oslo"));

    line.setText(longText);
    EXPECT_EQ(line.shown(2000), longText);
    EXPECT_EQ(line.shown(80), narrow);
    QFont larger = line.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    line.setFont(larger);
    EXPECT_EQ(line.shown(80), elided(longText, 80));
    EXPECT_LT(line.shown(80).size(), narrow.size());

    line.setText(QStringLiteral("two\nlines\u2028and\u2029more\rhere"));  // one line, as painted
    EXPECT_EQ(line.shown(2000), QStringLiteral("two lines and more here"));
}

// The caption paints what a QLabel of the same text, font, colour and size paints, pixel for
// pixel, as its text, font and colour change; and what it does not paint as a line, QLabel does.
TEST(CaptionLabel, PaintsAsQLabelDoes) {
    QLabel plain;
    CaptionLabel caption;
    for (QLabel* label : {&plain, static_cast<QLabel*>(&caption)}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(style::calloutMedium(QFont()));
    }
    const QString note = QStringLiteral("Next time in working hours for everyone: Tue 9:00 AM, in 17 hrs 30 min");
    struct Case {
        const char* name;
        QString text;
        QColor colour;
        bool enabled = true;
        bool wrap = false;
        int extraHeight = 0;
    };
    for (const Case& c : {Case{"now", qs(plannerHeaderText(0)), QColor(120, 120, 128)},
                          Case{"a step on, accent", qs(plannerHeaderText(1)), QColor(10, 100, 230)},
                          Case{"far on, taller room", qs(plannerHeaderText(TimePlanner::maxSteps - 1)),
                               QColor(10, 100, 230), true, false, 7},
                          Case{"disabled", qs(plannerHeaderText(3)), QColor(120, 120, 128), false},
                          Case{"the same text again", qs(plannerHeaderText(3)), QColor(120, 120, 128)},
                          Case{"a wrapped note", note, QColor(120, 120, 128), true, true, 0},
                          Case{"empty", QString(), QColor(120, 120, 128)}}) {
        SCOPED_TRACE(c.name);
        for (QLabel* label : {&plain, static_cast<QLabel*>(&caption)}) {
            label->setText(c.text);
            label->setWordWrap(c.wrap);
            label->setEnabled(c.enabled);
            style::setForeground(label, c.colour);
            const QSize hint = c.wrap ? QSize(180, label->heightForWidth(180)) : label->sizeHint();
            label->resize(hint + QSize(0, c.extraHeight));
        }
        const QImage expected = plain.grab().toImage();
        const QImage painted = caption.grab().toImage();
        ASSERT_EQ(painted.size(), expected.size());
        EXPECT_TRUE(painted == expected);
    }
    // The same text in a larger font is laid out again.
    for (QLabel* label : {&plain, static_cast<QLabel*>(&caption)}) {
        label->setText(qs(plannerHeaderText(2)));
        label->setWordWrap(false);
        label->resize(label->sizeHint());
    }
    ASSERT_TRUE(caption.grab().toImage() == plain.grab().toImage());
    for (QLabel* label : {&plain, static_cast<QLabel*>(&caption)}) {
        QFont larger = label->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
        label->setFont(larger);
        label->resize(label->sizeHint());
    }
    EXPECT_TRUE(caption.grab().toImage() == plain.grab().toImage());
}

}  // namespace
}  // namespace kestrelwick
