// What assistive technology hears: names, roles, values, and the order it walks.
#include "adapters/desktop/no_window_system.h"
#include "ui/panel_fixture.h"

#include <functional>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "core/zones/zone_labels.h"
#include "ui/icon_button.h"
#include "ui/panel_window.h"

namespace kestrelwick {
namespace {

QAccessibleInterface* iface(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// What a screen reader is told about `node` and all it holds, a line each: role, name,
// description, the states that say what it is and what it can do, and its actions; not where it
// is, whether that is off the screen, nor whether it has the focus. Each child names its parent and
// is found at its own index.
Strings heard(QAccessibleInterface* node, int depth = 0) {
    const QAccessible::State s = node->state();
    std::string line = std::string(2 * depth, ' ') + std::to_string(node->role()) + " '" +
                       node->text(QAccessible::Name).toStdString() + "' '" +
                       node->text(QAccessible::Description).toStdString() + "' [";
    const std::pair<bool, const char*> flags[] = {{s.invisible, "invisible"}, {s.focusable, "focusable"},
                                                  {s.checkable, "checkable"}, {s.checked, "checked"},
                                                  {s.disabled, "disabled"},   {s.hotTracked, "hot-tracked"}};
    for (const auto& [set, name] : flags)
        if (set) line += std::string(" ") + name;
    line += " ] (";
    if (QAccessibleActionInterface* actions = node->actionInterface())
        line += actions->actionNames().join(QLatin1Char(',')).toStdString();
    Strings lines{line + ")"};
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* kid = node->child(i);
        EXPECT_NE(kid, nullptr) << line << ", child " << i;
        if (!kid) continue;
        EXPECT_EQ(kid->parent(), node) << line << ", child " << i;
        EXPECT_EQ(node->indexOfChild(kid), i) << line << ", child " << i;
        for (std::string& l : heard(kid, depth + 1)) lines.push_back(std::move(l));
    }
    return lines;
}

bool inView(QScrollArea* area, QWidget* row) {
    const QRect shown(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
    return row->isVisible() && area->viewport()->rect().contains(shown);
}

using Button = ClockRow::Button;
constexpr Button buttons[] = {Button::Star, Button::Pencil, Button::Remove};

TEST_F(ClockPanelTest, ScreenReadersHearWhatEachControlIsFor) {
    settings.values["zoneLabels"] = StringMap{{"Europe/London", "Acme"}};
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"}, "Asia/Tokyo");
    p.show();
    settle();
    auto iface = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w); };
    struct Expected {
        const char* id;
        const char* group;
        const char* star;
        bool starred;
        const char* pencil;
        const char* remove;
    };
    const Expected rows[] = {
        {"Asia/Tokyo", "Tokyo, 2:00 AM, Wed, Jan 17, Tomorrow, GMT+9, 17 hrs ahead, off hours",
         "Make Tokyo the menu-bar zone", true, "Set a client name for Tokyo", "Remove Tokyo"},
        {"Europe/London", "Acme, London, 5:00 PM, Tue, Jan 16, GMT, 8 hrs ahead, early or evening",
         "Make London the menu-bar zone", false, "Change the client name for London", "Remove London"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        ClockRow* row = p.rowFor(r.id);
        QAccessibleInterface* group = iface(row);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->role(), QAccessible::Grouping);
        EXPECT_EQ(str(group->text(QAccessible::Name)), r.group);
        auto button = [&](const char* name) { return iface(row->findChild<QWidget*>(QString::fromLatin1(name))); };
        EXPECT_EQ(str(button("starButton")->text(QAccessible::Name)), r.star);
        EXPECT_TRUE(button("starButton")->text(QAccessible::Description).contains(QString::fromStdString(cityName(r.id))));
        EXPECT_TRUE(button("starButton")->state().checkable);
        EXPECT_EQ(button("starButton")->state().checked, r.starred);
        EXPECT_EQ(str(button("pencilButton")->text(QAccessible::Name)), r.pencil);
        EXPECT_EQ(str(button("removeButton")->text(QAccessible::Name)), r.remove);
        EXPECT_FALSE(button("removeButton")->text(QAccessible::Description).isEmpty());
    }
    EXPECT_EQ(str(iface(p.localRow())->text(QAccessible::Name)),
              "You, Los Angeles, 9:00 AM, Tue, Jan 16, PST, working hours");
    // The pencil's name follows the client name as it is set and removed.
    auto* tokyoPencil = p.rowFor("Asia/Tokyo")->findChild<QToolButton*>(QStringLiteral("pencilButton"));
    store->setLabel("Initech", "Asia/Tokyo");
    settle();
    EXPECT_EQ(str(iface(tokyoPencil)->text(QAccessible::Name)), "Change the client name for Tokyo");
    EXPECT_EQ(str(tokyoPencil->toolTip()), "Change the client name");
    store->setLabel("", "Asia/Tokyo");
    settle();
    EXPECT_EQ(str(iface(tokyoPencil)->text(QAccessible::Name)), "Set a client name for Tokyo");

