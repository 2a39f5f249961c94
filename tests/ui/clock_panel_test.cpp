/*
 * Drives a real ClockPanel over a real ClockStore, with fakes for the clock, zones, settings,
 * clipboard, delays and login item, and checks what a user sees, hears and reaches by keyboard. A
 * test puts zones and labels into the settings, has makePanel build the store and then the panel
 * on it, acts through widgets, store or clock, and lets settle() run the event loop. That last
 * step matters because changes in the store reach the panel in one queued refresh. Tests of focus
 * show the panel and wait until its window is active.
 */
#include "ui/clock_panel.h"
#include "core/views/menu_bar_title.h"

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
#include <QStyle>
#include <QStyleOptionFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "support/fakes.h"
#include "core/time/date_format.h"
#include "ui/clock_row.h"
#include "ui/panel_window.h"
#include "ui/style.h"
#include "core/zones/zone_labels.h"

namespace kestrelwick {
namespace {

using Strings = std::vector<std::string>;
// At this instant London reads 5:00 PM on the same day and Tokyo 2:00 AM on Wednesday, so a row
// with "Tomorrow" is there without moving the clock.
constexpr double tuesday = 1705424400;  // 2024-01-16 17:00 UTC: 9:00 AM in Los Angeles

// What a pressed button may have changed.
struct ClockTestView {
    ClockStore& store;
    ClockPanel& panel;
    testing::FakeClipboard& clipboard;
    // The members above refer to the live objects, but this one is a copy, so a view has to be
    // made after the key press whose effect it is to show.
    int quits;
};

// The base class supplies the clock, zones, settings and ticker; the members here add the panel's
// own services. makePanel can be called several times in one test. store and panel then stand for
// the newest pair, and references taken from an earlier panel are no longer valid.
class ClockPanelTest : public ::testing::Test, protected testing::StoreFixture {
protected:
    // Runs before a store exists, so the first minute a store sees is already this one.
    ClockPanelTest() { clock.set(tuesday); }

    // The default menu-bar zone need not be among the ids. A test that looks at the star or the
    // copied text passes its own.
    ClockPanel& makePanel(Strings ids, std::string menuBar = "America/New_York") {
        // The settings go in first, so that the store finds them when it is built.
        settings.values["zoneIDs"] = std::move(ids);
        settings.values["menuBarZoneID"] = std::move(menuBar);
        store = std::make_unique<ClockStore>(environment());
        // The last service is what the panel calls to quit: here it counts the calls instead of
        // ending the test program.
        panel = std::make_unique<ClockPanel>(
            *store, PanelServices{text, clipboard, delay, login, [this] { ++quits; }});
        return *panel;
    }
    static ClockRow::Part partNamed(const char* name) {
        using Part = ClockRow::Part;
        const std::map<std::string, Part> parts = {{"headline", Part::Headline}, {"caption1", Part::Caption1},
                                                   {"caption2", Part::Caption2}, {"time", Part::Time},
                                                   {"day", Part::Day},           {"relation", Part::Relation}};
        // at() throws on a name that is not in the map, so a mistyped part ends the test instead
        // of reading some other part.
        return parts.at(name);
    }
    static QString textOf(ClockRow* row, const char* name) {
        // A part that is not shown gives the marker, while a part shown without text gives an
        // empty string. ClientNames relies on the difference for a stored empty name.
        return row->text(partNamed(name)).value_or(QStringLiteral("<hidden>"));
    }
    // Lets a queued refresh run. Checks placed before a settle() show what happens at once, those
    // after it the refreshed state.
    static void settle() { QCoreApplication::processEvents(); }
    // `count` zones of our own, "Test/Place_001" on, and six more that "zz" finds.
    Strings manyZones(int count) {
        Strings ids;
        for (int i = 1; i <= count; ++i) {
            // Padding to three digits keeps the names equally long and in the same order as text
            // and as numbers: 7 gives Test/Place_007.
            ids.push_back(QStringLiteral("Test/Place_%1").arg(i, 3, 10, QLatin1Char('0')).toStdString());
            // Offsets are whole hours from -12 to +11 and repeat after 24 zones: 1 gives -11
            // hours, 12 gives 0, 24 gives -12 and 25 gives -11 again.
            zones.add(ids.back(), (i % 24 - 12) * 3600, "TST");
        }
        // These are known to the zone list but left out of the returned identifiers, so they turn
        // up in a search and not as rows. manyZones(0) adds just these six.
        for (int i = 1; i <= 6; ++i) zones.add("Zz/Result_" + std::to_string(i), 0, "ZZ");
        return ids;
    }
    // Looks the widget up anew on each call, so it follows the panel makePanel built last. A name
    // that is not there gives null.
    QWidget* child(const char* name) const { return panel->findChild<QWidget*>(QString::fromLatin1(name)); }
    QLineEdit* field() const { return panel->findChild<QLineEdit*>(QStringLiteral("addField")); }
    static std::string str(const QString& text) { return text.toStdString(); }
    // Types as the user would: the row keeps its draft from the field's edits.
    static void draftFor(ClockRow* row, const QString& text) {
        // With everything selected the typed text replaces the stored name instead of joining it.
        row->editor()->selectAll();
        QTest::keyClicks(row->editor(), text);
    }

