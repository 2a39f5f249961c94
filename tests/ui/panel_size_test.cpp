// The panel's size: its width with larger fonts, fitting the screen's height, scrolling the rows,
// long lists and rows out of view, search results on a short screen.
#include "adapters/desktop/no_window_system.h"
#include "ui/panel_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QToolButton>

#include "core/time/date_format.h"
#include "core/zones/zone_labels.h"
#include "ui/panel_window.h"

namespace kestrelwick {
namespace {

TEST_F(ClockPanelTest, EveryContentChangeKeepsRowsApartAndTheHeightRight) {
    manyZones(0);
    auto& p = makePanel({"Asia/Tokyo", "Europe/London", "Asia/Kolkata"});
    p.show();
    settle();
    expectSoundLayout(p, "three zones");

    QTest::keyClicks(field(), QStringLiteral("zz"));
    settle();
    ASSERT_EQ(p.shownResults().size(), 6u);
    expectSoundLayout(p, "results shown");
    field()->clear();
    p.setSearch({});
    settle();
    expectSoundLayout(p, "results gone");

    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    tokyo->beginEditing();
    settle();
    expectSoundLayout(p, "editor open");
    QTest::keyClick(tokyo->editor(), Qt::Key_Escape);
    settle();
    expectSoundLayout(p, "editor closed");

    store->addZone("America/New_York");
    settle();
    expectSoundLayout(p, "zone added");
    store->removeZone("Europe/London");
    settle();
    expectSoundLayout(p, "zone removed");
    p.setSteps(3);  // "Now" appears in the planner
    settle();
    expectSoundLayout(p, "planner moved");
}

TEST_F(ClockPanelTest, ThePanelNeverOutgrowsTheAvailableHeight) {
    constexpr int available = 480;  // a small screen's available area, under a panel
    for (int count : {1, 8, 24, 200}) {
        for (bool searching : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (searching ? " zones, six results" : " zones"));
            auto& p = makePanel(manyZones(count));
            p.setAvailableHeight(available);
            p.show();
            if (searching) QTest::keyClicks(field(), QStringLiteral("zz"));
            settle();
            ASSERT_EQ(p.shownResults().size(), searching ? 6u : 0u);
            EXPECT_LE(p.height(), available);
            expectSoundLayout(p, "");

            // Every control outside the rows lies wholly inside the panel; the rows' area too.
            const QRect inside = p.rect();
            for (const char* name : {"localRow", "rowsArea", "plannerCaption", "copyButton", "stepBack",
                                     "plannerSlider", "stepForward", "addField", "loginCheckBox", "quitButton"}) {
                QWidget* w = child(name);
                ASSERT_NE(w, nullptr) << name;
                const QRect at(w->mapTo(&p, QPoint(0, 0)), w->size());
                EXPECT_TRUE(inside.contains(at)) << name;
            }
            for (auto* result : p.findChildren<QAbstractButton*>(QStringLiteral("searchResult")))
                EXPECT_TRUE(inside.contains(QRect(result->mapTo(&p, QPoint(0, 0)), result->size())));

            // Only the rows scroll, and only when they must; then the last row can be reached.
            auto* area = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"));
            const int rowsHeight = area->widget()->sizeHint().height();
            const bool fits = p.layout()->sizeHint().height() - area->height() + rowsHeight <= available;
            EXPECT_EQ(p.rowsScroll(), !fits);
            EXPECT_EQ(area->verticalScrollBar()->isVisible(), !fits);
            if (fits) {
                EXPECT_EQ(area->height(), rowsHeight);
            }
            ClockRow* last = p.zoneRows().back();
            area->ensureWidgetVisible(last, 0, 0);
            const QRect lastAt(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
            EXPECT_TRUE(area->viewport()->rect().contains(lastAt));
        }
    }
}

// Small screens at high scales, in logical pixels: a popup under a tray at the top has the
// work area's height less 6 pixels (1024 x 600 at scale 2 leaves 294; MATE 1.27's two panels
// left 269, too little for a whole row beside a result).
struct ShortScreen {
    const char* name;
    int logicalHeight;
    int zones;
};
constexpr ShortScreen shortScreens[] = {
    {"1024x600 at 2, four zones", 300, 4},   {"1024x600 at 2, one zone", 300, 1},
    {"1024x600 at 2, no zones", 300, 0},     {"1024x600 at 2 under two panels", 275, 4},
    {"800x480 at 1.5, two zones", 320, 2},   {"1280x720 at 2, twelve zones", 360, 12},
    {"1366x768 at 2, twelve zones", 384, 12}, {"1920x1080 at 3, 200 zones", 360, 200},
    {"1024x600 at 1.5, eight zones", 400, 8}, {"1024x600 at 1, thirty zones", 600, 30},
};

// Typing into the add field where the panel is short of room: the panel stays within it, one
// result and, room allowing, one row stay whole in view, every result is reached by keyboard and
// heard by a screen reader, and emptying the field gives back the panel as it was.
TEST_F(ClockPanelTest, ShortOfRoomTheResultsAndARowStayInView) {
    // Where only the areas change and the panel keeps its height, the parts below them, and the
    // rows beside a scroll bar coming or going, are placed again at the next turn of the loop.
    auto laidOut = [] {
        settle();
        settle();
    };
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // the field's cursor painted alike in every picture
    for (const ShortScreen& screen : shortScreens) {
        SCOPED_TRACE(screen.name);
        const int available = screen.logicalHeight - 6;
        auto& p = makePanel(manyZones(screen.zones));
        p.setAvailableHeight(available);
        p.show();
        QApplication::setActiveWindow(&p);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
        field()->setFocus(Qt::OtherFocusReason);
        settle();
        auto* rowsArea = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"));
        auto* resultsArea = p.findChild<QScrollArea*>(QStringLiteral("resultsArea"));
        const int heightBefore = p.height(), rowsBefore = rowsArea->height();
        const QImage pictureBefore = p.grab().toImage();

        QTest::keyClicks(field(), QStringLiteral("zz"));
        laidOut();
        ASSERT_EQ(p.shownResults().size(), 6u);
        EXPECT_LE(p.height(), available);
        expectSoundLayout(p, "searching");
        const auto results = p.findChildren<QAbstractButton*>(QStringLiteral("searchResult"));
        ASSERT_EQ(results.size(), 6u);
        const int oneResult = results.front()->height();
        EXPECT_GE(resultsArea->viewport()->height(), oneResult);
        if (screen.zones > 0) {
            // One row whole in view, where the room left beside one result holds it.
            const int others = p.height() - rowsArea->height() - resultsArea->height();
            const int oneRow = p.zoneRows().front()->height();
            EXPECT_GE(rowsArea->height(), std::min(oneRow, available - others - oneResult));
            EXPECT_GT(rowsArea->height(), 0);
        }
        // Where anything scrolls, the results take all the room the rows leave.
        if (p.rowsScroll() || p.resultsScroll()) {
            EXPECT_EQ(p.height(), available);
        }
        EXPECT_EQ(resultsArea->verticalScrollBar()->isVisible(), p.resultsScroll());

        // Down from the field through every result, each scrolled into view; Up back again.
        QTest::keyClick(field(), Qt::Key_Down);
        for (qsizetype i = 0; i < results.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_EQ(focus, results[i]) << "result " << i + 1;
            const QRect at(focus->mapTo(resultsArea->viewport(), QPoint(0, 0)), focus->size());
            EXPECT_TRUE(resultsArea->viewport()->rect().contains(at)) << "result " << i + 1;
            QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(focus);
            EXPECT_FALSE(heard->state().invisible) << "result " << i + 1;
            EXPECT_EQ(str(heard->text(QAccessible::Name)), cityName(p.shownResults()[static_cast<std::size_t>(i)]));
            if (i + 1 < results.size()) QTest::keyClick(focus, Qt::Key_Down);
        }
        for (qsizetype i = 0; i < results.size(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_EQ(QApplication::focusWidget(), field());

        // Emptied: the panel as it was before the typing, every row in view shown and painted.
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClick(field(), Qt::Key_Backspace);
        laidOut();
        ASSERT_TRUE(p.shownResults().empty());
        EXPECT_EQ(p.height(), heightBefore);
        EXPECT_EQ(rowsArea->height(), rowsBefore);
        const int top = rowsArea->verticalScrollBar()->value();
        for (ClockRow* row : p.zoneRows()) {
            if (row->y() + row->height() > top && row->y() < top + rowsArea->viewport()->height()) {
                EXPECT_TRUE(row->isVisible()) << "row at " << row->y();
            }
        }
        EXPECT_TRUE(p.grab().toImage() == pictureBefore);
        expectSoundLayout(p, "emptied");
        panel.reset();
    }
    QApplication::setCursorFlashTime(flash);
}

TEST_F(ClockPanelTest, WhenItFitsNothingScrollsAndTheSizeIsAsBefore) {
    // The same panel with room to spare and with exactly its own height available.
    manyZones(0);
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"});
    p.setAvailableHeight(5000);
    p.show();
    settle();
    const int natural = p.height();
    auto* area = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"));
    EXPECT_EQ(area->height(), area->widget()->sizeHint().height());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    int rowsTotal = 0;
    for (ClockRow* row : p.zoneRows()) rowsTotal += row->height();
    EXPECT_EQ(area->height(), rowsTotal);
    p.setAvailableHeight(natural);
    settle();
    EXPECT_EQ(p.height(), natural);
    EXPECT_FALSE(p.rowsScroll());
    p.setAvailableHeight(natural - 1);
    settle();
    EXPECT_EQ(p.height(), natural - 1);
    EXPECT_TRUE(p.rowsScroll());

    // With six results the same: the results' area is as tall as they are, and short of room
    // the rows give it up first.
    p.setAvailableHeight(5000);
    QTest::keyClicks(field(), QStringLiteral("zz"));
    settle();
    ASSERT_EQ(p.shownResults().size(), 6u);
    auto* results = p.findChild<QScrollArea*>(QStringLiteral("resultsArea"));
    int resultsTotal = 0;
    for (auto* result : p.findChildren<QAbstractButton*>(QStringLiteral("searchResult")))
        resultsTotal += result->height();
    EXPECT_EQ(results->height(), resultsTotal);
    EXPECT_EQ(p.height(), natural + resultsTotal);
    EXPECT_FALSE(results->verticalScrollBar()->isVisible());
    p.setAvailableHeight(natural + resultsTotal);
    settle();
    EXPECT_FALSE(p.rowsScroll());
    EXPECT_FALSE(p.resultsScroll());
    p.setAvailableHeight(natural + resultsTotal - 1);
    settle();
    EXPECT_EQ(p.height(), natural + resultsTotal - 1);
    EXPECT_TRUE(p.rowsScroll());
    EXPECT_FALSE(p.resultsScroll());
}

TEST_F(ClockPanelTest, NewResultsShowFromTheFirst) {
    // Gone down a list too long for the room, then typed on: the new list shows from its first
    // result, the one Return adds.
    Strings ids = manyZones(4);
    for (int i = 1; i <= 6; ++i) zones.add("Zq/Other_" + std::to_string(i), 0, "ZQ");
    auto& p = makePanel(ids);
    p.setAvailableHeight(294);  // 1024 x 600 at scale 2
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    QTest::keyClicks(field(), QStringLiteral("zz"));
    settle();
    ASSERT_TRUE(p.resultsScroll());
    QTest::keyClick(field(), Qt::Key_Down);
    for (int i = 0; i < 5; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    auto* area = p.findChild<QScrollArea*>(QStringLiteral("resultsArea"));
    ASSERT_GT(area->verticalScrollBar()->value(), 0);
    field()->setFocus(Qt::MouseFocusReason);
    field()->selectAll();
    QTest::keyClicks(field(), QStringLiteral("zq"));
    settle();
    ASSERT_EQ(p.shownResults().size(), 6u);
    ASSERT_EQ(p.shownResults().front(), "Zq/Other_1");
    auto* first = p.findChildren<QAbstractButton*>(QStringLiteral("searchResult")).front();
    EXPECT_TRUE(area->viewport()->rect().contains(QRect(first->mapTo(area->viewport(), QPoint(0, 0)), first->size())));
}

TEST_F(ClockPanelTest, ThePopupOnASmallScreenKeepsEveryControlOnIt) {
    // The offscreen screen is 800 x 600 (and, in a run of its own, 1024 x 600 at scale 2: 512 x
    // 300); 24 zones and six results would need far more.
    auto& p = makePanel(manyZones(24));
    p.setSearch(QStringLiteral("zz"));
    NoWindowSystem windows;  // outlives the window
    PanelWindow window(&p, false, windows);
    window.open(QPoint(400, 0));
    settle();
    QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    EXPECT_TRUE(available.contains(window.geometry()));
    EXPECT_TRUE(p.rowsScroll());
    for (const char* name : {"localRow", "rowsArea", "copyButton", "plannerSlider", "addField", "resultsArea",
                             "loginCheckBox", "quitButton"}) {
        QWidget* w = child(name);
        EXPECT_TRUE(available.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))) << name;
    }
    EXPECT_GT(child("rowsArea")->height(), 0);
    EXPECT_GE(child("resultsArea")->height(), p.findChild<QWidget*>(QStringLiteral("searchResult"))->height());
    window.hide();
    window.layout()->removeWidget(&p);
    p.setParent(nullptr);  // the fixture owns the panel
}

TEST_F(ClockPanelTest, RowsTakenOutAboveBringTheRowsBelowIntoViewShown) {
    // The view stays where it is while the rows move up under it, the focus in one of those
    // taken out.
    auto& p = makeScrollingPanel(40);
    QScrollArea* area = rowsArea();
    p.zoneRows().front()->findChild<QWidget*>(QStringLiteral("starButton"))->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3; ++i) store->removeZone(std::string(store->zoneIDs().front()));
    settle();
    const std::vector<ClockRow*> rows = p.zoneRows();
    ASSERT_EQ(rows.size(), 37u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QRect shown(rows[i]->mapTo(area->viewport(), QPoint(0, 0)), rows[i]->size());
        if (shown.intersects(area->viewport()->rect())) {
            EXPECT_TRUE(rows[i]->isVisible()) << "row " << i;
        }
    }
    const std::vector<ClockRow*>& listed = p.shownRows();
    for (ClockRow* row : listed) EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end());
}

TEST_F(ClockPanelTest, LargerFontsWidenThePanelAndCutNoCaption) {
    // Long captions of the panel's own words: offsets with minutes, "Same time as you", a day
    // relation (a zone 16 hours ahead is in tomorrow).
    zones.add("Test/Same", -8 * 3600, "GMT");
    zones.add("Test/Half", 2 * 3600 + 1800, "AEDT");
    zones.add("Test/Behind", -18 * 3600 - 1800, "AKDT");
    zones.add("Test/Tomorrow", 8 * 3600, "AWST");
    const QFont original = QApplication::font();
    const int defaultWidth = [&] {
        makePanel({});
        return panel->width();
    }();
    EXPECT_EQ(defaultWidth, 340);
    int lastWidth = 0, lastTimeHeight = 0;
    for (int points = 10; points <= 14; ++points) {
        SCOPED_TRACE(points);
        QFont font = original;
        font.setPointSize(points);
        QApplication::setFont(font);
        auto& p = makePanel({"Test/Same", "Test/Half", "Test/Behind", "Test/Tomorrow"});
        p.show();
        settle();
        EXPECT_GE(p.width(), lastWidth);
        EXPECT_GE(p.width(), 340);
        lastWidth = p.width();
        using Part = ClockRow::Part;
        std::vector<ClockRow*> rows = p.zoneRows();
        rows.push_back(p.localRow());
        for (ClockRow* row : rows) {
            for (Part part : {Part::Caption1, Part::Caption2, Part::Time, Part::Day, Part::Relation}) {
                if (!row->text(part)) continue;
                EXPECT_EQ(row->paintedText(part), *row->text(part));
            }
        }
        EXPECT_EQ(p.rowFor("Test/Tomorrow")->text(Part::Relation), QStringLiteral("Tomorrow"));
        // The rows' texts are in the new font, not one made for an earlier panel.
        const int timeHeight = p.rowFor("Test/Same")->partRect(Part::Time).height();
        EXPECT_GT(timeHeight, lastTimeHeight);
        lastTimeHeight = timeHeight;
        // The add field's hint whole in the room the field gives its text.
        QStyleOptionFrame frame;
        frame.initFrom(field());
        frame.rect = field()->rect();
        frame.lineWidth = field()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, field());
        const QRect contents = field()->style()->subElementRect(QStyle::SE_LineEditContents, &frame, field());
        const int room = contents.width() - field()->textMargins().left() - field()->textMargins().right() - 4;
        EXPECT_LE(QFontMetrics(field()->font()).horizontalAdvance(field()->placeholderText()), room);
        // Labels and buttons at least as wide as they ask, shifted or not.
        for (std::int64_t steps : {0, 47}) {
            p.setSteps(steps);
            settle();
            for (const char* name : {"plannerCaption", "nowButton", "copyButton", "loginCheckBox", "quitButton"}) {
                QWidget* w = child(name);
                if (w->isVisible()) {
                    EXPECT_GE(w->width(), w->sizeHint().width()) << name << " at " << steps;
                }
            }
        }
        panel.reset();
    }
    QApplication::setFont(original);
    EXPECT_GT(lastWidth, 340);
}

