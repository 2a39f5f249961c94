// The add field and its results.
#include "ui/panel_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace kestrelwick {
namespace {

// Adds zones by clicking a result and by pressing Return. The three parts share one panel and
// store, so each relies on the zones and the emptied field the one before left.
TEST_F(ClockPanelTest, SearchResultsAddZones) {
    auto& p = makePanel({"Asia/Tokyo"});
    auto* field = p.findChild<QLineEdit*>(QStringLiteral("addField"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Add a city or zone (London, Tokyo, EST\u2026)"));
    p.setSteps(10);  // results show the current minute, not the planner's
    QTest::keyClicks(field, QStringLiteral("london"));
    settle();
    ASSERT_EQ(p.shownResults(), Strings{"Europe/London"});
    auto* result = p.findChild<QAbstractButton*>(QStringLiteral("searchResult"));
    ASSERT_NE(result, nullptr);
    QStringList labels;
    for (auto* label : result->findChildren<QLabel*>()) labels << label->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("London"), QStringLiteral("Europe \u00B7 5:00 PM")}));
    result->click();
    settle();
    EXPECT_EQ(store->zoneIDs(), (Strings{"Asia/Tokyo", "Europe/London"}));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(p.shownResults().empty());

    QTest::keyClicks(field, QStringLiteral("kolkata"));
    // No settle() between typing and Return: the add must not depend on the results having been
    // shown first.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(store->zoneIDs().back(), "Asia/Kolkata");
    EXPECT_TRUE(field->text().isEmpty());

    QTest::keyClicks(field, QStringLiteral("zzzz"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    // Without a match the text stays for correcting, and the count remains three: Tokyo, London,
    // Kolkata.
    EXPECT_EQ(field->text(), QStringLiteral("zzzz"));
    EXPECT_EQ(store->zoneIDs().size(), 3u);
}

TEST_F(ClockPanelTest, AZoneAddedWhileTheRowsScrollIsScrolledIntoView) {
    auto& p = makeScrollingPanel(30);
    QScrollArea* area = rowsArea();
    auto inView = [&](ClockRow* row) {
        // In viewport coordinates, and contains() wants the whole row: one 40 high at y 170 in a
        // viewport 200 high ends at 210, so it fails.
        const QRect shown(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
        return area->viewport()->rect().contains(shown);
    };
    // Return in the field, then Return on the second result.
    for (bool fromResult : {false, true}) {
        SCOPED_TRACE(fromResult ? "a result" : "the field");
        area->verticalScrollBar()->setValue(0);
        field()->setFocus(Qt::TabFocusReason);
        // Keys append to the field's text, so the second pass needs the first add to have emptied
        // it; otherwise it would search for "zzzz".
        QTest::keyClicks(field(), QStringLiteral("zz"));
        settle();
        // The first Down moves focus from the field to the first result, the second to the next;
        // without them Return goes to the field.
        if (fromResult) {
            QTest::keyClick(field(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        ClockRow* added = p.rowFor(store->zoneIDs().back());
        ASSERT_NE(added, nullptr);
        EXPECT_TRUE(inView(added));
        settle();
        EXPECT_TRUE(inView(added));  // and stays there once the scroll area has caught up
        // With the first row out of view, the new row can't be in view merely because all rows
        // fit.
        EXPECT_FALSE(inView(p.zoneRows().front()));
    }
}

}  // namespace
}  // namespace kestrelwick
