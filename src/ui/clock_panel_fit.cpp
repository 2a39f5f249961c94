// The panel's size: as wide as its texts need at its font, as tall as its content within the
// available height, the rows scrolling when they do not fit.
#include "ui/clock_panel.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/clock_row.h"
#include "ui/qt_text.h"
#include "ui/rows_layout.h"

namespace kestrelwick {

void ClockPanel::setAvailableHeight(int height) {
    if (height == availableHeight_) return;
    availableHeight_ = height;
    fitHeight();
}

int ClockPanel::availableHeight() const {
    if (availableHeight_ > 0) return availableHeight_;
    const QScreen* own = screen();
    return own ? own->availableGeometry().height() : 0;
}

bool ClockPanel::rowsScroll() const { return rowsArea_->minimumHeight() < rowsLayout_->sizeHint().height(); }

bool ClockPanel::resultsScroll() const {
    return !resultsArea_->isHidden() && resultsArea_->minimumHeight() < resultsLayout_->sizeHint().height();
}

void ClockPanel::fitWidth() {
    // The default texts' widths at the panel's fonts: at the usual font sizes 340 pixels hold
    // them all, and a larger font widens the panel rather than cutting its captions short.
    const QFont base = font();
    auto hint = [](QWidget* widget) { return widget->sizeHint().width(); };
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    const int gap = spacing >= 0 ? spacing : 6;
    int needed = std::max(ClockRow::widthForTexts(base, true), ClockRow::widthForTexts(base, false));
    // The add field's hint, with the room the field keeps around its text.
    const QFontMetrics field(addField_->font());
    const int fieldFrame = hint(addField_) - 17 * field.horizontalAdvance(QLatin1Char('x'));
    needed = std::max(needed, field.horizontalAdvance(addField_->placeholderText()) + fieldFrame + 2);
    // The planner's caption beside "Now" and "Copy"; the footer's box beside "Quit".
    // "Now" shows only beside a shifted caption, and those are short.
    const QFontMetrics caption(caption_->font());
    needed = std::max({needed, caption.horizontalAdvance(qs(plannerHeaderText(0))) + gap + hint(copyButton_),
                       caption.horizontalAdvance(qs(plannerHeaderText(TimePlanner::maxSteps - 1))) + gap +
                           hint(nowButton_) + gap + hint(copyButton_)});
    needed = std::max(needed, hint(loginBox_) + gap + hint(quitButton_));
    const int width = std::max(panelWidth, needed + 2 * padding);
    if (minimumWidth() != width || maximumWidth() != width) setFixedWidth(width);
}

void ClockPanel::fitHeight() {
    if (fitting_) return;
    fitting_ = true;
    // Everything but the rows and the results keeps its natural height; the results and then the
    // rows get what is left, up to all they need. Where that is short of both, one result and then
    // one row stay whole in view (a search with none of its results in sight is of no use, and a
    // list of clocks with none of them in sight no better), and the results give up the rest:
    // both scroll, and the panel stays within the available height.
    const bool searching = !results_.empty();
    const int rows = rowsLayout_->sizeHint().height();
    const int results = searching ? resultsLayout_->sizeHint().height() : 0;
    const int others = layout()->sizeHint().height() - rowsArea_->minimumHeight() -
                       (resultsArea_->isHidden() ? 0 : resultsArea_->minimumHeight());
    const int limit = availableHeight();
    int area = rows;
    int list = results;
    if (limit > 0) {
        const int room = std::max(limit - others, 0);
        const int oneRow = rowsOrder_.empty() ? 0 : std::min(rows, rowsOrder_.front()->sizeHint().height());
        const int oneResult = searching ? std::min(results, results_.front().second->sizeHint().height()) : 0;
        list = std::clamp(room - oneRow, std::min(oneResult, room), results);
        area = std::min(room - list, rows);
    }
    const bool rowsMoved = rowsArea_->minimumHeight() != area;
    if (rowsMoved) rowsArea_->setFixedHeight(area);
    if (resultsArea_->minimumHeight() != list) resultsArea_->setFixedHeight(list);
    // Hidden while there are no results, so that an opening shows none of it.
    if (resultsArea_->isHidden() == searching) resultsArea_->setHidden(!searching);
    // A scroll bar is there exactly when the rows, or the results, do not fit, decided here before
    // the panel is shown rather than by the area once it is (which lays out and paints everything
    // again); with room between the buttons and the bar.
    auto scrolls = [](QScrollArea* scroll, QLayout* items, bool cut) {
        const auto policy = cut ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (scroll->verticalScrollBarPolicy() != policy) scroll->setVerticalScrollBarPolicy(policy);
        const int right = cut ? 6 : 0;
        if (items->contentsMargins().right() != right) items->setContentsMargins(0, 0, right, 0);
    };
    scrolls(rowsArea_, rowsLayout_, area < rows);
    scrolls(resultsArea_, resultsLayout_, list < results);
    const int height = layout()->sizeHint().height();
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
    fitting_ = false;
    // Rows that a taller area brings into view (the results gone) are shown before it is painted.
    if (rowsMoved) showRowsInView();
}

}  // namespace kestrelwick
