// "Next time that suits everyone" in the planner bar: where it takes the planner, what the
// caption says, and how it is reached from the keyboard and by assistive technology.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/time/time_planner.h"
#include "ui/clock_row.h"
#include "ui/real_zones_panel.h"
#include "ui/style.h"

namespace kestrelwick {
namespace {

using Part = ClockRow::Part;
using Strings = std::vector<std::string>;

using testing::utc;

const QString noCommonTime =
    QStringLiteral("No time in the next 48 hrs when everyone is working; 1 city outside working hours");

class NextSuitableTimeTest : public ::testing::Test, protected testing::RealZonesPanel {
protected:
    ClockPanel& openPanel(Strings ids, double now) {
        makePanel(std::move(ids), now);
        panel->show();
        QApplication::setActiveWindow(panel.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        settle();
        return *panel;
    }
    static void settle() { QCoreApplication::processEvents(); }
    QToolButton* button() const { return panel->findChild<QToolButton*>(QStringLiteral("suitableTime")); }
    QString caption() const { return panel->findChild<QLabel*>(QStringLiteral("plannerCaption"))->text(); }
    // The planned time in the user's row and in a listed one: "Wed 9:00 AM / Wed 4:00 PM".
    std::string times(const char* id) const {
        auto at = [](ClockRow* row) {
            return row->text(Part::Day)->left(3).toStdString() + " " + row->text(Part::Time)->toStdString();
        };
        return at(panel->localRow()) + " / " + at(panel->rowFor(id));
    }
};

// On a Tuesday morning in Los Angeles, London (seven hours ahead between the two spring changes)
// has just left work: the next hour both are working is Wednesday 9 AM there, 4 PM in London, and
// the next press goes on half an hour. Rows, dots, day relations and Copy follow the planner.
TEST_F(NextSuitableTimeTest, APressMovesToTheNextTimeEveryoneIsWorking) {
    auto& p = openPanel({"Europe/London"}, utc(2026, 3, 10, 17));  // 10:00 AM in Los Angeles
    EXPECT_EQ(times("Europe/London"), "Tue 10:00 AM / Tue 5:00 PM");

    button()->click();
    settle();
    EXPECT_EQ(times("Europe/London"), "Wed 9:00 AM / Wed 4:00 PM");
    EXPECT_EQ(p.planner().steps(), 46);
    EXPECT_EQ(caption(), QString::fromStdString(plannerHeaderText(46)));  // everyone works: the usual caption
    ClockRow* london = p.rowFor("Europe/London");
    EXPECT_EQ(london->statusColour(), style::statusColor(WorkStatus::WorkingHours));
    EXPECT_EQ(p.localRow()->statusColour(), style::statusColor(WorkStatus::WorkingHours));
    EXPECT_EQ(london->text(Part::Relation), std::nullopt);  // the same day as the user's
    p.copyTimes();
    EXPECT_NE(clipboard.text.find("4:00 PM"), std::string::npos) << clipboard.text;

    button()->click();
    settle();
    EXPECT_EQ(times("Europe/London"), "Wed 9:30 AM / Wed 4:30 PM");
    button()->click();
    settle();
    EXPECT_EQ(times("Europe/London"), "Thu 9:00 AM / Thu 4:00 PM");
}

// Los Angeles and Tokyo share no working hour in July: the planner goes to the first time only
// one of them is outside working hours, and the caption says there is none, until the planner is
// moved otherwise. Where it cannot move the caption says why.
TEST_F(NextSuitableTimeTest, TheCaptionSaysWhenThereIsNoCommonTimeAndWhenItCannotMove) {
    auto& p = openPanel({"Asia/Tokyo"}, utc(2026, 7, 14, 17));  // Tuesday 10:00 AM in Los Angeles
    const int width = p.width();
    p.setSteps(1);
    settle();
    const int shiftedHeight = p.height();  // with "Now" beside the caption
    p.setSteps(0);
    settle();
    button()->click();
    settle();
    EXPECT_EQ(times("Asia/Tokyo"), "Tue 3:00 PM / Wed 7:00 AM");
    EXPECT_EQ(caption(), noCommonTime);
    // It wraps beside "Now" and "Copy"; the panel keeps its width and shows the caption whole.
    auto* label = p.findChild<QLabel*>(QStringLiteral("plannerCaption"));
    EXPECT_EQ(p.width(), width);
    const QRect wrapped = QFontMetrics(label->font())
                              .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, noCommonTime);
    EXPECT_GE(label->height(), wrapped.height());
    EXPECT_LE(wrapped.width(), label->width());
    EXPECT_LE(label->geometry().right(), p.findChild<QWidget*>(QStringLiteral("nowButton"))->geometry().left());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), style::accent(p.palette()));

    p.setSteps(p.planner().steps());  // the slider let go on the same step: still there
    settle();
    EXPECT_EQ(caption(), noCommonTime);
    p.findChild<QToolButton*>(QStringLiteral("stepForward"))->click();
    settle();
    EXPECT_EQ(caption(), QString::fromStdString(plannerHeaderText(p.planner().steps())));
    EXPECT_EQ(p.height(), shiftedHeight);  // the planner bar as it was

    // At the far end of the planner there is nowhere to go.
    p.setSteps(TimePlanner::maxSteps);
    settle();
    button()->click();
    settle();
    EXPECT_EQ(p.planner().steps(), TimePlanner::maxSteps);
    EXPECT_EQ(caption(), QStringLiteral("No later time: the planner goes 48 hrs ahead at most"));
    // A zone added, or the panel closed, and the note is gone.
    store->addZone("Europe/London");
    settle();
    EXPECT_EQ(caption(), QString::fromStdString(plannerHeaderText(TimePlanner::maxSteps)));
    panel.reset();

    // From Friday evening in Los Angeles to Sunday's, nobody is working in either zone: the
    // planner stays at now and says why, until the panel closes.
    auto& weekend = openPanel({"Europe/London"}, utc(2026, 1, 17, 1));
    button()->click();
    settle();
    EXPECT_EQ(weekend.planner().steps(), 0);
    EXPECT_EQ(caption(), QStringLiteral("No time in the next 48 hrs when anyone is working"));
    weekend.hide();
    weekend.show();
    settle();
    EXPECT_EQ(caption(), QString::fromStdString(plannerHeaderText(0)));
}

// Its shortcut, shown in its tooltip, works wherever the focus is in the panel; Tab reaches it
// after the forward chevron, Return presses it, and a screen reader hears what it is for.
TEST_F(NextSuitableTimeTest, KeyboardAndScreenReaders) {
    auto& p = openPanel({"Europe/London"}, utc(2026, 3, 10, 17));
    EXPECT_EQ(button()->toolTip(), QStringLiteral("Next time that suits everyone (Alt+Right)"));
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(button());
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Next time that suits everyone"));
    EXPECT_EQ(spoken->role(), QAccessible::Button);

    for (const char* focus : {"addField", "plannerSlider"}) {
        SCOPED_TRACE(focus);
        p.setSteps(0);
        settle();
        p.findChild<QWidget*>(QString::fromLatin1(focus))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::AltModifier);
        settle();
        EXPECT_EQ(times("Europe/London"), "Wed 9:00 AM / Wed 4:00 PM");
    }

    p.setSteps(0);
    settle();
    p.findChild<QWidget*>(QStringLiteral("stepForward"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("addField"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), button());
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        p.setSteps(0);
        settle();
        QTest::keyClick(button(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        settle();
        EXPECT_EQ(p.planner().steps(), 46) << key;
    }
}

}  // namespace
}  // namespace kestrelwick