    // The order of declaration matters: members are destroyed from the last to the first, so the
    // panel goes before the store it refers to, and both go before the services above them.
    QtTextService text;
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;
    int quits = 0;
    std::unique_ptr<ClockStore> store;
    std::unique_ptr<ClockPanel> panel;
};

// The panel is not shown here, yet it refreshes and resizes. It is hiding a panel once shown that
// stops the refreshes, as OffTheScreenNothingRefreshesAndShowingBringsItUpToDate checks.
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
    // Together with Tokyo this makes four rows, which need more height than the hint did, while
    // the width must not follow the contents.
    for (const char* id : {"Europe/London", "Asia/Kolkata", "America/New_York"}) store->addZone(id);
    settle();
    EXPECT_GT(p.height(), emptyHeight);
    EXPECT_EQ(p.width(), 340);
}

TEST_F(ClockPanelTest, UnknownIdentifiersLeaveNoRow) {
    auto& p = makePanel({"Gone/Zone", "Asia/Tokyo", "Asia/Tokyo"});
    // Of the three entries the unknown one is dropped and the repeated one counted once, which
    // leaves a single row and so no hint.
    ASSERT_EQ(p.zoneRows().size(), 1u);
    EXPECT_EQ(p.rowFor("Gone/Zone"), nullptr);
    EXPECT_TRUE(p.findChild<QLabel*>(QStringLiteral("emptyText"))->isHidden());
}

// Los Angeles is at UTC-8 and Tokyo at UTC+9, so at 17:00 UTC the rows read 9:00 AM and 2:00 AM of
// the next day, 17 hours apart.
TEST_F(ClockPanelTest, LocalRowAndAddedRow) {
    auto& p = makePanel({"America/Los_Angeles", "Asia/Tokyo"});
    ClockRow* local = p.localRow();
    EXPECT_EQ(textOf(local, "headline"), QStringLiteral("You \u00B7 Los Angeles"));
    EXPECT_EQ(textOf(local, "caption1"), QStringLiteral("PST \u00B7 Working hours"));
    EXPECT_EQ(textOf(local, "caption2"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf(local, "time"), QStringLiteral("9:00 AM"));
    EXPECT_EQ(textOf(local, "day"), QStringLiteral("Tue, Jan 16"));
    EXPECT_EQ(textOf(local, "relation"), QStringLiteral("<hidden>"));
    // The own row cannot be starred, renamed or removed: it has no buttons, and buildContextMenu
    // gives null for it.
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
    // The status is told twice, in words by the second caption and by the coloured mark, whose
    // tooltip is asked for by position.
    EXPECT_EQ(tokyo->toolTipAt(tokyo->statusRect().center()), QStringLiteral("Off hours"));
    EXPECT_EQ(tokyo->statusColour(), style::statusColor(WorkStatus::OffHours));
    const std::pair<const char*, const char*> buttons[] = {{"starButton", "Show this city in the menu bar"},
                                                           {"pencilButton", "Set a client name"},
                                                           {"removeButton", "Remove"}};
    for (const auto& [name, tip] : buttons) {
        auto* button = tokyo->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip().toStdString(), tip);  // short; the accessible names name the city
    }
}

TEST_F(ClockPanelTest, ALongClientNameIsCutShortBesideTheTime) {
    const std::string name = "Consolidated Interplanetary Logistics and Freight Forwarding Ltd";
    settings.values["zoneLabels"] = StringMap{{"Asia/Tokyo", name}};
    auto& p = makePanel({"Asia/Tokyo"});
    p.show();
    settle();
    EXPECT_EQ(p.width(), 340);
    ClockRow* row = p.rowFor("Asia/Tokyo");
    using Part = ClockRow::Part;
    EXPECT_EQ(row->text(Part::Headline), QString::fromStdString(name));
    const QString painted = row->paintedText(Part::Headline);
    // Cut text ends in one ellipsis character, so dropping that character has to leave a true
    // beginning of the name.
    EXPECT_TRUE(painted.endsWith(QChar(0x2026))) << painted.toStdString();
    EXPECT_TRUE(QString::fromStdString(name).startsWith(painted.chopped(1)));
    const QRect headline = row->partRect(Part::Headline);
    // The headline yields to what stands on the right: it has to end before the time and before
    // the first button.
    EXPECT_LT(headline.right(), row->partRect(Part::Time).left());
    EXPECT_LT(headline.right(), row->findChild<QToolButton*>(QStringLiteral("starButton"))->geometry().left());
    EXPECT_EQ(row->toolTipAt(headline.center()), QString::fromStdString(name));  // the whole name
    EXPECT_EQ(row->toolTipAt(row->partRect(Part::Time).center()), QString());
    EXPECT_EQ(row->paintedText(Part::Time), row->text(Part::Time));  // the time is never cut
}

TEST_F(ClockPanelTest, ClientNames) {
    // Three kinds of label: an ordinary one, one for the user's own zone, which the local row does
    // not use, and an empty one.
    settings.values["zoneLabels"] = StringMap{{"Asia/Tokyo", "Acme"}, {"America/Los_Angeles", "Mine"},
                                              {"Europe/London", ""}};
    auto& p = makePanel({"Asia/Tokyo", "Europe/London", "Asia/Kolkata"});
    EXPECT_EQ(textOf(p.localRow(), "headline"), QStringLiteral("You \u00B7 Los Angeles"));

    auto menuTexts = [](ClockRow* row) {
        QStringList texts;
        auto menu = row->buildContextMenu();
        // A dash stands for a separator, so the place of the dividing line in the menu is compared
        // too.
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
    // The empty name is shown as it is, without falling back to the city, and the menu offers to
    // rename it.
    EXPECT_EQ(textOf(london, "headline"), QString());
    EXPECT_EQ(menuTexts(london).first(), QStringLiteral("Rename Client\u2026"));
    ClockRow* kolkata = p.rowFor("Asia/Kolkata");
    EXPECT_EQ(menuTexts(kolkata), (QStringList{QStringLiteral("Add Client Name\u2026"), QStringLiteral("Show in Menu Bar"),
                                               QStringLiteral("-"), QStringLiteral("Remove City")}));

    // "Remove Client Name" removes it without opening the editor.
    auto menu = tokyo->buildContextMenu();
    // Position 1 is "Remove Client Name" in the menu compared above. A row without a stored name
    // has no such entry, as Kolkata's menu shows, so the position holds for named rows.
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
    // Keyboard focus belongs to the active window, and the editor stores its draft when the focus
    // moves on, so the test cannot go on before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    ClockRow* london = p.rowFor("Europe/London");

    tokyo->findChild<QToolButton*>(QStringLiteral("pencilButton"))->click();
    ASSERT_TRUE(tokyo->isEditing());
    // The spaces around the name are trimmed when it is stored.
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
    // The editor opens with its text selected, so End is needed to put the cursor behind it;
    // otherwise the typing would replace "Acme" instead of making "Acme Two".
    QTest::keyClick(tokyo->editor(), Qt::Key_End);
    QTest::keyClicks(tokyo->editor(), QStringLiteral(" Two"));
    // Forgets the earlier writes, so the list shows just those caused by moving from one editor to
    // the other.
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
    // Two minutes pass and the store ticks, which refreshes the rows. The same row object has to
    // be kept, since a new one would come without the open editor and its draft.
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
    // Differing cache keys tell the filled star from the empty one without comparing pixels.
    const qint64 filled = star("Asia/Tokyo")->icon().cacheKey();
    EXPECT_NE(filled, star("Europe/London")->icon().cacheKey());

    star("Europe/London")->click();
    settle();
    EXPECT_EQ(store->menuBarZoneID(), "Europe/London");
    EXPECT_EQ(menuBarTitle(*store), "London  Tue 5:00 PM");

    // London holds the menu bar when it is removed, so the place passes to Tokyo, which is still
    // listed. Once the list is empty it falls to the user's own zone, Los Angeles.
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
    // Tokyo is also the menu-bar zone, so removing it changes more than the list. The panel marks
    // a refresh as pending and does it when the event loop runs: the count is 0 before settle()
    // and 1 after it.
    store->removeZone("Asia/Tokyo");  // three signals
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_TRUE(p.refreshPending());
    settle();
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(p.zoneRows().size(), 1u);
}

// The planner counts half hours, from -24 (12 hours back) to 96 (48 hours ahead). The slider has
// 100 positions to a step, so its value 9600 is step 96.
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
    EXPECT_EQ(p.rowFor("Asia/Tokyo")->colour(ClockRow::Part::Time),
              style::accent(pal));

    slider->setValue(96 * 100 + 50);  // beyond the end: clamped
    slider->setValue(100 * 100);
    settle();
    EXPECT_EQ(p.planner().steps(), 96);
    // At the end of the range another step changes nothing: 96 half hours still read as 48h.
    forward->click();
    settle();
    EXPECT_EQ(caption->text(), QStringLiteral("In 48h"));
    EXPECT_EQ(slider->value(), 9600);

    slider->setValue(-2450);  // -24.5 rounds to -25, clamped to -24
    settle();
    EXPECT_EQ(p.planner().steps(), -24);
    // The lower end holds in the same way, and the button stays enabled there although it can go
    // no further.
    back->click();
    settle();
    EXPECT_EQ(caption->text(), QStringLiteral("12h ago"));
    EXPECT_TRUE(back->isEnabled());

    slider->setFocus();
    slider->setValue(0);
    // One key press moves a whole step, not one of the 100 fine positions within it.
    QTest::keyClick(slider, Qt::Key_Right);
    settle();
    EXPECT_EQ(p.planner().steps(), 1);

    now->click();
    settle();
    EXPECT_EQ(p.planner().steps(), 0);
    EXPECT_TRUE(now->isHidden());

    // Closing the panel returns to now.
    p.show();
    // The plan is set and the panel hidden before the event loop runs, and the return to now still
    // has to hold afterwards.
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
    // Ten steps are five hours, so a result that followed the planner would read 10:00 PM here.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("London"), QStringLiteral("Europe \u00B7 5:00 PM")}));
    result->click();
    settle();
    EXPECT_EQ(store->zoneIDs(), (Strings{"Asia/Tokyo", "Europe/London"}));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(p.shownResults().empty());

    QTest::keyClicks(field, QStringLiteral("kolkata"));
    // Return takes the first match without a click, and the field is emptied as it is after a
    // click.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(store->zoneIDs().back(), "Asia/Kolkata");
    EXPECT_TRUE(field->text().isEmpty());

    QTest::keyClicks(field, QStringLiteral("zzzz"));
    // With nothing found Return adds nothing and leaves the typed text in place.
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
    // The fake records the order of calls: the old contents are cleared before the new text is
    // set.
    EXPECT_EQ(clipboard.calls, (Strings{"clear", "set"}));
    // Tokyo, the menu-bar zone, comes first although the list has London first. The user's own
    // zone closes the line and is written with its abbreviation.
    EXPECT_EQ(clipboard.text,
              "Wed, Jan 17 at 2:00 AM Tokyo time / Tue, Jan 16 at 5:00 PM London time / "
              "Tue, Jan 16 at 9:00 AM PST (Los Angeles)");
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));

    delay.advance(std::chrono::milliseconds(1000));
    // The first copy's wait ends at 1500 ms and takes the confirmation down, even though a second
    // copy came at 1000 ms. The second wait ends at 2500 ms and finds the label already back.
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
    // Two steps are one hour, so each time is an hour later than above. The click copies at once,
    // so no settle() is needed before reading the clipboard.
    EXPECT_EQ(clipboard.text,
              "Wed, Jan 17 at 3:00 AM Tokyo time / Tue, Jan 16 at 6:00 PM London time / "
              "Tue, Jan 16 at 10:00 AM PST (Los Angeles)");
}

