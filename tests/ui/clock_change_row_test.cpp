// The rows' heads-up before a zone's clocks change: from the real zone tables, driven by the
// store's minute as time passes, whatever the planner shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "ui/clock_row.h"
#include "ui/real_zones_panel.h"
#include "ui/style.h"

namespace kestrelwick {
namespace {

using Part = ClockRow::Part;
using Strings = std::vector<std::string>;

using testing::utc;

constexpr double minute = 60, day = 86400;
// London's clocks go forward at 1:00 UTC on Sunday, March 29 2026; Los Angeles' did on March 8.
const double londonSpring = utc(2026, 3, 29, 1);
const double laSpring = utc(2026, 3, 8, 10);
const QString londonLine = QStringLiteral("Clocks go forward 1 hr on Sun, Mar 29 \u00B7 then 8 hrs ahead");

class ClockChangeRowTest : public ::testing::Test, protected testing::RealZonesPanel {
protected:
    // The store's minute tick, as the running program has it.
    void passTo(double now) {
        clock.set(now);
        ticker.fire();
        QCoreApplication::processEvents();
    }
    static std::optional<QString> lineOf(ClockRow* row) { return row->text(Part::ClockChange); }
};

// A week ahead the line comes, a minute earlier it is not there yet, and from the minute of the
// change on it is gone; the row grows by that one line and shrinks back, its name carries it,
// and a row without a change is as before. With the panel open, and opened after the minutes
// passed.
TEST_F(ClockChangeRowTest, TheLineComesAWeekAheadAndGoesAtTheChange) {
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "opened later");
        auto& p = makePanel({"Europe/London", "Asia/Tokyo"}, londonSpring - 7 * day - minute);
        p.show();
        QCoreApplication::processEvents();
        ClockRow* london = p.rowFor("Europe/London");
        ClockRow* tokyo = p.rowFor("Asia/Tokyo");
        ASSERT_TRUE(london && tokyo);
        EXPECT_EQ(lineOf(london), std::nullopt);
        const int plain = london->height();
        const int tokyoHeight = tokyo->height();
        EXPECT_EQ(plain, tokyoHeight);

        auto at = [&](double now) {
            if (!open) p.hide();
            passTo(now);
            if (!open) p.show();
            QCoreApplication::processEvents();
        };
        at(londonSpring - 7 * day);
        ASSERT_EQ(lineOf(london), londonLine);
        EXPECT_EQ(london->paintedText(Part::ClockChange), londonLine);  // whole at 340 px
        EXPECT_EQ(london->colour(Part::ClockChange), style::secondary(p.palette()));
        EXPECT_EQ(london->spokenName(),
                  QStringLiteral("London, 1:00 AM, Sun, Mar 22, Tomorrow, GMT, 7 hrs ahead, weekend, ") + londonLine);
        // One caption line more, under the others, and nothing else moved.
        const QRect line = london->partRect(Part::ClockChange);
        EXPECT_EQ(london->height(), plain + line.height() + 2);
        EXPECT_GT(line.top(), london->partRect(Part::Caption2).bottom());
        EXPECT_GT(line.top(), london->partRect(Part::Day).bottom());
        EXPECT_EQ(london->partRect(Part::Time).top(), tokyo->partRect(Part::Time).top());
        EXPECT_EQ(tokyo->height(), tokyoHeight);
        EXPECT_EQ(lineOf(tokyo), std::nullopt);

        at(londonSpring - minute);
        EXPECT_EQ(lineOf(london), londonLine);
        at(londonSpring);
        EXPECT_EQ(lineOf(london), std::nullopt);
        EXPECT_EQ(london->height(), plain);
        EXPECT_EQ(london->spokenName().contains(QStringLiteral("Clocks")), false);
        panel.reset();
    }
}