    // The star's state follows the store, not the click: pressing the filled star keeps it filled,
    // pressing another moves it.
    auto* tokyoStar = p.rowFor("Asia/Tokyo")->findChild<QToolButton*>(QStringLiteral("starButton"));
    auto* londonStar = p.rowFor("Europe/London")->findChild<QToolButton*>(QStringLiteral("starButton"));
    tokyoStar->click();
    settle();
    EXPECT_TRUE(iface(tokyoStar)->state().checked);
    londonStar->click();
    settle();
    EXPECT_FALSE(iface(tokyoStar)->state().checked);
    EXPECT_TRUE(iface(londonStar)->state().checked);

    // The slider speaks its caption and counts in minutes.
    QAccessibleInterface* slider = iface(child("plannerSlider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(str(slider->text(QAccessible::Name)), "Planned time");
    EXPECT_EQ(str(slider->text(QAccessible::Value)), "Now");
    p.setSteps(3);
    settle();
    EXPECT_EQ(str(slider->text(QAccessible::Value)), "In 1h 30m");
    QAccessibleValueInterface* value = slider->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), 90.0);
    EXPECT_EQ(value->minimumValue().toDouble(), -720.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 2880.0);
    EXPECT_EQ(value->minimumStepSize().toDouble(), 30.0);
    value->setCurrentValue(-60.0);  // set by assistive technology
    settle();
    EXPECT_EQ(p.planner().steps(), -2);
    EXPECT_EQ(str(slider->text(QAccessible::Value)), "1h ago");
}

TEST_F(ClockPanelTest, TabAndAssistiveTechnologyFollowTheReadingOrder) {
    manyZones(0);
    auto& p = makePanel({"Asia/Tokyo"});
    p.setSteps(1);  // "Now" shows beside the caption
    p.setSearch(QStringLiteral("zz"));
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    settle();
    ASSERT_EQ(p.shownResults().size(), 6u);

    // The planner bar reads [caption] [Now] [Copy] over [<] [slider] [>].
    child("nowButton")->setFocus(Qt::TabFocusReason);
    Strings visited;
    for (int i = 0; i < 7; ++i) {
        visited.push_back(str(QApplication::focusWidget()->objectName()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (Strings{"nowButton", "copyButton", "stepBack", "plannerSlider", "stepForward", "suitableTime",
                                "addField"}));

    // A screen reader walks the same order: the results under the field, before the footer.
    Strings tree;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* kid = node->child(i);
            const QString name = kid->object() ? kid->object()->objectName() : QString();
            if (name == QStringLiteral("searchResult")) {
                if (tree.empty() || tree.back() != "results") tree.push_back("results");
            } else if (!name.isEmpty() && kid->state().focusable) {
                tree.push_back(str(name));
            }
            walk(kid);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&p));
    EXPECT_EQ(tree, (Strings{"starButton", "pencilButton", "removeButton", "nowButton", "copyButton", "stepBack",
                             "plannerSlider", "stepForward", "suitableTime", "addField", "results", "loginCheckBox",
                             "quitButton"}));
}

// Rows out of view are hidden in their place, and far ones have not made their buttons yet; a
// screen reader still meets every row as it did when each row was shown, those out of view
// clipped: a group, not invisible, holding its star, pencil and remove buttons.
TEST_F(ClockPanelTest, RowsOutOfViewAreHeardAsIfEveryRowWereShown) {
    settings.values["zoneLabels"] = StringMap{{"Test/Place_120", "Acme"}};
    auto& p = makePanel(manyZones(200), "Test/Place_150");
    p.setAvailableHeight(480);
    p.show();
    settle();
    ASSERT_TRUE(p.rowsScroll());
    // Rows scrolled into view and out again are hidden with buttons of their own.
    auto* bar = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"))->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    settle();
    bar->setValue(0);
    settle();
    // The same list with every row in view, each shown with its buttons.
    ClockPanel all(*store, PanelServices{text, clipboard, delay, login, [] {}});
    all.setAvailableHeight(1'000'000);
    all.show();
    all.refresh();  // the rows shown follow the rows area's new height at a refresh
    settle();
    ASSERT_FALSE(all.rowsScroll());

    const std::vector<ClockRow*> rows = p.zoneRows(), shown = all.zoneRows();
    ASSERT_EQ(rows.size(), shown.size());
    int hiddenWithButtons = 0, hiddenWithout = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(store->zoneIDs()[i]);
        ASSERT_TRUE(shown[i]->isVisible() && shown[i]->button(Button::Star));
        if (rows[i]->isHidden()) ++(rows[i]->button(Button::Star) ? hiddenWithButtons : hiddenWithout);
        EXPECT_EQ(heard(iface(rows[i])), heard(iface(shown[i])));
    }
    EXPECT_GT(hiddenWithButtons, 0);
    EXPECT_GT(hiddenWithout, 100);