TEST_F(ClockPanelTest, LoginCheckBox) {
    struct Case {
        const char* name;
        // enabled is the state before the click and wantChecked the state shown after it. The two
        // flags between them make the fake refuse a call.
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
        // A fresh fake for each case, set up before makePanel because the panel reads the status
        // while it is being built.
        login = testing::FakeLoginItem{};
        login.enabled = c.enabled;
        login.failRegister = c.failRegister;
        login.failUnregister = c.failUnregister;
        auto& p = makePanel({});
        auto* box = p.findChild<QCheckBox*>(QStringLiteral("loginCheckBox"));
        EXPECT_EQ(box->isChecked(), c.enabled);
        EXPECT_EQ(login.calls, Strings{"status"});  // read once; opening changes nothing
        // The read on opening is dropped, so wantCalls lists just what the click causes.
        login.calls.clear();
        box->click();
        settle();
        EXPECT_EQ(box->isChecked(), c.wantChecked);
        EXPECT_EQ(p.launchAtLogin(), c.wantChecked);
        // A refused call is followed by a status read, and the box shows the answer: it goes back
        // to unchecked when registering was refused and back to checked when unregistering was.
        EXPECT_EQ(login.calls, c.wantCalls);
    }
}

TEST_F(ClockPanelTest, SystemZoneChangesWhileOpenAndWhileShifted) {
    auto& p = makePanel({"Asia/Tokyo"});
    p.show();
    // Kolkata is at UTC+5:30 and Tokyo at UTC+9, which gives the 3h 30m below.
    zones.currentID = "Asia/Kolkata";
    zoneChanges.fire();
    settle();
    EXPECT_EQ(textOf(p.localRow(), "headline"), QStringLiteral("You \u00B7 Kolkata"));
    EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "caption1"), QStringLiteral("GMT+9 \u00B7 3h 30m ahead"));

    p.setSteps(2);
    // Taken before the change and compared after it: neither the new zone nor the 20 seconds may
    // move the planned instant. One hour past 17:00 UTC then reads 6:00 PM in London.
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
    // The wall clock and the clock behind the confirmation both move on by the hour before a
    // single tick arrives. The label has to be back and the row has to jump from 9:00 to 10:00 AM,
    // without ticks for the minutes between.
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
    // The key goes to the add field, so the shortcut has to work from a text field as well as from
    // the rest of the panel.
    QTest::keyClick(p.findChild<QLineEdit*>(QStringLiteral("addField")), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);
}

