#include "ui/clock_panel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "support/fakes.h"
#include "ui/clock_row.h"
#include "ui/panel_window.h"
#include "ui/style.h"

namespace kestrelwick {
namespace {

using Strings = std::vector<std::string>;
constexpr double tuesday = 1705424400;  // 2024-01-16 17:00 UTC: 9:00 AM in Los Angeles

class ClockPanelTest : public ::testing::Test, protected testing::StoreFixture {
protected:
    ClockPanelTest() { clock.set(tuesday); }

    ClockPanel& makePanel(Strings ids, std::string menuBar = "America/New_York") {
        settings.values["zoneIDs"] = std::move(ids);
        settings.values["menuBarZoneID"] = std::move(menuBar);
        store = std::make_unique<ClockStore>(environment());
        panel = std::make_unique<ClockPanel>(
            *store, PanelServices{text, clipboard, delay, login, [this] { ++quits; }});
        return *panel;
    }
    static QString textOf(QWidget* parent, const char* name) {
        auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
        return label && !label->isHidden() ? label->text() : QStringLiteral("<hidden>");
    }
    static void settle() { QCoreApplication::processEvents(); }
    // `count` zones of our own, "Test/Place_001" on, and six more that "zz" finds.
    Strings manyZones(int count) {
        Strings ids;
        for (int i = 1; i <= count; ++i) {
            ids.push_back(QStringLiteral("Test/Place_%1").arg(i, 3, 10, QLatin1Char('0')).toStdString());
            zones.add(ids.back(), (i % 24 - 12) * 3600, "TST");
        }
        for (int i = 1; i <= 6; ++i) zones.add("Zz/Result_" + std::to_string(i), 0, "ZZ");
        return ids;
    }
    QWidget* child(const char* name) const { return panel->findChild<QWidget*>(QString::fromLatin1(name)); }
    QLineEdit* field() const { return panel->findChild<QLineEdit*>(QStringLiteral("addField")); }
    static std::string str(const QString& text) { return text.toStdString(); }