// The planner moves the rows' times, not the real minute the heads-up counts from: planned
// past the change the line stays, and a change more than a week from now is not told however far
// ahead the planner goes, until the real minute comes within the week.
TEST_F(ClockChangeRowTest, CountedFromTheRealMinuteNotThePlannedOne) {
    auto& p = makePanel({"Europe/London"}, londonSpring - 6 * day);
    p.show();
    p.setSteps(96);
    QCoreApplication::processEvents();
    EXPECT_EQ(lineOf(p.rowFor("Europe/London")), londonLine);
    panel.reset();

    auto& later = makePanel({"Europe/London"}, londonSpring - 7 * day - 3600);
    later.show();
    later.setSteps(96);
    QCoreApplication::processEvents();
    EXPECT_EQ(lineOf(later.rowFor("Europe/London")), std::nullopt);
    // While the planner holds its time, the real minute reaching the week before tells it.
    passTo(londonSpring - 7 * day);
    EXPECT_EQ(later.planner().steps(), 96);
    EXPECT_EQ(lineOf(later.rowFor("Europe/London")), londonLine);
}

// The user's own change is told on the own row, not on the rows of zones that keep their clocks;
// zones changing at the same instant by the same amount are told without a new offset, and with
// one once the user's zone is another.
TEST_F(ClockChangeRowTest, TheOwnRowsLineAndZonesThatChangeWithTheUser) {
    auto& p = makePanel({"Europe/London", "America/Vancouver"}, laSpring - 3 * day);
    p.show();
    QCoreApplication::processEvents();
    const QString own = QStringLiteral("Clocks go forward 1 hr on Sun, Mar 8");
    EXPECT_EQ(lineOf(p.localRow()), own);
    EXPECT_TRUE(p.localRow()->spokenName().endsWith(QStringLiteral(", ") + own));
    EXPECT_EQ(lineOf(p.rowFor("Europe/London")), std::nullopt);
    EXPECT_EQ(lineOf(p.rowFor("America/Vancouver")), own);

    // The user moves to London in the same minute: Vancouver's change now moves its offset from
    // the user, and the own row has none to tell.
    currentID = "Europe/London";
    zoneChanges.fire();
    QCoreApplication::processEvents();
    EXPECT_EQ(lineOf(p.rowFor("America/Vancouver")), own + QStringLiteral(" \u00B7 then 7 hrs behind"));
    EXPECT_EQ(lineOf(p.localRow()), std::nullopt);
    currentID = "America/Los_Angeles";
    zoneChanges.fire();

    passTo(laSpring);
    EXPECT_EQ(lineOf(p.localRow()), std::nullopt);
}

// A row far down a long list keeps only its height and name up to date until it scrolls in: the
// line is part of both, so the row's place and what a screen reader hears are right before its
// other texts are made.
TEST_F(ClockChangeRowTest, ARowFarFromViewHasTheLineInItsHeightAndName) {
    Strings ids;
    for (const char* id : {"Asia/Tokyo", "Asia/Seoul", "Asia/Shanghai", "Asia/Kolkata", "Asia/Dubai",
                           "Africa/Nairobi", "Africa/Lagos", "Asia/Singapore", "Asia/Manila",
                           "Asia/Jakarta", "Asia/Bangkok", "Asia/Karachi", "Asia/Dhaka",
                           "Asia/Riyadh", "Africa/Johannesburg", "America/Sao_Paulo",
                           "America/Bogota", "America/Lima", "Asia/Taipei", "Asia/Hong_Kong"})
        ids.push_back(id);
    ids.push_back("Europe/London");
    ids.push_back("Asia/Tbilisi");
    auto& p = makePanel(ids, londonSpring - 7 * day - minute);
    p.setAvailableHeight(300);
    p.show();
    passTo(londonSpring - 7 * day);  // the line comes while the row is out of view
    ASSERT_TRUE(p.rowsScroll());
    ClockRow* london = p.rowFor("Europe/London");
    ASSERT_TRUE(london->textsPending());
    const int height = london->sizeHint().height();
    EXPECT_TRUE(london->spokenName().endsWith(londonLine));
    EXPECT_EQ(london->sizeHint().height(), height);
    EXPECT_GT(height, p.rowFor("Asia/Tbilisi")->sizeHint().height());
}

}  // namespace
}  // namespace kestrelwick
