// The panel's foot: "Open at login", Quit, and the notice when settings cannot be saved.
#include "ui/panel_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kestrelwick {
namespace {

// Drives the foot of the panel by clicks and keys on widgets found by object name, then checks
// both what the widgets show and what the fixture's fakes recorded. The fakes have to be set up
// before makePanel, because the panel reads them as it is built: the login cases count on one
// status call by then. After each action that the panel answers later, settle() lets the pending
// work run before anything is compared.
TEST_F(ClockPanelTest, LoginCheckBox) {
    struct Case {
        const char* name;
        bool enabled, failRegister, failUnregister, wantChecked;
        // Holds only the calls caused by the click, since the log is emptied after the opening
        // read.
        Strings wantCalls;
    };
    const std::vector<Case> cases = {
        {"register works", false, false, false, true, {"register"}},
        // Setting the box back shows what is there and asks for nothing: unregistering after a
        // refused registration would delete an entry that is not ours.
        {"register fails", false, true, false, false, {"register", "status"}},
        {"register and unregister would fail", false, true, true, false, {"register", "status"}},
        {"unregister fails while enabled", true, false, true, true, {"unregister", "status"}},
        {"unregister works", true, false, false, false, {"unregister"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case, so a state or call left by the case before cannot leak in.
        login = testing::FakeLoginItem{};
        login.enabled = c.enabled;
        login.failRegister = c.failRegister;
        login.failUnregister = c.failUnregister;
        auto& p = makePanel({});
        auto* box = p.findChild<QCheckBox*>(QStringLiteral("loginCheckBox"));
        EXPECT_EQ(box->isChecked(), c.enabled);
        EXPECT_EQ(login.calls, Strings{"status"});  // read once; opening changes nothing
        login.calls.clear();
        box->click();
        settle();
        EXPECT_EQ(box->isChecked(), c.wantChecked);
        // The box and the panel's own answer must agree, also after a refusal has put the box
        // back.
        EXPECT_EQ(p.launchAtLogin(), c.wantChecked);
        EXPECT_EQ(login.calls, c.wantCalls);
    }
}

TEST_F(ClockPanelTest, QuitButtonAndShortcut) {
    auto& p = makePanel({});
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    p.findChild<QPushButton*>(QStringLiteral("quitButton"))->click();
    EXPECT_EQ(quits, 1);
    // Sent to the text field on purpose: Ctrl+Q has to quit from there too, not be taken as
    // typing. The count goes from 1 to 2.
    QTest::keyClick(p.findChild<QLineEdit*>(QStringLiteral("addField")), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);
}

TEST_F(ClockPanelTest, ASavingProblemShowsAsANotice) {
    settings.problem = "Changes are not being saved: /home/u/.config/kestrelwick/settings.json cannot be read.";
    auto& p = makePanel({"Asia/Tokyo"});
    p.show();
    settle();
    auto* notice = p.findChild<QLabel*>(QStringLiteral("savingNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(str(notice->text()), settings.problem);
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_EQ(str(QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Name)), settings.problem);
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));  // all of it shows
    expectSoundLayout(p, "with the notice");
    const int withNotice = p.height();

    settings.problem.clear();  // saving works again
    store->addZone("Europe/London");
    settle();
    EXPECT_FALSE(notice->isVisible());
    expectSoundLayout(p, "without the notice");
    // The new row adds height, so it is taken off to compare like with like. If the notice took 40
    // and the row 60, a base of 300 gives 340 > 360 - 60.
    EXPECT_GT(withNotice, p.height() - p.rowFor("Europe/London")->height());
}

}  // namespace
}  // namespace kestrelwick
