// What assistive technology hears: names, roles, values, and the order it walks.
#include "adapters/desktop/no_window_system.h"
#include "ui/panel_fixture.h"

#include <functional>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include "core/zones/zone_labels.h"
#include "ui/panel_window.h"

namespace kestrelwick {
namespace {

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