// Every visible child apart from its visible siblings and not squeezed below what it needs, and
// the panel exactly as tall as its layout asks.
void expectSoundLayout(ClockPanel& p, const std::string& when) {
    SCOPED_TRACE(when);
    // The height is compared even for a panel that is not shown. The checks further down skip what
    // is not visible, so a caller has to show the panel first to get them.
    EXPECT_EQ(p.height(), p.layout()->sizeHint().height());
    auto* host = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"))->widget();
    // Overlap is looked for among the direct children of one parent. The parents to visit are the
    // panel, the widget that holds the rows, and each row and search result.
    std::vector<QWidget*> containers = {&p, host};
    for (QWidget* w : p.findChildren<QWidget*>()) {
        if (qobject_cast<ClockRow*>(w) || w->objectName() == QStringLiteral("searchResult")) containers.push_back(w);
    }
    for (QWidget* parent : containers) {
        if (!parent->isVisible()) continue;
        std::vector<QWidget*> kids;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Child windows float above the panel and have no place in its layout, so they are
            // passed over.
            if (w && !w->isWindow() && w->isVisible()) kids.push_back(w);
        }
        for (std::size_t i = 0; i < kids.size(); ++i) {
            const std::string name = (parent->objectName() + u'/' + kids[i]->objectName()).toStdString();
            // A widget that asks for no minimum gives -1 here, which its height always meets.
            EXPECT_GE(kids[i]->height(), kids[i]->minimumSizeHint().height()) << name;
            // Rows and results have to get exactly the height they ask for: less would squeeze
            // their texts and more would leave a gap in the list.
            if (qobject_cast<ClockRow*>(kids[i]) || kids[i]->objectName() == QStringLiteral("searchResult")) {
                EXPECT_EQ(kids[i]->height(), kids[i]->sizeHint().height()) << name;
            }
            // Each pair is compared once. Rectangles that merely adjoin do not intersect, so
            // neighbours may touch.
            for (std::size_t j = i + 1; j < kids.size(); ++j) {
                EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                    << name << " overlaps " << kids[j]->objectName().toStdString();
            }
        }
    }
}

TEST_F(ClockPanelTest, EveryContentChangeKeepsRowsApartAndTheHeightRight) {
    // No numbered zones, just the six that the search for "zz" finds further down.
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
    // clear() does not emit textEdited, so the empty search is set as well and the results go
    // whichever signal the panel listens to.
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
    // The counts run from a single row to a list far longer than 480 pixels can hold, so both
    // outcomes of the scrolling check below come up.
    for (int count : {1, 8, 24, 200}) {
        for (bool searching : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (searching ? " zones, six results" : " zones"));
            // The argument is evaluated first, so the zones are known before makePanel builds the
            // store that lists them.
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
                // geometry() is relative to a widget's own parent, which need not be the panel, so
                // the position is mapped to the panel.
                const QRect at(w->mapTo(&p, QPoint(0, 0)), w->size());
                EXPECT_TRUE(inside.contains(at)) << name;
            }
            for (auto* result : p.findChildren<QAbstractButton*>(QStringLiteral("searchResult")))
                EXPECT_TRUE(inside.contains(QRect(result->mapTo(&p, QPoint(0, 0)), result->size())));

            // Only the rows scroll, and only when they must; then the last row can be reached.
            auto* area = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"));
            const int rowsHeight = area->widget()->sizeHint().height();
            // The height the panel would ask for with all rows showing: its present wish, with the
            // area's height swapped for that of all the rows. If it asks for 480 with an area of
            // 150 over 1200 pixels of rows, the sum is 480 - 150 + 1200 = 1530, and the rows have
            // to scroll.
            const bool fits = p.layout()->sizeHint().height() - area->height() + rowsHeight <= available;
            EXPECT_EQ(p.rowsScroll(), !fits);
            EXPECT_EQ(area->verticalScrollBar()->isVisible(), !fits);
            if (fits) {
                EXPECT_EQ(area->height(), rowsHeight);
            }
            ClockRow* last = p.zoneRows().back();
            // Scrolls no further than needed to show the last row, whose rectangle is then read
            // relative to the viewport.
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
    // The area is exactly as high as its rows together, with no spacing between them.
    EXPECT_EQ(area->height(), rowsTotal);
    // The limit is inclusive: at its natural height the panel does not scroll. One pixel less
    // turns scrolling on, and the panel then takes the whole of that smaller height.
    p.setAvailableHeight(natural);
    settle();
    EXPECT_EQ(p.height(), natural);
    EXPECT_FALSE(p.rowsScroll());
    p.setAvailableHeight(natural - 1);
    settle();
    EXPECT_EQ(p.height(), natural - 1);
    EXPECT_TRUE(p.rowsScroll());
}

TEST_F(ClockPanelTest, OffTheScreenNothingRefreshesAndShowingBringsItUpToDate) {
    for (bool inItsWindow : {false, true}) {
        SCOPED_TRACE(inItsWindow ? "in its popup" : "on its own");
        // Both rounds start from the same minute and without labels, because the first one moves
        // the clock and stores "Acme".
        clock.set(tuesday);
        settings.values.erase("zoneLabels");
        auto& p = makePanel({"Asia/Tokyo"});
        std::unique_ptr<PanelWindow> window;
        if (inItsWindow) window = std::make_unique<PanelWindow>(&p, false);
        // When there is a window, showing and hiding go through it, so the panel learns of them as
        // a child widget and not from a call of its own.
        auto open = [&] { window ? window->open(QPoint(400, 0)) : p.show(); };
        auto close = [&] { window ? window->hide() : p.hide(); };
        open();
        settle();
        // The plan stands an hour ahead when the panel closes, so the caption after reopening
        // shows whether it was dropped.
        p.setSteps(2);
        settle();
        close();
        settle();

        // A minute passes, a zone is added and one renamed while it is away: nothing is evaluated.
        QSignalSpy refreshed(&p, &ClockPanel::refreshed);
        clock.advance(60);
        ticker.fire();
        store->addZone("Europe/London");
        store->setLabel("Acme", "Asia/Tokyo");
        settle();
        EXPECT_EQ(refreshed.count(), 0);
        // No refresh is queued either: the changes are picked up by showing the panel, not by
        // signals that have piled up.
        EXPECT_FALSE(p.refreshPending());
        EXPECT_EQ(p.rowFor("Europe/London"), nullptr);
        EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "headline"), QStringLiteral("Tokyo"));

        // Shown again, it is up to date before it paints, planner back at now included.
        open();
        // Read before settle(), so the refresh has to run within the showing itself. The same
        // count after settle() shows that no other one was queued.
        EXPECT_EQ(refreshed.count(), 1);
        ASSERT_NE(p.rowFor("Europe/London"), nullptr);
        EXPECT_EQ(p.zoneRows().size(), 2u);
        EXPECT_EQ(textOf(p.rowFor("Asia/Tokyo"), "headline"), QStringLiteral("Acme"));
        EXPECT_EQ(textOf(p.localRow(), "time"), QStringLiteral("9:01 AM"));
        EXPECT_EQ(textOf(p.rowFor("Europe/London"), "time"), QStringLiteral("5:01 PM"));
        EXPECT_EQ(p.findChild<QLabel*>(QStringLiteral("plannerCaption"))->text(),
                  QStringLiteral("Now \u00B7 drag to plan a time"));
        settle();
        EXPECT_EQ(refreshed.count(), 1);  // once, not again on the next turn
        expectSoundLayout(p, "shown again");

        // And live again while it shows.
        store->addZone("Asia/Kolkata");
        settle();
        EXPECT_NE(p.rowFor("Asia/Kolkata"), nullptr);
        if (window) {
            window->hide();
            // The window is destroyed at the end of the round and would delete the panel as its
            // child, after which the fixture's pointer would delete it a second time.
            window->layout()->removeWidget(&p);
            p.setParent(nullptr);  // the fixture owns the panel
        }
    }
}

