// The panel from the keyboard: Tab order, Return and Enter, Escape, the focus ring, and runs
// with no mouse at all.
#include "ui/panel_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "core/zones/zone_labels.h"
#include "ui/style.h"

namespace kestrelwick {
namespace {

// What a pressed button may have changed.
struct ClockTestView {
    ClockStore& store;
    ClockPanel& panel;
    testing::FakeClipboard& clipboard;
    int quits;
};

TEST_F(ClockPanelTest, KeyboardOnly) {
    manyZones(0);
    settings.values["zoneLabels"] = StringMap{{"Asia/Tokyo", "Acme"}};
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"});
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    QTest::keyClicks(field(), QStringLiteral("zz"));
    settle();
    ASSERT_EQ(p.shownResults().size(), 6u);

    auto nameOf = [&](QWidget* w) -> std::string {
        if (!w) return "(none)";
        for (ClockRow* row : p.zoneRows()) {
            if (row->isAncestorOf(w)) return cityName(row == p.rowFor("Asia/Tokyo") ? "Asia/Tokyo" : "Europe/London") +
                                             "/" + w->objectName().toStdString();
        }
        const auto results = p.findChildren<QAbstractButton*>(QStringLiteral("searchResult"));
        if (auto it = std::find(results.begin(), results.end(), w); it != results.end())
            return "result " + std::to_string(p.shownResults().size() - static_cast<std::size_t>(results.end() - it) + 1);
        return w->objectName().toStdString();
    };
    // Tab goes top to bottom: rows, planner, add field, results, footer.
    p.rowFor("Asia/Tokyo")->findChild<QToolButton*>(QStringLiteral("starButton"))->setFocus(Qt::TabFocusReason);
    Strings visited;
    for (int i = 0; i < 20; ++i) {
        visited.push_back(nameOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (Strings{"Tokyo/starButton", "Tokyo/pencilButton", "Tokyo/removeButton", "London/starButton",
                                "London/pencilButton", "London/removeButton", "copyButton", "stepBack",
                                "plannerSlider", "stepForward", "suitableTime", "addField", "result 1", "result 2", "result 3",
                                "result 4", "result 5", "result 6", "loginCheckBox", "quitButton"}));

    // Down from the field into the results, Up and Down among them, Up from the first back.
    field()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "result 1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "result 3");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "result 2");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), field());
    // Return on a focused result adds that one; the field keeps the focus for the next.
    const std::string second = p.shownResults().at(1);
    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(store->zoneIDs().back(), second);
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), field());
    // Return in the field adds the first result, as before.
    QTest::keyClicks(field(), QStringLiteral("zz"));
    settle();
    const std::string first = p.shownResults().at(0);
    QTest::keyClick(field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(store->zoneIDs().back(), first);

    // The editor opens with the stored name selected, so typing replaces it.
    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    tokyo->findChild<QToolButton*>(QStringLiteral("pencilButton"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(tokyo->isEditing());
    EXPECT_EQ(tokyo->editor()->selectedText(), QStringLiteral("Acme"));
    QTest::keyClicks(tokyo->editor(), QStringLiteral("Keyboard Co"));
    QTest::keyClick(tokyo->editor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(store->labels().at("Asia/Tokyo"), "Keyboard Co");
    // Closing from the keyboard hands the focus back to the pencil, for Return and Escape alike.
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "Tokyo/pencilButton");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(tokyo->isEditing());
    QTest::keyClick(tokyo->editor(), Qt::Key_Escape);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "Tokyo/pencilButton");
    EXPECT_EQ(store->labels().at("Asia/Tokyo"), "Keyboard Co");
}

TEST_F(ClockPanelTest, ReturnAndEnterPressEveryFocusedButton) {
    struct Case {
        const char* button;  // in the London row, else in the panel
        bool shifted;        // the planner moved first, so "Now" shows
        std::function<bool(ClockTestView&)> pressed;
    };
    const Case cases[] = {
        {"starButton", false, [](ClockTestView& v) { return v.store.menuBarZoneID() == "Europe/London"; }},
        {"pencilButton", false, [](ClockTestView& v) { return v.panel.rowFor("Europe/London")->isEditing(); }},
        {"removeButton", false, [](ClockTestView& v) { return v.store.zoneIDs() == Strings{"Asia/Tokyo"}; }},
        {"stepBack", false, [](ClockTestView& v) { return v.panel.planner().steps() == -1; }},
        {"stepForward", false, [](ClockTestView& v) { return v.panel.planner().steps() == 1; }},
        {"nowButton", true, [](ClockTestView& v) { return v.panel.planner().steps() == 0; }},
        {"copyButton", false, [](ClockTestView& v) { return v.panel.copied() && !v.clipboard.text.empty(); }},
        {"loginCheckBox", false, [](ClockTestView& v) { return v.panel.launchAtLogin(); }},
        {"quitButton", false, [](ClockTestView& v) { return v.quits == 1; }},
    };
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                              {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& [key, modifiers] : keys) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.button) + (key == Qt::Key_Enter ? " (keypad Enter)" : " (Return)"));
            quits = 0;
            clipboard.text.clear();
            login.enabled = false;
            auto& p = makePanel({"Asia/Tokyo", "Europe/London"}, "Asia/Tokyo");
            if (c.shifted) p.setSteps(2);
            p.show();
            QApplication::setActiveWindow(&p);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
            settle();
            QWidget* button = p.rowFor("Europe/London")->findChild<QWidget*>(QString::fromLatin1(c.button));
            if (!button) button = child(c.button);
            ASSERT_NE(button, nullptr);
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus());
            QTest::keyClick(button, key, modifiers);
            settle();
            ClockTestView view{*store, p, clipboard, quits};
            EXPECT_TRUE(c.pressed(view));
            panel.reset();
        }
    }
}

