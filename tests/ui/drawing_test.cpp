// The panel's shared drawing parts: icons drawn once and shared, and labels that shorten their
// text only when it, their width or their font changed.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPixmap>

#include "ui/elided_label.h"
#include "ui/icons.h"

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

TEST(ElidedLabel, FollowsTextWidthAndFont) {
    const QString longText = QStringLiteral("Ciudad de México, Mexico City and beyond");
    ElidedLabel label;
    label.setText(longText);
    label.resize(80, 20);
    auto elided = [&](const QString& text) {
        return label.fontMetrics().elidedText(text, Qt::ElideRight, label.contentsRect().width());
    };
    const QString narrow = label.shownText();
    EXPECT_EQ(narrow, elided(longText));
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026)));

    label.setText(QStringLiteral("Tokyo, Japan and more words"));
    EXPECT_EQ(label.shownText(), elided(QStringLiteral("Tokyo, Japan and more words")));

    label.setText(QStringLiteral("Oslo"));
    EXPECT_EQ(label.shownText(), QStringLiteral("Oslo"));

    label.setText(longText);
    label.resize(2000, 20);
    EXPECT_EQ(label.shownText(), longText);

    label.resize(80, 20);
    EXPECT_EQ(label.shownText(), narrow);
    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    label.setFont(larger);
    EXPECT_EQ(label.shownText(), elided(longText));
    EXPECT_LT(label.shownText().size(), narrow.size());
}

}  // namespace
}  // namespace kestrelwick
