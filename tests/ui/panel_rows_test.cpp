// The rows: their texts, working-hours dot, day relation and offset; the client-name editor;
// the star and the remove button.
#include "ui/panel_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QTextDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "core/views/menu_bar_title.h"
#include "ui/style.h"

namespace kestrelwick {
namespace {

// Checks each row as the user meets it: its texts, tooltips and menu, the editor for a client
// name, and the star and remove buttons. Saved names go into the fake settings before makePanel,
// while later changes pass through the store and reach the rows once settle() has run the pending
// refresh. Texts are read by part name, and "<hidden>" stands for a part that is not shown, as
// opposed to one showing an empty text. Tests that click, type or measure show the panel first,
// since focus and geometry depend on it. Times start from Tuesday, 9:00 AM in Los Angeles.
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
    // Three changes before one settle(): the rows catch up in a single refresh.
    for (const char* id : {"Europe/London", "Asia/Kolkata", "America/New_York"}) store->addZone(id);
    settle();
    EXPECT_GT(p.height(), emptyHeight);
    // More rows make the panel taller, never wider.
    EXPECT_EQ(p.width(), 340);
}

TEST_F(ClockPanelTest, UnknownIdentifiersLeaveNoRow) {
    // Three identifiers leave one row: the first names no known zone and the last repeats Tokyo.
    auto& p = makePanel({"Gone/Zone", "Asia/Tokyo", "Asia/Tokyo"});
    ASSERT_EQ(p.zoneRows().size(), 1u);
    EXPECT_EQ(p.rowFor("Gone/Zone"), nullptr);
    // The hint depends on the rows that result, and here there is one.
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
    // The user's own row cannot be starred, renamed or removed, so it has neither buttons nor a
    // context menu.
    EXPECT_EQ(local->findChild<QToolButton*>(), nullptr);
    EXPECT_EQ(local->buildContextMenu(), nullptr);

    // The user's own zone listed again is an ordinary row.
    ClockRow* same = p.rowFor("America/Los_Angeles");
    EXPECT_EQ(textOf(same, "headline"), QStringLiteral("Los Angeles"));
    // An added row gives its offset beside the abbreviation, which moves the working-hours text to
    // the second caption. The user's own row has no offset to show and keeps both in the first.
    EXPECT_EQ(textOf(same, "caption1"), QStringLiteral("PST \u00B7 Same time as you"));
    EXPECT_EQ(textOf(same, "caption2"), QStringLiteral("Working hours"));

    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    EXPECT_EQ(textOf(tokyo, "caption1"), QStringLiteral("GMT+9 \u00B7 17 hrs ahead"));  // raw abbreviation
    EXPECT_EQ(textOf(tokyo, "caption2"), QStringLiteral("Off hours"));
    // Los Angeles is at GMT-8 and Tokyo at GMT+9, 17 hours apart: 9:00 AM plus 17 hours is 2:00 AM
    // on the next day, hence "Tomorrow".
    EXPECT_EQ(textOf(tokyo, "time"), QStringLiteral("2:00 AM"));
    EXPECT_EQ(textOf(tokyo, "relation"), QStringLiteral("Tomorrow"));
    // The dot tells the status by colour alone, so hovering over it has to give the words.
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
    // text() keeps the whole name, while paintedText() is what fits the row. Tests on stored names
    // must use the first, tests on the layout the second.
    const QString painted = row->paintedText(Part::Headline);
    EXPECT_TRUE(painted.endsWith(QChar(0x2026))) << painted.toStdString();
    // Without the ellipsis at its end, the painted text must be an unchanged beginning of the
    // name.
    EXPECT_TRUE(QString::fromStdString(name).startsWith(painted.chopped(1)));
    const QRect headline = row->partRect(Part::Headline);
    EXPECT_LT(headline.right(), row->partRect(Part::Time).left());
    // The name has to end before the buttons as well as before the time, or a long one would run
    // beneath them.
    EXPECT_LT(headline.right(), row->findChild<QToolButton*>(QStringLiteral("starButton"))->geometry().left());
    EXPECT_EQ(row->toolTipAt(headline.center()), QString::fromStdString(name));  // the whole name
    // A text that is painted whole gets no tooltip.
    EXPECT_EQ(row->toolTipAt(row->partRect(Part::Time).center()), QString());
    EXPECT_EQ(row->paintedText(Part::Time), row->text(Part::Time));  // the time is never cut
}

TEST_F(ClockPanelTest, ClientNames) {
    settings.values["zoneLabels"] = StringMap{{"Asia/Tokyo", "Acme"}, {"America/Los_Angeles", "Mine"},
                                              {"Europe/London", ""}};
    auto& p = makePanel({"Asia/Tokyo", "Europe/London", "Asia/Kolkata"});
    // A name stored for the user's own zone is ignored in this row: "Mine" does not appear.
    EXPECT_EQ(textOf(p.localRow(), "headline"), QStringLiteral("You \u00B7 Los Angeles"));

    // Turns a row's menu into a list of texts, with "-" for a separator, so that order and
    // grouping can be compared in one go.
    auto menuTexts = [](ClockRow* row) {
        QStringList texts;
        auto menu = row->buildContextMenu();
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    };
    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    EXPECT_EQ(textOf(tokyo, "headline"), QStringLiteral("Acme"));
    // With a client name in the headline, the city moves down to the second caption so that it can
    // still be seen.
    EXPECT_EQ(textOf(tokyo, "caption2"), QStringLiteral("Tokyo \u00B7 Off hours"));
    EXPECT_EQ(menuTexts(tokyo), (QStringList{QStringLiteral("Rename Client\u2026"), QStringLiteral("Remove Client Name"),
                                             QStringLiteral("Show in Menu Bar"), QStringLiteral("-"),
                                             QStringLiteral("Remove City")}));
    ClockRow* london = p.rowFor("Europe/London");  // an empty name counts as present
    EXPECT_EQ(textOf(london, "headline"), QString());
    // The menu asks whether a name is stored, not whether it has any characters, so an empty one
    // offers Rename and not Add.
    EXPECT_EQ(menuTexts(london).first(), QStringLiteral("Rename Client\u2026"));
    ClockRow* kolkata = p.rowFor("Asia/Kolkata");
    EXPECT_EQ(menuTexts(kolkata), (QStringList{QStringLiteral("Add Client Name\u2026"), QStringLiteral("Show in Menu Bar"),
                                               QStringLiteral("-"), QStringLiteral("Remove City")}));

    // "Remove Client Name" removes it without opening the editor.
    auto menu = tokyo->buildContextMenu();
    // Index 1 is "Remove Client Name" in the list checked above. That entry is there only while a
    // name is stored, so the index holds only for a named row.
    menu->actions().at(1)->trigger();
    settle();
    EXPECT_FALSE(tokyo->isEditing());
    EXPECT_EQ(textOf(tokyo, "headline"), QStringLiteral("Tokyo"));
    EXPECT_EQ(menuTexts(tokyo).first(), QStringLiteral("Add Client Name\u2026"));
}

TEST_F(ClockPanelTest, TextsFromTheUserShowAsWritten) {
    // Tags, entities, escaped tags and a double space would each come out changed if read as HTML;
    // the last name is the ordinary case.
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
        shown.setHtml(tip);
        // For "<b>two</b>  spaces" the tags must come back as characters and both spaces must
        // survive, though HTML would fold them into one.
        EXPECT_EQ(str(Qt::mightBeRichText(tip) ? shown.toPlainText() : tip), name);
        // The accessible description is not read as markup, so it must carry the name itself with
        // no escaping.
        EXPECT_EQ(str(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Description)), name);
    }
    // Every label in the panel shows plain text.
    settings.problem = "<b>not</b> saved";
    auto& p = makePanel({"Asia/Tokyo"});
    // The search and the refresh come before the labels are collected, since findChildren sees
    // only those that exist at that moment.
    p.setSearch(QStringLiteral("tok"));
    p.refresh();
    for (QLabel* label : p.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

TEST_F(ClockPanelTest, EditorReturnEscapeAndFocus) {
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"});
    p.show();
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    // Both row pointers are used to the end of the test, across many refreshes, so a row must live
    // on as long as its zone is listed.
    ClockRow* tokyo = p.rowFor("Asia/Tokyo");
    ClockRow* london = p.rowFor("Europe/London");

    tokyo->findChild<QToolButton*>(QStringLiteral("pencilButton"))->click();
    ASSERT_TRUE(tokyo->isEditing());
    // The spaces around the name are trimmed on storing: the label becomes "Acme".
    QTest::keyClicks(tokyo->editor(), QStringLiteral("  Acme  "));
    QTest::keyClick(tokyo->editor(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(tokyo->isEditing());
    EXPECT_EQ(store->labels(), (StringMap{{"Asia/Tokyo", "Acme"}}));
    EXPECT_EQ(textOf(tokyo, "headline"), QStringLiteral("Acme"));

    tokyo->beginEditing();
    EXPECT_EQ(tokyo->editor()->text(), QStringLiteral("Acme"));
    QTest::keyClicks(tokyo->editor(), QStringLiteral(" Ltd"));
    // Escape drops the draft, so the stored name is still the one from before this edit.
    QTest::keyClick(tokyo->editor(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(tokyo->isEditing());
    EXPECT_EQ(store->labels().at("Asia/Tokyo"), "Acme");

    // Opening another row's editor stores the first row's text.
    tokyo->beginEditing();
    // The editor opens with its text selected. End clears the selection, so " Two" is added to
    // "Acme" and does not replace it.
    QTest::keyClick(tokyo->editor(), Qt::Key_End);
    QTest::keyClicks(tokyo->editor(), QStringLiteral(" Two"));
    // Forgets the earlier writes, so the check below counts only what switching editors causes.
    // The first editor could store twice: when the second opens, and when it loses the focus.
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
    // Moving the focus to another widget ends the edit just as a click there would. The draft of
    // three spaces trims to nothing, which stores no name rather than an empty one.
    p.findChild<QLineEdit*>(QStringLiteral("addField"))->setFocus();
    settle();
    EXPECT_FALSE(london->isEditing());
    EXPECT_FALSE(store->labels().contains("Europe/London"));

    // The editor state survives refreshes from the store.
    london->beginEditing();
    QTest::keyClicks(london->editor(), QStringLiteral("Bee"));
    // Two minutes on, the tick makes the rows refresh with new times while the draft is still
    // unsaved.
    clock.advance(120);
    store->tick();
    settle();
    EXPECT_TRUE(london->isEditing());
    EXPECT_EQ(london->editor()->text(), QStringLiteral("Bee"));
    // The same object, not a rebuilt row: a new one would lose the editor, its draft and the
    // focus.
    EXPECT_EQ(p.rowFor("Europe/London"), london);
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
    // The points are worked out once, after the panel is laid out, and each is relative to the
    // widget beside it. The small inset keeps a click inside its target and off the edge.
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
        // The draft is the name of the case, so it differs every time and a label stored by an
        // earlier case cannot satisfy the check.
        draftFor(tokyo, QString::fromLatin1(c.where));
        QTest::mouseClick(c.widget, Qt::LeftButton, {}, c.at);
        settle();
        EXPECT_FALSE(tokyo->isEditing());
        EXPECT_EQ(store->labels().at("Asia/Tokyo"), c.where);
    }
}

TEST_F(ClockPanelTest, StarAndRemoveMoveTheMenuBarZone) {
    auto& p = makePanel({"Asia/Tokyo", "Europe/London"}, "Asia/Tokyo");
    // Looks the row up on every call, because rows come and go in this test. It may be used only
    // for a zone that has a row, as rowFor gives null for others.
    auto star = [&](const char* id) {
        return p.rowFor(id)->findChild<QToolButton*>(QStringLiteral("starButton"));
    };
    const qint64 filled = star("Asia/Tokyo")->icon().cacheKey();
    // Only the menu-bar zone has the filled star; the cache keys tell the two icons apart without
    // comparing pixels.
    EXPECT_NE(filled, star("Europe/London")->icon().cacheKey());

    star("Europe/London")->click();
    settle();
    EXPECT_EQ(store->menuBarZoneID(), "Europe/London");
    // 9:00 AM in Los Angeles is 5:00 PM in London on the same Tuesday.
    EXPECT_EQ(menuBarTitle(*store), "London  Tue 5:00 PM");

    p.rowFor("Europe/London")->findChild<QToolButton*>(QStringLiteral("removeButton"))->click();
    settle();
    // Removing the starred city passes the star to the one that is left, so the menu bar keeps a
    // zone to show.
    EXPECT_EQ(store->menuBarZoneID(), "Asia/Tokyo");
    EXPECT_EQ(p.rowFor("Europe/London"), nullptr);
    ASSERT_EQ(p.zoneRows().size(), 1u);

    p.rowFor("Asia/Tokyo")->removeCity();
    settle();
    EXPECT_TRUE(p.zoneRows().empty());
    // With no city left, the menu bar falls back to the user's own zone.
    EXPECT_EQ(store->menuBarZoneID(), "America/Los_Angeles");
}

}  // namespace
}  // namespace kestrelwick