TEST_F(ClockPanelTest, ThePopupOnASmallScreenKeepsEveryControlOnIt) {
    // The offscreen screen is 800 x 600; 24 zones and six results would need far more.
    auto& p = makePanel(manyZones(24));
    // Set directly, since the panel is not on the screen yet and there is no field to type into.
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
        // A window that lies on the screen could still cut off its contents, so the controls are
        // checked in screen coordinates as well.
        EXPECT_TRUE(available.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))) << name;
    }
    window.hide();
    // Takes the panel out before the window, a local object here, is destroyed together with its
    // children.
    window.layout()->removeWidget(&p);
    p.setParent(nullptr);  // the fixture owns the panel
}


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
            // The buttons have the same names in both rows, so the city goes in front. A row that
            // is not Tokyo's is taken for London's, which holds while there are two zones. For the
            // zones added further down nameOf is not asked.
            if (row->isAncestorOf(w)) return cityName(row == p.rowFor("Asia/Tokyo") ? "Asia/Tokyo" : "Europe/London") +
                                             "/" + w->objectName().toStdString();
        }
        const auto results = p.findChildren<QAbstractButton*>(QStringLiteral("searchResult"));
        // Results are numbered from 1, counting back from the end of the buttons found: with six
        // shown the first lies six before the end, which gives 6 - 6 + 1 = 1.
        if (auto it = std::find(results.begin(), results.end(), w); it != results.end())
            return "result " + std::to_string(p.shownResults().size() - static_cast<std::size_t>(results.end() - it) + 1);
        return w->objectName().toStdString();
    };
    // Tab goes top to bottom: rows, planner, add field, results, footer.
    p.rowFor("Asia/Tokyo")->findChild<QToolButton*>(QStringLiteral("starButton"))->setFocus(Qt::TabFocusReason);
    Strings visited;
    // The stop is recorded before the key press, so the start counts as the first of the 20: 6 in
    // the rows, 5 in the planner, the field, 6 results and 2 in the footer.
    for (int i = 0; i < 20; ++i) {
        visited.push_back(nameOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The own row has no buttons, and "Now" is hidden while nothing is planned, so neither appears
    // in the list.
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
    // There is no settle() before this check: the focus has to be back as soon as the key has been
    // handled.
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "Tokyo/pencilButton");
    EXPECT_EQ(store->labels().at("Asia/Tokyo"), "Keyboard Co");
}