    // Buttons not made yet are heard as Qt has such a button heard: the menu-bar zone's star is a
    // checked check box.
    ClockRow* starred = p.rowFor("Test/Place_150");
    ASSERT_TRUE(starred->isHidden() && !starred->button(Button::Star));
    QWidget qtOwn;
    std::vector<IconButton*> made;
    for (Button b : buttons) {
        auto* button = made.emplace_back(new IconButton(QStringLiteral("qtOwn"), 14, 3, &qtOwn));
        button->setCheckable(b == Button::Star);
        button->setChecked(b == Button::Star);
        button->setAccessibleName(starred->buttonTexts(b).name);
        button->setAccessibleDescription(starred->buttonTexts(b).description);
    }
    qtOwn.show();
    for (Button b : buttons) {
        const int i = static_cast<int>(b);
        QAccessibleInterface* standIn = iface(starred)->child(i);
        ASSERT_NE(standIn, nullptr);
        EXPECT_EQ(heard(standIn), heard(iface(made[static_cast<std::size_t>(i)])));
    }
}

// What each button does, pressed or focused by assistive technology, in a row far from view
// (stand-ins for buttons not made yet), a row hidden with buttons it made before and a row in view.
TEST_F(ClockPanelTest, ScreenReadersUseTheButtonsOfEveryRow) {
    // Given the row, its scroll area and the row after it.
    using Check = std::function<void(ClockRow*, QScrollArea*, ClockRow*)>;
    // The row in view and made as rows in view are: Tab goes from its buttons on to the next row's.
    auto tabGoesOn = [](ClockRow* row, ClockRow* next) {
        ASSERT_NE(next->button(Button::Star), nullptr);
        EXPECT_EQ(row->button(Button::Remove)->nextInFocusChain(), next->button(Button::Star));
    };
    struct Action {
        const char* name;
        Button button;
        bool focus;        // takes the focus rather than pressing
        bool otherWindow;  // while another window is active
        Check check;
    };
    auto focused = [&](ClockRow* row, QScrollArea* area, ClockRow* next) {
        EXPECT_EQ(row->window()->focusWidget(), row->button(Button::Pencil));
        EXPECT_TRUE(inView(area, row));
        tabGoesOn(row, next);
    };
    const Action actions[] = {
        {"star", Button::Star, false, false,
         [](ClockRow* row, QScrollArea*, ClockRow*) { EXPECT_TRUE(iface(row)->child(0)->state().checked); }},
        {"pencil", Button::Pencil, false, false,
         [&](ClockRow* row, QScrollArea* area, ClockRow* next) {
             EXPECT_TRUE(row->isEditing());
             EXPECT_EQ(QApplication::focusWidget(), row->editor());
             EXPECT_TRUE(inView(area, row));
             tabGoesOn(row, next);
             // The editor after the buttons, as in a row that had them when it opened.
             ASSERT_EQ(iface(row)->childCount(), 4);
             EXPECT_EQ(iface(row)->child(3)->object(), row->editor());
         }},
        {"remove", Button::Remove, false, false, [](ClockRow*, QScrollArea*, ClockRow*) {}},
        {"focus", Button::Pencil, true, false, focused},
        {"focus from another window", Button::Pencil, true, true, focused},
    };
    enum class Where { FarFromView, HiddenWithButtons, InView };
    const char* const whereNames[] = {"a row far from view", "a row hidden with its buttons", "a row in view"};
    for (Where where : {Where::FarFromView, Where::HiddenWithButtons, Where::InView}) {
        for (const Action& action : actions) {
            SCOPED_TRACE(std::string(action.name) + " in " + whereNames[static_cast<int>(where)]);
            auto& p = makePanel(manyZones(200));
            p.setAvailableHeight(480);
            p.show();
            QApplication::setActiveWindow(&p);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
            settle();
            auto* area = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"));
            const std::size_t index = where == Where::InView ? 1 : 150;
            ClockRow* row = p.zoneRows()[index];
            ClockRow* next = p.zoneRows()[index + 1];
            const std::string id = store->zoneIDs()[index];
            if (where == Where::HiddenWithButtons) {
                area->ensureWidgetVisible(row, 0, 0);
                settle();
                area->verticalScrollBar()->setValue(0);
                settle();
            }
            ASSERT_EQ(row->isHidden(), where != Where::InView);
            ASSERT_EQ(row->button(Button::Star) != nullptr, where != Where::FarFromView);
            QWidget other;
            if (action.otherWindow) {
                other.show();
                QApplication::setActiveWindow(&other);
                ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            }

            QAccessibleInterface* button = iface(row)->child(static_cast<int>(action.button));
            ASSERT_NE(button, nullptr);
            QAccessibleActionInterface* acts = button->actionInterface();
            ASSERT_NE(acts, nullptr);
            acts->doAction(action.focus ? QAccessibleActionInterface::setFocusAction()
                                        : acts->actionNames().front());
            settle();
            if (action.button == Button::Star) {
                EXPECT_EQ(store->menuBarZoneID(), id);
            }
            if (action.button == Button::Remove) {
                EXPECT_EQ(std::count(store->zoneIDs().begin(), store->zoneIDs().end(), id), 0);
            } else {
                action.check(row, area, next);
            }
            panel.reset();
        }
    }
}