// Open, then type: text typed where nothing takes it goes to the add field, wherever the focus
// is on a button, the slider or the box; a space still presses the focused button, shortcuts
// stay shortcuts, and the client-name editor keeps what is typed into it.
TEST_F(ClockPanelTest, TypingGoesToTheAddFieldFromWhereverNothingTakesText) {
    auto typeAtFocus = [](const QString& text) {
        for (QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    };
    const char* focuses[] = {"", "starButton", "removeButton", "plannerSlider", "loginCheckBox", "quitButton",
                             "searchResult"};
    for (const char* focus : focuses) {
        SCOPED_TRACE(*focus ? focus : "as the panel opens");
        auto& p = makePanel({"Asia/Tokyo", "Europe/London"}, "Asia/Tokyo");
        p.show();
        QApplication::setActiveWindow(&p);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
        settle();
        QString before;
        if (std::string(focus) == "searchResult") {
            QTest::keyClicks(field(), QStringLiteral("lo"));
            settle();
            before = QStringLiteral("lo");
            ASSERT_FALSE(p.shownResults().empty());
            p.findChild<QWidget*>(QStringLiteral("searchResult"))->setFocus(Qt::TabFocusReason);
        } else if (*focus) {
            QWidget* w = p.rowFor("Europe/London")->findChild<QWidget*>(QString::fromLatin1(focus));
            if (!w) w = child(focus);
            ASSERT_NE(w, nullptr);
            w->setFocus(Qt::TabFocusReason);
        }
        ASSERT_NE(QApplication::focusWidget(), field());
        typeAtFocus(QStringLiteral("ndon"));
        settle();
        EXPECT_EQ(field()->text(), before + QStringLiteral("ndon"));
        EXPECT_EQ(QApplication::focusWidget(), field());
        panel.reset();
    }

    auto& p = makePanel({"Asia/Tokyo", "Europe/London"}, "Asia/Tokyo");
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    settle();
    QWidget* star = p.rowFor("Europe/London")->findChild<QWidget*>(QStringLiteral("starButton"));
    star->setFocus(Qt::TabFocusReason);
    QTest::keyClick(star, Qt::Key_Space);
    settle();
    EXPECT_EQ(store->menuBarZoneID(), "Europe/London");
    QWidget* slider = child("plannerSlider");
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), slider);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(field()->text(), QString());
    ClockRow* london = p.rowFor("Europe/London");
    london->beginEditing();
    typeAtFocus(QStringLiteral("Acme"));
    EXPECT_EQ(london->editor()->text(), QStringLiteral("Acme"));
    EXPECT_EQ(field()->text(), QString());
}

