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
    // Everything but the rows keeps its natural height; the rows get what is left, up to all
    // they need.
    const int rows = rowsLayout_->sizeHint().height();
    const int others = layout()->sizeHint().height() - rowsArea_->minimumHeight();
    const int limit = availableHeight();
    const int area = limit > 0 ? std::clamp(limit - others, 0, rows) : rows;
    if (rowsArea_->minimumHeight() != area) rowsArea_->setFixedHeight(area);
    // The scroll bar is there exactly when the rows do not fit, decided here before the panel
    // is shown rather than by the area once it is (which lays out and paints everything again).
    const auto policy = area < rows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (rowsArea_->verticalScrollBarPolicy() != policy) rowsArea_->setVerticalScrollBarPolicy(policy);
    // Room between the rows' buttons and the scroll bar, while there is one.
    const int right = area < rows ? 6 : 0;
    if (rowsLayout_->contentsMargins().right() != right) rowsLayout_->setContentsMargins(0, 0, right, 0);
    const int height = layout()->sizeHint().height();
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
    fitting_ = false;
}

}  // namespace kestrelwick