    QtTextService text;
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;
    int quits = 0;
    std::unique_ptr<ClockStore> store;
    std::unique_ptr<ClockPanel> panel;
};

TEST_F(ClockPanelTest, EmptyListShowsTheHintAndAFixedWidth) {
    auto& p = makePanel({});
    EXPECT_FALSE(p.findChild<QLabel*>(QStringLiteral("emptyText"))->isHidden());
    EXPECT_EQ(p.findChild<QLabel*>(QStringLiteral("emptyText"))->text(),
              QStringLiteral("No cities yet \u2014 add one below."));
    EXPECT_TRUE(p.zoneRows().empty());
    EXPECT_EQ(p.width(), 340);
    const int emptyHeight = p.height();

    store->addZone("Asia/Tokyo");
    settle();
    EXPECT_TRUE(p.findChild<QLabel*>(QStringLiteral("emptyText"))->isHidden());
    ASSERT_EQ(p.zoneRows().size(), 1u);
    for (const char* id : {"Europe/London", "Asia/Kolkata", "America/New_York"}) store->addZone(id);
    settle();
    EXPECT_GT(p.height(), emptyHeight);
    EXPECT_EQ(p.width(), 340);
}

TEST_F(ClockPanelTest, UnknownIdentifiersLeaveNoRow) {
    auto& p = makePanel({"Gone/Zone", "Asia/Tokyo", "Asia/Tokyo"});
    ASSERT_EQ(p.zoneRows().size(), 1u);
    EXPECT_EQ(p.rowFor("Gone/Zone"), nullptr);
    EXPECT_TRUE(p.findChild<QLabel*>(QStringLiteral("emptyText"))->isHidden());
}

TEST_F(ClockPanelTest, LocalRowAndAddedRow) {
    auto& p = makePanel({"America/Los_Angeles", "Asia/Tokyo"});
    ClockRow* local = p.localRow();
    EXPECT_EQ(textOf(local, "headline"), QStringLiteral("You \u00B7 Los Angeles"));
    EXPECT_EQ(textOf(local, "caption1"), QStringLiteral("PST \u00B7 Working hours"));
    EXPECT_EQ(textOf(local, "caption2"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf(local, "time"), QStringLiteral("9:00 AM"));
    EXPECT_EQ(textOf(local, "day"), QStringLiteral("Tue, Jan 16"));
    EXPECT_EQ(textOf(local, "relation"), QStringLiteral("<hidden>"));
    EXPECT_EQ(local->findChild<QToolButton*>(), nullptr);
    EXPECT_EQ(local->buildContextMenu(), nullptr);

    // The user's own zone listed again is an ordinary row.
    ClockRow* same = p.rowFor("America/Los_Angeles");
    EXPECT_EQ(textOf(same, "headline"), QStringLiteral("Los Angeles"));
    EXPECT_EQ(textOf(same, "caption1"), QStringLiteral("PST \u00B7 Same time as you"));
    EXPECT_EQ(textOf(same, "caption2"), QStringLiteral("Working hours"));

    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    EXPECT_EQ(textOf(tokyo, "caption1"), QStringLiteral("GMT+9 \u00B7 17 hrs ahead"));  // raw abbreviation
    EXPECT_EQ(textOf(tokyo, "caption2"), QStringLiteral("Off hours"));
    EXPECT_EQ(textOf(tokyo, "time"), QStringLiteral("2:00 AM"));
    EXPECT_EQ(textOf(tokyo, "relation"), QStringLiteral("Tomorrow"));
    auto* dot = tokyo->findChild<QWidget*>(QStringLiteral("statusDot"));
    EXPECT_EQ(dot->toolTip(), QStringLiteral("Off hours"));
    EXPECT_EQ(dot->accessibleName(), QStringLiteral("Off hours"));
    const std::pair<const char*, const char*> buttons[] = {{"starButton", "Show this city in the menu bar"},
                                                           {"pencilButton", "Add a client name"},
                                                           {"removeButton", "Remove"}};
    for (const auto& [name, tip] : buttons) {
        auto* button = tokyo->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip().toStdString(), tip);  // short; the accessible names name the city
    }
}

TEST_F(ClockPanelTest, ClientNames) {
    settings.values["zoneLabels"] = StringMap{{"Asia/Tokyo", "Acme"}, {"America/Los_Angeles", "Mine"},
                                              {"Europe/London", ""}};
    auto& p = makePanel({"Asia/Tokyo", "Europe/London", "Asia/Kolkata"});
    EXPECT_EQ(textOf(p.localRow(), "headline"), QStringLiteral("You \u00B7 Los Angeles"));

    auto menuTexts = [](ClockRow* row) {
        QStringList texts;
        auto menu = row->buildContextMenu();
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    };
    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    EXPECT_EQ(textOf(tokyo, "headline"), QStringLiteral("Acme"));
    EXPECT_EQ(textOf(tokyo, "caption2"), QStringLiteral("Tokyo \u00B7 Off hours"));
    EXPECT_EQ(menuTexts(tokyo), (QStringList{QStringLiteral("Rename Client\u2026"), QStringLiteral("Remove Client Name"),
                                             QStringLiteral("Show in Menu Bar"), QStringLiteral("-"),
                                             QStringLiteral("Remove City")}));
    ClockRow* london = p.rowFor("Europe/London");  // an empty name counts as present
    EXPECT_EQ(textOf(london, "headline"), QString());
    EXPECT_EQ(menuTexts(london).first(), QStringLiteral("Rename Client\u2026"));
    ClockRow* kolkata = p.rowFor("Asia/Kolkata");
    EXPECT_EQ(menuTexts(kolkata), (QStringList{QStringLiteral("Add Client Name\u2026"), QStringLiteral("Show in Menu Bar"),
                                               QStringLiteral("-"), QStringLiteral("Remove City")}));

    // "Remove Client Name" removes it without opening the editor.
    auto menu = tokyo->buildContextMenu();
    menu->actions().at(1)->trigger();
    settle();
    EXPECT_FALSE(tokyo->isEditing());
    EXPECT_EQ(textOf(tokyo, "headline"), QStringLiteral("Tokyo"));
    EXPECT_EQ(menuTexts(tokyo).first(), QStringLiteral("Add Client Name\u2026"));
}

TEST_F(ClockPanelTest, EditorReturnEscapeAndFocus) {
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"});
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    ClockRow* london = p.rowFor("Europe/London");

    tokyo->findChild<QToolButton*>(QStringLiteral("pencilButton"))->click();
    ASSERT_TRUE(tokyo->isEditing());
    QTest::keyClicks(tokyo->editor(), QStringLiteral("  Acme  "));
    QTest::keyClick(tokyo->editor(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(tokyo->isEditing());
    EXPECT_EQ(store->labels(), (StringMap{{"Asia/Tokyo", "Acme"}}));
    EXPECT_EQ(textOf(tokyo, "headline"), QStringLiteral("Acme"));

    tokyo->beginEditing();
    EXPECT_EQ(tokyo->editor()->text(), QStringLiteral("Acme"));
    QTest::keyClicks(tokyo->editor(), QStringLiteral(" Ltd"));
    QTest::keyClick(tokyo->editor(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(tokyo->isEditing());
    EXPECT_EQ(store->labels().at("Asia/Tokyo"), "Acme");

    // Opening another row's editor stores the first row's text.
    tokyo->beginEditing();
    QTest::keyClick(tokyo->editor(), Qt::Key_End);
    QTest::keyClicks(tokyo->editor(), QStringLiteral(" Two"));
    settings.writes.clear();
    london->beginEditing();
    settle();
    EXPECT_EQ(store->labels().at("Asia/Tokyo"), "Acme Two");
    EXPECT_EQ(settings.writes, Strings{"zoneLabels"});  // once, not again on the way out
    EXPECT_TRUE(london->isEditing());
    EXPECT_TRUE(tokyo->editor()->isHidden());

    // Clicking elsewhere stores; a blank draft removes the name.
    london->editor()->clear();
    QTest::keyClicks(london->editor(), QStringLiteral("   "));
    p.findChild<QLineEdit*>(QStringLiteral("addField"))->setFocus();
    settle();
    EXPECT_FALSE(london->isEditing());
    EXPECT_FALSE(store->labels().contains("Europe/London"));

    // The editor state survives refreshes from the store.
    london->beginEditing();
    QTest::keyClicks(london->editor(), QStringLiteral("Bee"));
    clock.advance(120);
    store->tick();
    settle();
    EXPECT_TRUE(london->isEditing());
    EXPECT_EQ(london->editor()->text(), QStringLiteral("Bee"));
    EXPECT_EQ(p.rowFor("Europe/London"), london);
}

TEST_F(ClockPanelTest, StarAndRemoveMoveTheMenuBarZone) {
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"}, "Asia/Tokyo");
    auto star = [&](const char* id) {
        return p.rowFor(id)->findChild<QToolButton*>(QStringLiteral("starButton"));
    };
    const qint64 filled = star("Asia/Tokyo")->icon().cacheKey();
    EXPECT_NE(filled, star("Europe/London")->icon().cacheKey());

    star("Europe/London")->click();
    settle();
    EXPECT_EQ(store->menuBarZoneID(), "Europe/London");
    EXPECT_EQ(store->menuBarTitle(), "London  Tue 5:00 PM");

    p.rowFor("Europe/London")->findChild<QToolButton*>(QStringLiteral("removeButton"))->click();
    settle();
    EXPECT_EQ(store->menuBarZoneID(), "Asia/Tokyo");
    EXPECT_EQ(p.rowFor("Europe/London"), nullptr);
    ASSERT_EQ(p.zoneRows().size(), 1u);

    p.rowFor("Asia/Tokyo")->removeCity();
    settle();
    EXPECT_TRUE(p.zoneRows().empty());
    EXPECT_EQ(store->menuBarZoneID(), "America/Los_Angeles");
}

TEST_F(ClockPanelTest, StoreSignalsCoalesceIntoOneRefresh) {
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"}, "Asia/Tokyo");
    QSignalSpy refreshed(&p, &ClockPanel::refreshed);
    store->removeZone("Asia/Tokyo");  // three signals
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_TRUE(p.refreshPending());
    settle();
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(p.zoneRows().size(), 1u);
}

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
    EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "time"), QStringLiteral("2:30 AM"));
    EXPECT_EQ(textOf(p.localRow(), "time"), QStringLiteral("9:30 AM"));
    EXPECT_EQ(p.rowFor("Asia/Tokyo")->findChild<QLabel*>(QStringLiteral("time"))->palette().color(QPalette::WindowText),
              style::accent(pal));

    slider->setValue(96 * 100 + 50);  // beyond the end: clamped
    slider->setValue(100 * 100);
    settle();
    EXPECT_EQ(p.planner().steps(), 96);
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
    EXPECT_TRUE(back->isEnabled());

    slider->setFocus();
    slider->setValue(0);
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
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(store->zoneIDs().back(), "Asia/Kolkata");
    EXPECT_TRUE(field->text().isEmpty());

    QTest::keyClicks(field, QStringLiteral("zzzz"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("zzzz"));
    EXPECT_EQ(store->zoneIDs().size(), 3u);
}

TEST_F(ClockPanelTest, CopyButtonConfirmsForOneAndAHalfSeconds) {
    auto& p = makePanel({"Europe/London", "Asia/Tokyo"}, "Asia/Tokyo");
    auto* copy = p.findChild<QToolButton*>(QStringLiteral("copyButton"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy these times to paste into a message"));
    copy->click();
    settle();
    EXPECT_EQ(clipboard.calls, (Strings{"clear", "set"}));
    EXPECT_EQ(clipboard.text,
              "Wed, Jan 17 at 2:00 AM Tokyo time / Tue, Jan 16 at 5:00 PM London time / "
              "Tue, Jan 16 at 9:00 AM PST (Los Angeles)");
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));

    delay.advance(std::chrono::milliseconds(1000));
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
    copy->click();
    EXPECT_EQ(clipboard.text,
              "Wed, Jan 17 at 3:00 AM Tokyo time / Tue, Jan 16 at 6:00 PM London time / "
              "Tue, Jan 16 at 10:00 AM PST (Los Angeles)");
}

TEST_F(ClockPanelTest, LoginCheckBox) {
    struct Case {
        const char* name;
        bool enabled, failRegister, failUnregister, wantChecked;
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
        EXPECT_EQ(p.launchAtLogin(), c.wantChecked);
        EXPECT_EQ(login.calls, c.wantCalls);
    }
}

TEST_F(ClockPanelTest, SystemZoneChangesWhileOpenAndWhileShifted) {
    auto& p = makePanel({"Asia/Tokyo"});
    p.show();
    zones.currentID = "Asia/Kolkata";
    zoneChanges.fire();
    settle();
    EXPECT_EQ(textOf(p.localRow(), "headline"), QStringLiteral("You \u00B7 Kolkata"));
    EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "caption1"), QStringLiteral("GMT+9 \u00B7 3h 30m ahead"));

    p.setSteps(2);
    const Instant planned = p.planner().plannedDate();
    zones.currentID = "Europe/London";
    clock.advance(20);
    zoneChanges.fire();
    settle();
    EXPECT_EQ(p.planner().steps(), 2);
    EXPECT_EQ(p.planner().plannedDate(), planned);  // the plan stays where it was
    EXPECT_EQ(textOf(p.localRow(), "headline"), QStringLiteral("You \u00B7 London"));
    EXPECT_EQ(textOf(p.localRow(), "time"), QStringLiteral("6:00 PM"));
    EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "caption1"), QStringLiteral("GMT+9 \u00B7 9 hrs ahead"));
}