TEST_F(ClockPanelTest, ReturnAndEnterPressEveryFocusedButton) {
    struct Case {
        const char* button;  // in the London row, else in the panel
        bool shifted;        // the planner moved first, so "Now" shows
        // Asked after the key press. It looks at what the button changed in the store, the panel
        // or the fakes, so a button that merely looks pressed does not pass.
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
    // Enter on the keypad is a key of its own and comes with KeypadModifier, so handling Return
    // alone would miss it.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                              {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& [key, modifiers] : keys) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.button) + (key == Qt::Key_Enter ? " (keypad Enter)" : " (Return)"));
            // The fakes are shared by all 18 runs, nine buttons with two keys, so what one run
            // left behind is cleared before the next panel is built.
            quits = 0;
            clipboard.text.clear();
            login.enabled = false;
            // Tokyo holds the menu bar at first, so pressing London's star makes a change that can
            // be seen in the store.
            auto& p = makePanel({"Asia/Tokyo", "Europe/London"}, "Asia/Tokyo");
            if (c.shifted) p.setSteps(2);
            p.show();
            QApplication::setActiveWindow(&p);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
            settle();
            // The London row is searched first and the panel after it. A search from the panel
            // alone could find Tokyo's button of the same name.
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
    // The walk starts at "Now", past the row's buttons, and its seventh stop is the add field.
    for (int i = 0; i < 7; ++i) {
        visited.push_back(str(QApplication::focusWidget()->objectName()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (Strings{"nowButton", "copyButton", "stepBack", "plannerSlider", "stepForward", "suitableTime",
                                "addField"}));

    // A screen reader walks the same order: the results under the field, before the footer.
    Strings tree;
    // Walks the accessibility tree depth first, in the order of the children. It is a
    // std::function because the lambda has to call itself.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* kid = node->child(i);
            const QString name = kid->object() ? kid->object()->objectName() : QString();
            if (name == QStringLiteral("searchResult")) {
                // Neighbouring results fold into one entry. If another control stood between two
                // of them, "results" would appear twice and the comparison would fail.
                if (tree.empty() || tree.back() != "results") tree.push_back("results");
            } else if (!name.isEmpty() && kid->state().focusable) {
                tree.push_back(str(name));
            }
            // Goes down into unnamed nodes and those that take no focus as well, since controls
            // can lie beneath plain containers.
            walk(kid);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&p));
    EXPECT_EQ(tree, (Strings{"starButton", "pencilButton", "removeButton", "nowButton", "copyButton", "stepBack",
                             "plannerSlider", "stepForward", "suitableTime", "addField", "results", "loginCheckBox",
                             "quitButton"}));
}

TEST_F(ClockPanelTest, AZoneAddedWhileTheRowsScrollIsScrolledIntoView) {
    auto& p = makePanel(manyZones(30));
    p.setAvailableHeight(480);
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    settle();
    ASSERT_TRUE(p.rowsScroll());
    auto* area = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"));
    auto inView = [&](ClockRow* row) {
        const QRect shown(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
        return area->viewport()->rect().contains(shown);
    };
    // Return in the field, then Return on the second result.
    for (bool fromResult : {false, true}) {
        SCOPED_TRACE(fromResult ? "a result" : "the field");
        // Each round starts at the top, because the zone added in the round before left the list
        // scrolled down.
        area->verticalScrollBar()->setValue(0);
        field()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field(), QStringLiteral("zz"));
        settle();
        if (fromResult) {
            // Two Downs lead from the field to the first result and on to the second.
            QTest::keyClick(field(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        // New zones join the list at its end, so the last identifier is the one just added.
        ClockRow* added = p.rowFor(store->zoneIDs().back());
        ASSERT_NE(added, nullptr);
        EXPECT_TRUE(inView(added));
        settle();
        EXPECT_TRUE(inView(added));  // and stays there once the scroll area has caught up
        // With the first row out of view the list must really have scrolled. Without this check a
        // list short enough to show all its rows would pass as well.
        EXPECT_FALSE(inView(p.zoneRows().front()));
    }
}

TEST_F(ClockPanelTest, TheWindowIsNamedForWhatItHolds) {
    auto& p = makePanel({"Asia/Tokyo"});
    PanelWindow window(&p, false);
    // The title follows the tray and changes with the time, while the accessible name checked
    // below has to stay the same whatever the title says.
    window.setWindowTitle(QStringLiteral("JST  Mon 3:59 PM"));  // the tray's label
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(str(iface->text(QAccessible::Name)), "Kestrelwick clocks");
    EXPECT_EQ(iface->role(), QAccessible::Window);
    window.layout()->removeWidget(&p);
    p.setParent(nullptr);  // the fixture owns the panel
}

TEST_F(ClockPanelTest, LargerFontsWidenThePanelAndCutNoCaption) {
    // Long captions of the panel's own words: offsets with minutes, "Same time as you", a day
    // relation (a zone 16 hours ahead is in tomorrow).
    zones.add("Test/Same", -8 * 3600, "GMT");
    zones.add("Test/Half", 2 * 3600 + 1800, "AEDT");
    zones.add("Test/Behind", -18 * 3600 - 1800, "AKDT");
    zones.add("Test/Tomorrow", 8 * 3600, "AWST");
    const QFont original = QApplication::font();
    // Called on the spot to measure an empty panel in the untouched font, before the loop changes
    // the font for the whole application.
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
        // Built after the font is set, so its widths are worked out for this size from the start.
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
                // A part the row does not show has no text to compare. The headline is not in the
                // list above, as a long client name may be cut.
                if (!row->text(part)) continue;
                EXPECT_EQ(row->paintedText(part), *row->text(part));
            }
        }
        EXPECT_EQ(p.rowFor("Test/Tomorrow")->text(Part::Relation), QStringLiteral("Tomorrow"));
        // The rows' texts are in the new font, not one made for an earlier panel.
        const int timeHeight = p.rowFor("Test/Same")->partRect(Part::Time).height();
        // Strictly greater, because a text measured once and kept from the panel before would
        // leave the height unchanged at the next size.
        EXPECT_GT(timeHeight, lastTimeHeight);
        lastTimeHeight = timeHeight;
        // The add field's hint whole in the room the field gives its text.
        QStyleOptionFrame frame;
        // Asks the style for the rectangle it leaves to the text within this field's frame, so the
        // check fits whichever style draws the field.
        frame.initFrom(field());
        frame.rect = field()->rect();
        frame.lineWidth = field()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, field());
        const QRect contents = field()->style()->subElementRect(QStyle::SE_LineEditContents, &frame, field());
        const int room = contents.width() - field()->textMargins().left() - field()->textMargins().right() - 4;
        EXPECT_LE(QFontMetrics(field()->font()).horizontalAdvance(field()->placeholderText()), room);
        // Labels and buttons at least as wide as they ask, shifted or not.
        for (std::int64_t steps : {0, 47}) {
            // 47 steps are 23h 30m, which gives a caption with hours and minutes and brings out
            // "Now". At 0 that button is hidden and is skipped below.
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
    // The font belongs to the application, so later tests would run with the largest one if it
    // were not put back.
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
        // textsPending is true while a row's texts are still to be made, so the flag is turned
        // round here.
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
            // Overlapping the viewport by a single pixel counts as being in view.
            if (y + rows[i]->height() > top && y < top + area->viewport()->height()) {
                EXPECT_TRUE(f[i]) << "row " << i << " in view";
                EXPECT_TRUE(rows[i]->isVisible()) << "row " << i << " in view";
            }
            const bool end = i == 0 || i + 1 == rows.size();  // kept for Tab from either side
            // Far means more than 4 * 480 = 1920 pixels away. With the list at the top a row at y
            // 2000 has to be hidden, while one at y 1000, below the viewport but not far, is not
            // judged either way.
            if (!end && (y > top + 4 * available || y + rows[i]->height() < top - 4 * available)) {
                EXPECT_TRUE(rows[i]->isHidden()) << "row " << i << " far from view";
                // Off after scrolling, when rows that were in view before may still have their
                // buttons and texts. They have to be hidden all the same.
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
    // Keeping the last row for Tab does not mean that its texts are made.
    ASSERT_TRUE(p.rowFor(last)->textsPending());

    // A minute later the rows far away stay as they were; the ones in view show the new minute.
    clock.advance(60);
    store->tick();
    settle();
    expectFilledAround("a minute later", true);
    // Rows 0 and 24 are zones 1 and 25, which leave the same remainder when divided by 24. Both
    // are 11 hours behind UTC and have to show the same new minute.
    EXPECT_EQ(textOf(p.zoneRows().front(), "time"), textOf(p.zoneRows()[24], "time"));  // same offset, in view

    // Scrolled to the end: the last rows are made before they are painted, with the new minute,
    // and their buttons say what the store holds now.
    const std::string farther = store->zoneIDs().at(190);
    // The star goes to a row that has no buttons yet, so the button made later has to take its
    // state from the store and not from a signal it saw.
    store->setMenuBarZoneID(farther);
    settle();
    // There is no settle() between the scroll and the checks: the scroll itself has to make the
    // buttons and texts of the rows it brings in.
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
    // The expected time is worked out from the store and the zone, so a text left over from an
    // earlier minute would fail.
    EXPECT_EQ(str(textOf(p.rowFor(last), "time")), formatDate(store->now(), "h:mm a", *zone));

    // A screen reader asking about a row out of view hears it as it is now.
    area->verticalScrollBar()->setValue(0);
    clock.advance(60);
    store->tick();
    settle();
    // The row has left the view and a minute has passed, so its texts wait to be made again.
    // Asking for its name still has to give the present time.
    ASSERT_TRUE(p.rowFor(last)->textsPending());
    const QString spoken = QAccessible::queryAccessibleInterface(p.rowFor(last))->text(QAccessible::Name);
    EXPECT_TRUE(spoken.contains(QString::fromStdString(formatDate(store->now(), "h:mm a", *zone)))) << str(spoken);
}

TEST_F(ClockPanelTest, TabWalksEveryRowOfALongListAndEachComesIntoView) {
    auto& p = makePanel(manyZones(120));
    p.setAvailableHeight(480);
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    settle();
    ASSERT_TRUE(p.rowsScroll());
    auto* area = p.findChild<QScrollArea*>(QStringLiteral("rowsArea"));
    // The pointers are used for the whole walk, so scrolling may show and hide the row objects but
    // must not replace them.
    const std::vector<ClockRow*> rows = p.zoneRows();
    auto inView = [&](QWidget* w) {
        const QRect shown(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        return area->viewport()->rect().contains(shown);
    };
    // Forward through every row's three buttons, into the planner.
    rows.front()->findChild<QWidget*>(QStringLiteral("starButton"))->setFocus(Qt::TabFocusReason);
    // 120 rows with three buttons make 360 presses of Tab. The assertion ends the walk at the
    // first wrong stop, because the stops after it would be off as well.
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
    // The panel's last control in the Tab order, from which Tab wraps round to the first row.
    child("quitButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(rows.front()->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(inView(rows.front()));
    // Scrolled far away with the wheel, a row keeps the focus, and an open editor stays open.
    rows[3]->findChild<QWidget*>(QStringLiteral("pencilButton"))->setFocus(Qt::TabFocusReason);
    // A row far from view is normally hidden, and hiding a widget takes the focus from it, so the
    // row that holds the focus has to be spared.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(rows[3]->isAncestorOf(QApplication::focusWidget()));
    area->verticalScrollBar()->setValue(0);
    rows[5]->beginEditing();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(rows[5]->isEditing());
    EXPECT_EQ(QApplication::focusWidget(), rows[5]->editor());
}

TEST_F(ClockPanelTest, AClickOnALabelOrEmptySpaceStoresTheDraft) {
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"});
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    struct Case {
        const char* where;
        QWidget* widget;
        QPoint at;
    };
    // The places are relative to the widget that is clicked. A row's time and date are found
    // through partRect, since they are parts of the row and not widgets that could be looked up by
    // name.
    const Case cases[] = {
        {"another row's time", p.rowFor("Europe/London"),
         p.rowFor("Europe/London")->partRect(ClockRow::Part::Time).topLeft() + QPoint(3, 3)},
        {"the planner's caption", child("plannerCaption"), QPoint(3, 3)},
        {"the panel's margin", &p, QPoint(3, p.height() / 2)},
        {"the row's own date", tokyo, tokyo->partRect(ClockRow::Part::Day).topLeft() + QPoint(3, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        tokyo->beginEditing();
        // Each draft is the case's own name, so a label left over from the case before cannot pass
        // for a newly stored one.
        draftFor(tokyo, QString::fromLatin1(c.where));
        // A plain label takes no focus when it is clicked, so it is the click itself that has to
        // end the editing.
        QTest::mouseClick(c.widget, Qt::LeftButton, {}, c.at);
        settle();
        EXPECT_FALSE(tokyo->isEditing());
        EXPECT_EQ(store->labels().at("Asia/Tokyo"), c.where);
    }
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
        // Thirty presses are the limit, so a button that cannot be reached fails the test instead
        // of looping for ever. The Tab order wraps round, which is how the row's buttons are
        // reached from the add field.
        for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return target->hasFocus();
    };
    field()->setFocus();
    for (QWidget* button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Taken before the button gets the focus, to have a picture to compare with.
        const QImage plain = button->grab().toImage();
        ASSERT_TRUE(tabTo(button));
        const QImage focused = button->grab().toImage();
        EXPECT_NE(plain, focused);
        // The ring is in the accent colour, which reads against the background.
        bool ring = false;
        const QColor accent = style::accent(p.palette());
        for (int x = 0; x < focused.width() && !ring; ++x) {
            // Looks along the middle line of pixels for one close to the accent, since smoothing
            // can shift the colour a little. The differences in red, green and blue are added up:
            // 12 + 10 + 7 = 29 counts as the ring, 20 + 20 + 10 = 50 does not.
            const QColor c = focused.pixelColor(x, focused.height() / 2);
            ring = std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                       std::abs(c.blue() - accent.blue()) < 40;
        }
        EXPECT_TRUE(ring);
    }
}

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
    // The group's name reads out the whole row: the client name if there is one, the city, time,
    // day, relation, abbreviation, offset and working hours. The buttons name the city even where
    // a client name is set.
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
        // The checked state tells which city is starred, so the button's name can stay the same in
        // both states.
        EXPECT_EQ(button("starButton")->state().checked, r.starred);
        EXPECT_EQ(str(button("pencilButton")->text(QAccessible::Name)), r.pencil);
        EXPECT_EQ(str(button("removeButton")->text(QAccessible::Name)), r.remove);
        EXPECT_FALSE(button("removeButton")->text(QAccessible::Description).isEmpty());
    }
    EXPECT_EQ(str(iface(p.localRow())->text(QAccessible::Name)),
              "You, Los Angeles, 9:00 AM, Tue, Jan 16, PST, working hours");
    // The pencil's name follows the client name as it is set and removed.
    auto* tokyoPencil = p.rowFor("Asia/Tokyo")->findChild<QToolButton*>(QStringLiteral("pencilButton"));
    // The name comes first and the zone second. Both are strings, so swapping them would still
    // compile.
    store->setLabel("Initech", "Asia/Tokyo");
    settle();
    EXPECT_EQ(str(iface(tokyoPencil)->text(QAccessible::Name)), "Change the client name for Tokyo");
    EXPECT_EQ(str(tokyoPencil->toolTip()), "Change the client name");
    // An empty label set through the store removes the name, unlike an empty one found in the
    // settings, which counts as present in ClientNames.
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
    // Minutes are steps times 30: 3 steps give 90, the ends -24 and 96 give -720 and 2880, and the
    // -60 set below comes back as step -2.
    EXPECT_EQ(value->currentValue().toDouble(), 90.0);
    EXPECT_EQ(value->minimumValue().toDouble(), -720.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 2880.0);
    EXPECT_EQ(value->minimumStepSize().toDouble(), 30.0);
    value->setCurrentValue(-60.0);  // set by assistive technology
    settle();
    EXPECT_EQ(p.planner().steps(), -2);
    EXPECT_EQ(str(slider->text(QAccessible::Value)), "1h ago");
}

TEST_F(ClockPanelTest, AccentTextReadsOnAnyBackground) {
    struct Case {
        const char* name;
        QColor window, highlight;
    };
    const Case cases[] = {
        {"qt6ct darker", QColor(0x22, 0x20, 0x20), QColor(0x12, 0x60, 0x8A)},
        {"Fusion light", QColor(0xEF, 0xEF, 0xEF), QColor(0x30, 0x8C, 0xC6)},
        {"yellow on white", Qt::white, QColor(0xFF, 0xEE, 0x00)},
        {"navy on black", Qt::black, QColor(0x00, 0x00, 0x80)},
        {"grey on grey", QColor(0x77, 0x77, 0x77), QColor(0x70, 0x70, 0xFF)},
        {"translucent", Qt::white, QColor(0x30, 0x8C, 0xC6, 0x40)},
        {"already dark enough", Qt::white, QColor(0x00, 0x40, 0x80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPalette pal;
        pal.setColor(QPalette::Window, c.window);
        pal.setColor(QPalette::Highlight, c.highlight);
        const QColor accent = style::accent(pal);
        // 4.5 is the contrast WCAG asks for between normal text and its background, so a highlight
        // colour that falls short cannot be used as it is.
        EXPECT_GE(style::contrastRatio(accent, c.window), 4.5);
        // A translucent highlight is left out here, since the ratio of its bare colour does not
        // tell how it looks on the window.
        if (c.highlight.alpha() == 255 && style::contrastRatio(c.highlight, c.window) >= 4.5) {
            EXPECT_EQ(accent, c.highlight);  // left alone when it reads already
        }
    }
    // The first case really needs a correction, as its own highlight reaches just 2.4 or so. White
    // on black gives (1 + 0.05) / (0 + 0.05) = 21, the top of the scale.
    EXPECT_NEAR(style::contrastRatio(QColor(0x12, 0x60, 0x8A), QColor(0x22, 0x20, 0x20)), 2.4, 0.1);
    EXPECT_NEAR(style::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
}

TEST_F(ClockPanelTest, DividersAreQuietLinesAndNowAndCopyKeepTheirSpacing) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    for (const QPalette& pal : std::vector<QPalette>{QApplication::style()->standardPalette(), dark}) {
        SCOPED_TRACE(pal.color(QPalette::Window).name().toStdString());
        auto& p = makePanel({"Asia/Tokyo"});
        p.setPalette(pal);
        // The lines are judged against the palette's Window colour, so the panel has to paint that
        // colour behind them.
        p.setAutoFillBackground(true);
        p.show();
        settle();
        const QImage image = p.grab().toImage();
        const auto dividers = p.findChildren<QWidget*>(QStringLiteral("divider"));
        ASSERT_FALSE(dividers.empty());
        for (QWidget* line : dividers) {
            // The middle of the line's top edge, mapped to the panel because the picture is of the
            // whole panel.
            const QPoint at = line->mapTo(&p, QPoint(line->width() / 2, 0));
            const QColor c = image.pixelColor(at);
            EXPECT_NE(c, QColor(Qt::black));
            // A ratio of 1 would be the background itself. The bounds keep the line just above
            // that and far below what text needs.
            const double contrast = style::contrastRatio(c, pal.color(QPalette::Window));
            EXPECT_GT(contrast, 1.05);  // seen
            EXPECT_LT(contrast, 2.0);   // but quiet
        }
        // A planned time brings out "Now", which then has to leave at least 4 pixels before Copy.
        p.setSteps(1);
        settle();
        QWidget* now = child("nowButton");
        QWidget* copy = child("copyButton");
        ASSERT_TRUE(now->isVisible());
        const int gap = copy->x() - (now->x() + now->width());
        EXPECT_GE(gap, 4);
    }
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
    // The height a wrapped text needs depends on its width, and with less than that the last line
    // would be cut off.
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));  // all of it shows
    expectSoundLayout(p, "with the notice");
    const int withNotice = p.height();

    settings.problem.clear();  // saving works again
    // The change in the store brings the refresh in which the notice goes away.
    store->addZone("Europe/London");
    settle();
    EXPECT_FALSE(notice->isVisible());
    expectSoundLayout(p, "without the notice");
    // London's row came as the notice went, so its height is taken off first. What is left is the
    // panel with one zone and no notice, which has to be lower than the one with the notice.
    EXPECT_GT(withNotice, p.height() - p.rowFor("Europe/London")->height());
}

TEST_F(ClockPanelTest, TextsFromTheUserShowAsWritten) {
    const std::string names[] = {"<h1>Big</h1><img src=\"/usr/share/pixmaps/debian-logo.png\">", "A &amp; B",
                                 "&lt;b&gt;x", "<b>two</b>  spaces", "Plain"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        settings.values["zoneLabels"] = StringMap{{"Asia/Tokyo", name}};
        auto& p = makePanel({"Asia/Tokyo"});
        p.show();  // laid out: the tooltip is the name's, where the name is painted
        settle();
        ClockRow* row = p.rowFor("Asia/Tokyo");
        EXPECT_EQ(str(textOf(row, "headline")), name);
        // The tooltip shows the name itself, read as Qt reads tooltips: as rich text when it
        // looks like some, else as it is.
        const QString tip = row->toolTipAt(row->partRect(ClockRow::Part::Headline).center());
        QTextDocument shown;
        // Turns the tooltip's markup back into the text a reader would see. Two spaces in a row
        // have to survive this as well, although HTML normally folds them into one.
        shown.setHtml(tip);
        EXPECT_EQ(str(Qt::mightBeRichText(tip) ? shown.toPlainText() : tip), name);
        // The description is read as plain text, so the name goes there without any escaping.
        EXPECT_EQ(str(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Description)), name);
    }
    // Every label in the panel shows plain text.
    settings.problem = "<b>not</b> saved";
    auto& p = makePanel({"Asia/Tokyo"});
    p.setSearch(QStringLiteral("tok"));
    // Refreshes at once instead of waiting for the event loop.
    p.refresh();
    for (QLabel* label : p.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

}  // namespace
}  // namespace kestrelwick