// The stand-ins for a row's buttons go with the row, and once the row makes its own buttons: a
// screen reader asking about one afterwards finds nothing rather than a row that went.
TEST_F(ClockPanelTest, AssistiveTechnologyIsNeverLeftHoldingButtonsThatWent) {
    auto& p = makePanel(manyZones(200));
    p.setAvailableHeight(480);
    p.show();
    settle();
    auto standIns = [](ClockRow* row) {
        std::vector<QAccessible::Id> ids;
        for (int i = 0; i < iface(row)->childCount(); ++i)
            ids.push_back(QAccessible::uniqueId(iface(row)->child(i)));
        return ids;
    };
    auto expectGone = [](const std::vector<QAccessible::Id>& ids) {
        for (QAccessible::Id id : ids) EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    };
    ClockRow* removed = p.rowFor("Test/Place_150");
    ASSERT_TRUE(removed->isHidden() && !removed->button(Button::Star));
    const std::vector<QAccessible::Id> removedIds = standIns(removed);
    ASSERT_EQ(removedIds.size(), 3u);
    QAccessibleInterface* host = iface(removed)->parent();

    store->removeZone("Test/Place_150");
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(p.rowFor("Test/Place_150"), nullptr);
    expectGone(removedIds);
    ASSERT_EQ(host->childCount(), 199);
    for (int i = 0; i < host->childCount(); ++i) {
        for (const std::string& line : heard(host->child(i))) EXPECT_EQ(line.find("Place 150"), std::string::npos);
    }

    // Brought into view, a row makes its buttons, and a screen reader finds those in its place.
    ClockRow* coming = p.rowFor("Test/Place_100");
    const std::vector<QAccessible::Id> comingIds = standIns(coming);
    ASSERT_EQ(comingIds.size(), 3u);
    p.findChild<QScrollArea*>(QStringLiteral("rowsArea"))->ensureWidgetVisible(coming, 0, 0);
    settle();
    ASSERT_NE(coming->button(Button::Star), nullptr);
    expectGone(comingIds);
    ASSERT_EQ(iface(coming)->childCount(), 3);
    for (Button b : buttons) EXPECT_EQ(iface(coming)->child(static_cast<int>(b))->object(), coming->button(b));
    heard(iface(coming));
}

TEST_F(ClockPanelTest, TheWindowIsNamedForWhatItHolds) {
    auto& p = makePanel({"Asia/Tokyo"});
    NoWindowSystem windows;  // outlives the window
    PanelWindow window(&p, false, windows);
    window.setWindowTitle(QStringLiteral("JST  Mon 3:59 PM"));  // the tray's label
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(str(iface->text(QAccessible::Name)), "Kestrelwick clocks");
    EXPECT_EQ(iface->role(), QAccessible::Window);
    window.layout()->removeWidget(&p);
    p.setParent(nullptr);  // the fixture owns the panel
}

}  // namespace
}  // namespace kestrelwick
