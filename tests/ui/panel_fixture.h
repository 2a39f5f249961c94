#pragma once

// The panel's tests share this: a panel over a store of fakes, on a Tuesday morning in Los Angeles,
// and the layout check that every size-changing step ends with.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "ui/clock_panel.h"
#include "ui/clock_row.h"

namespace kestrelwick {

using Strings = std::vector<std::string>;
inline constexpr double tuesday = 1705424400;  // 2024-01-16 17:00 UTC: 9:00 AM in Los Angeles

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
    static ClockRow::Part partNamed(const char* name) {
        using Part = ClockRow::Part;
        const std::map<std::string, Part> parts = {{"headline", Part::Headline}, {"caption1", Part::Caption1},
                                                   {"caption2", Part::Caption2}, {"time", Part::Time},
                                                   {"day", Part::Day},           {"relation", Part::Relation}};
        return parts.at(name);
    }
    static QString textOf(ClockRow* row, const char* name) {
        return row->text(partNamed(name)).value_or(QStringLiteral("<hidden>"));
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
    // `count` zones in 480 px of room, so that their rows scroll, in a window that is active (the
    // focus moves only in an active window).
    ClockPanel& makeScrollingPanel(int count) {
        auto& p = makePanel(manyZones(count));
        p.setAvailableHeight(480);
        p.show();
        QApplication::setActiveWindow(&p);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&p));
        settle();
        EXPECT_TRUE(p.rowsScroll());
        return p;
    }
    QScrollArea* rowsArea() const { return panel->findChild<QScrollArea*>(QStringLiteral("rowsArea")); }
    QWidget* child(const char* name) const { return panel->findChild<QWidget*>(QString::fromLatin1(name)); }
    QLineEdit* field() const { return panel->findChild<QLineEdit*>(QStringLiteral("addField")); }
    static std::string str(const QString& text) { return text.toStdString(); }
    // Types as the user would: the row keeps its draft from the field's edits.
    static void draftFor(ClockRow* row, const QString& text) {
        row->editor()->selectAll();
        QTest::keyClicks(row->editor(), text);
    }

    QtTextService text;
    testing::FakeClipboard clipboard;
    testing::FakeDelay delay;
    testing::FakeLoginItem login;
    int quits = 0;
    std::unique_ptr<ClockStore> store;
    std::unique_ptr<ClockPanel> panel;
};

// Every visible child apart from its visible siblings and not squeezed below what it needs, and
// the panel exactly as tall as its layout asks.
inline void expectSoundLayout(ClockPanel& p, const std::string& when) {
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
            // A scroll area is as tall as the panel makes it, and scrolls what that leaves out.
            if (qobject_cast<QScrollArea*>(kids[i])) {
                EXPECT_EQ(kids[i]->height(), kids[i]->minimumHeight()) << name;
            } else {
                EXPECT_GE(kids[i]->height(), kids[i]->minimumSizeHint().height()) << name;
            }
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

}  // namespace kestrelwick