TEST_F(ClockPanelTest, ASuspendOfAnHour) {
    auto& p = makePanel({"Asia/Tokyo"});
    auto* copy = p.findChild<QToolButton*>(QStringLiteral("copyButton"));
    copy->click();
    settle();
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    // The machine sleeps for an hour: the wait's clock counts it, the next tick moves now.
    clock.advance(3600);
    delay.advance(std::chrono::hours(1));
    ticker.fire();
    settle();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_EQ(store->now(), clock.now());
    EXPECT_EQ(textOf(p.localRow(), "time"), QStringLiteral("10:00 AM"));
}

TEST_F(ClockPanelTest, QuitButtonAndShortcut) {
    auto& p = makePanel({});
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    p.findChild<QPushButton*>(QStringLiteral("quitButton"))->click();
    EXPECT_EQ(quits, 1);
    QTest::keyClick(p.findChild<QLineEdit*>(QStringLiteral("addField")), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);
}

// Every visible child apart from its visible siblings and not squeezed below what it needs, and
// the panel exactly as tall as its layout asks.
void expectSoundLayout(ClockPanel& p, const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(p.height(), p.layout()->sizeHint().height());
    auto* host = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"))->widget();
    std::vector<QWidget*> containers = {&p, host};
    for (QWidget* w : p.findChildren<QWidget*>()) {
        if (qobject_cast<ClockRow*>(w) || w->objectName() == QStringLiteral("searchResult")) containers.push_back(w);
    }
    for (QWidget* parent : containers) {
        if (!parent->isVisible()) continue;
        std::vector<QWidget*> kids;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && w->isVisible()) kids.push_back(w);
        }
        for (std::size_t i = 0; i < kids.size(); ++i) {
            const std::string name = (parent->objectName() + u'/' + kids[i]->objectName()).toStdString();
            EXPECT_GE(kids[i]->height(), kids[i]->minimumSizeHint().height()) << name;
            if (qobject_cast<ClockRow*>(kids[i]) || kids[i]->objectName() == QStringLiteral("searchResult")) {
                EXPECT_EQ(kids[i]->height(), kids[i]->sizeHint().height()) << name;
            }
            for (std::size_t j = i + 1; j < kids.size(); ++j) {
                EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                    << name << " overlaps " << kids[j]->objectName().toStdString();
            }
        }
    }
}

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

TEST_F(ClockPanelTest, WhenItFitsNothingScrollsAndTheSizeIsAsBefore) {
    // The same panel with room to spare and with exactly its own height available.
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
}

TEST_F(ClockPanelTest, ThePopupOnASmallScreenKeepsEveryControlOnIt) {
    // The offscreen screen is 800 x 600; 24 zones and six results would need far more.
    auto& p = makePanel(manyZones(24));
    p.setSearch(QStringLiteral("zz"));
    PanelWindow window(&p, false);
    window.open(QPoint(400, 0));
    settle();
    QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    EXPECT_TRUE(available.contains(window.geometry()));
    EXPECT_TRUE(p.rowsScroll());
    for (const char* name : {"localRow", "rowsArea", "copyButton", "plannerSlider", "addField", "loginCheckBox",
                             "quitButton"}) {
        QWidget* w = child(name);
        EXPECT_TRUE(available.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))) << name;
    }
    window.hide();
    window.layout()->removeWidget(&p);
    p.setParent(nullptr);  // the fixture owns the panel
}

}  // namespace
}  // namespace kestrelwick