TEST_F(ClockPanelTest, TabWalksEveryRowOfALongListAndEachComesIntoView) {
    auto& p = makeScrollingPanel(120);
    QScrollArea* area = rowsArea();
    const std::vector<ClockRow*> rows = p.zoneRows();
    auto inView = [&](QWidget* w) {
        const QRect shown(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        return area->viewport()->rect().contains(shown);
    };
    // Forward through every row's three buttons, into the planner.
    rows.front()->findChild<QWidget*>(QStringLiteral("starButton"))->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const char* name : {"starButton", "pencilButton", "removeButton"}) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus && rows[i]->isAncestorOf(focus) && focus->objectName() == QLatin1String(name))
                << "row " << i << " " << name << ", focus on "
                << (focus ? str(focus->objectName()) : std::string("nothing"));
            EXPECT_TRUE(inView(rows[i])) << "row " << i;
            QTest::keyClick(focus, Qt::Key_Tab);
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), child("copyButton"));
    // Back from the planner into the last row, and from the top of the list to the first.
    area->verticalScrollBar()->setValue(0);
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(rows.back()->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(inView(rows.back()));
    child("quitButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(rows.front()->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(inView(rows.front()));
    // Scrolled far away with the wheel, a row keeps the focus, and an open editor stays open.
    rows[3]->findChild<QWidget*>(QStringLiteral("pencilButton"))->setFocus(Qt::TabFocusReason);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(rows[3]->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(rows[3]->isVisible());
    // Once the focus has left it, it is hidden with the other rows out of view (here at the next
    // refresh, as an opening brings).
    field()->setFocus(Qt::TabFocusReason);
    p.refresh();
    EXPECT_TRUE(rows[3]->isHidden());
    area->verticalScrollBar()->setValue(0);
    rows[5]->beginEditing();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(rows[5]->isEditing());
    EXPECT_EQ(QApplication::focusWidget(), rows[5]->editor());
}

TEST_F(ClockPanelTest, FocusShowsOnEveryIconButton) {
    auto& p = makePanel({"Asia/Tokyo"}, "Asia/Tokyo");
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    std::vector<QWidget*> buttons;
    for (const char* name : {"starButton", "pencilButton", "removeButton"})
        buttons.push_back(tokyo->findChild<QWidget*>(QString::fromLatin1(name)));
    buttons.push_back(child("stepBack"));
    buttons.push_back(child("stepForward"));
    // Reached with Tab, as a keyboard user does.
    auto tabTo = [](QWidget* target) {
        for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return target->hasFocus();
    };
    field()->setFocus();
    for (QWidget* button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QImage plain = button->grab().toImage();
        ASSERT_TRUE(tabTo(button));
        const QImage focused = button->grab().toImage();
        EXPECT_NE(plain, focused);
        // The ring is in the accent colour, which reads against the background.
        bool ring = false;
        const QColor accent = style::accent(p.palette());
        for (int x = 0; x < focused.width() && !ring; ++x) {
            const QColor c = focused.pixelColor(x, focused.height() / 2);
            ring = std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                       std::abs(c.blue() - accent.blue()) < 40;
        }
        EXPECT_TRUE(ring);
    }
}

}  // namespace
}  // namespace kestrelwick
