// The planner bar: caption, slider, the steps, Now and Copy.
#include "ui/panel_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "ui/style.h"

namespace kestrelwick {
namespace {

// Moves the planner through its buttons, slider and keys, and checks that caption, colours, row
// times and copied text all follow the same step count. A step is 30 minutes and 100 slider units,
// and the count stays between -24 and 96. The fake clock stands at 9:00 AM in Los Angeles, so
// every expected time is that instant plus the steps. Time passes only when a test advances the
// fake delay, which makes the Copy button's wait exact to the millisecond.
TEST_F(ClockPanelTest, PlannerControls) {
    auto& p = makePanel({"Asia/Tokyo"});
    auto* caption = p.findChild<QLabel*>(QStringLiteral("plannerCaption"));
    auto* now = p.findChild<QPushButton*>(QStringLiteral("nowButton"));
    auto* back = p.findChild<QToolButton*>(QStringLiteral("stepBack"));
    auto* forward = p.findChild<QToolButton*>(QStringLiteral("stepForward"));
    auto* slider = p.findChild<QSlider*>(QStringLiteral("plannerSlider"));
    const QPalette pal = p.palette();

    EXPECT_EQ(caption->text(), QStringLiteral("Now \u00B7 drag to plan a time"));
    EXPECT_TRUE(now->isHidden());
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), style::secondary(pal));
    EXPECT_EQ(forward->toolTip(), QStringLiteral("30 minutes later"));
    EXPECT_EQ(back->toolTip(), QStringLiteral("30 minutes earlier"));

    forward->click();
    settle();
    EXPECT_EQ(caption->text(), QStringLiteral("In 30m"));
    EXPECT_FALSE(now->isHidden());
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), style::accent(pal));
    // One step on from 2:00 AM in Tokyo and 9:00 AM here: a plan shifts the user's own row along
    // with the others.
    EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "time"), QStringLiteral("2:30 AM"));
    EXPECT_EQ(textOf(p.localRow(), "time"), QStringLiteral("9:30 AM"));
    EXPECT_EQ(p.rowFor("Asia/Tokyo")->colour(ClockRow::Part::Time),
              style::accent(pal));

    slider->setValue(96 * 100 + 50);  // beyond the end: clamped
    slider->setValue(100 * 100);
    settle();
    EXPECT_EQ(p.planner().steps(), 96);
    // A step past the end changes nothing: 96 steps of 30 minutes stay 48 hours, and the slider is
    // back on 9600.
    forward->click();
    settle();
    EXPECT_EQ(caption->text(), QStringLiteral("In 48h"));
    EXPECT_EQ(slider->value(), 9600);

    slider->setValue(-2450);  // -24.5 rounds to -25, clamped to -24
    settle();
    EXPECT_EQ(p.planner().steps(), -24);
    back->click();
    settle();
    EXPECT_EQ(caption->text(), QStringLiteral("12h ago"));
    // At the limit the button stays enabled, though another click leaves the plan at 12 hours ago.
    EXPECT_TRUE(back->isEnabled());

    slider->setFocus();
    slider->setValue(0);
    // One key press must move a whole step. A single slider unit would be 0.01 of a step and round
    // to 0.
    QTest::keyClick(slider, Qt::Key_Right);
    settle();
    EXPECT_EQ(p.planner().steps(), 1);

    now->click();
    settle();
    EXPECT_EQ(p.planner().steps(), 0);
    EXPECT_TRUE(now->isHidden());

    // Closing the panel returns to now.
    p.show();
    p.setSteps(5);
    p.hide();
    settle();
    EXPECT_EQ(p.planner().steps(), 0);
}

TEST_F(ClockPanelTest, CopyButtonConfirmsForOneAndAHalfSeconds) {
    auto& p = makePanel({"Europe/London", "Asia/Tokyo"}, "Asia/Tokyo");
    auto* copy = p.findChild<QToolButton*>(QStringLiteral("copyButton"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy these times to paste into a message"));
    copy->click();
    settle();
    // One click gives exactly one clear followed by one set.
    EXPECT_EQ(clipboard.calls, (Strings{"clear", "set"}));
    EXPECT_EQ(clipboard.text,
              "Wed, Jan 17 at 2:00 AM Tokyo time / Tue, Jan 16 at 5:00 PM London time / "
              "Tue, Jan 16 at 9:00 AM PST (Los Angeles)");
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));

    delay.advance(std::chrono::milliseconds(1000));
    // This click does not prolong the confirmation, which still ends at 1000 + 499 + 1 = 1500 ms.
    copy->click();  // a second copy one second later
    delay.advance(std::chrono::milliseconds(499));
    settle();
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    delay.advance(std::chrono::milliseconds(1));  // 1.5 s after the first
    settle();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    delay.advance(std::chrono::milliseconds(1000));  // the second wait ends too
    settle();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));

    p.setSteps(2);  // the planned instant, in every zone
    // Two steps make one hour, so 2:00 AM in Tokyo becomes 3:00 AM. The text is read without
    // settle(), so the click itself has to fill the clipboard.
    copy->click();
    EXPECT_EQ(clipboard.text,
              "Wed, Jan 17 at 3:00 AM Tokyo time / Tue, Jan 16 at 6:00 PM London time / "
              "Tue, Jan 16 at 10:00 AM PST (Los Angeles)");
}

}  // namespace
}  // namespace kestrelwick