TEST_F(ClockPanelTest, RowsOutOfViewGetTheirTextsWhenTheyScrollIn) {
    constexpr int available = 480;
    auto& p = makePanel(manyZones(200));
    p.setAvailableHeight(available);
    p.show();
    settle();
    ASSERT_TRUE(p.rowsScroll());
    auto* area = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"));
    // In view: made. Far below (more than a few screenfuls): not yet. Rows once made and then
    // scrolled away keep their texts until the next refresh.
    auto filled = [&] {
        std::vector<bool> f;
        for (ClockRow* row : p.zoneRows()) f.push_back(!row->textsPending());
        return f;
    };
    auto expectFilledAround = [&](const std::string& when, bool checkFar) {
        SCOPED_TRACE(when);
        const int top = area->verticalScrollBar()->value();
        const std::vector<bool> f = filled();
        const std::vector<ClockRow*> rows = p.zoneRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int y = rows[i]->y();
            if (y + rows[i]->height() > top && y < top + area->viewport()->height()) {
                EXPECT_TRUE(f[i]) << "row " << i << " in view";
                EXPECT_TRUE(rows[i]->isVisible()) << "row " << i << " in view";
            } else if (y >= top && y < top + area->viewport()->height() + available / 2) {
                EXPECT_TRUE(f[i]) << "row " << i << " just below the view";  // ready to scroll in
            }
            const bool end = i == 0 || i + 1 == rows.size();  // kept for Tab from either side
            if (!end && (y > top + 4 * available || y + rows[i]->height() < top - 4 * available)) {
                EXPECT_TRUE(rows[i]->isHidden()) << "row " << i << " far from view";
                if (checkFar) {
                    EXPECT_EQ(rows[i]->findChild<QWidget*>(QStringLiteral("starButton")), nullptr) << "row " << i;
                }
                if (checkFar) {
                    EXPECT_FALSE(f[i]) << "row " << i << " far from view";
                }
            }
        }
    };
    expectFilledAround("opened", true);
    const std::string last = store->zoneIDs().back();
    ASSERT_TRUE(p.rowFor(last)->textsPending());

    // A minute later the rows far away stay as they were; the ones in view show the new minute.
    clock.advance(60);
    store->tick();
    settle();
    expectFilledAround("a minute later", true);
    EXPECT_EQ(textOf(p.zoneRows().front(), "time"), textOf(p.zoneRows()[24], "time"));  // same offset, in view

    // Scrolled to the end: the last rows are made before they are painted, with the new minute,
    // and their buttons say what the store holds now.
    const std::string farther = store->zoneIDs().at(store->zoneIDs().size() - 2);  // in view at the end
    store->setMenuBarZoneID(farther);
    settle();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    auto* star = p.rowFor(farther)->findChild<QToolButton*>(QStringLiteral("starButton"));
    ASSERT_NE(star, nullptr);
    EXPECT_TRUE(star->isVisible());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(star)->state().checked);
    EXPECT_EQ(str(QAccessible::queryAccessibleInterface(star)->text(QAccessible::Name)),
              "Make " + cityName(farther) + " the menu-bar zone");
    EXPECT_FALSE(p.rowFor(last)->textsPending());
    settle();
    expectFilledAround("scrolled to the end", false);
    const auto zone = store->zones().zone(last);
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(str(textOf(p.rowFor(last), "time")), formatDate(store->now(), "h:mm a", *zone));

    // A screen reader asking about a row out of view hears it as it is now.
    area->verticalScrollBar()->setValue(0);
    clock.advance(60);
    store->tick();
    settle();
    ASSERT_TRUE(p.rowFor(last)->textsPending());
    const QString spoken = QAccessible::queryAccessibleInterface(p.rowFor(last))->text(QAccessible::Name);
    EXPECT_TRUE(spoken.contains(QString::fromStdString(formatDate(store->now(), "h:mm a", *zone)))) << str(spoken);
}

}  // namespace
}  // namespace kestrelwick
