#include "ui/rows_scroll_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace kestrelwick {

void RowsScrollBar::paintEvent(QPaintEvent* event) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Pressed or under the pointer the style shows states only it knows of, and a bar that
    // fades in and out is animated: those are drawn directly.
    if (isSliderDown() || underMouse() || style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this)) {
        QScrollBar::paintEvent(event);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Whether the window is active changes nothing drawn while both states have the same
    // colours (as in the popup), and would otherwise make a new picture at every opening.
    int state = static_cast<int>(option.state);
    if (option.palette.isEqual(QPalette::Active, QPalette::Inactive)) state &= ~int(QStyle::State_Active);
    const Key key{size(), ratio, option.minimum, option.maximum, option.sliderPosition, option.pageStep,
                  state, palette().cacheKey(), style()};
    if (!(key == shownKey_) || picture_.isNull()) {
        picture_ = QPixmap(size() * ratio);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        option.subControls = QStyle::SC_All;
        // In bands of a few dozen lines: Qt spreads a fill taller than about a hundred lines
        // over a pool of threads and waits for them, which at the first opening means
        // starting a dozen threads for a picture this small.
        const int band = 48;
        for (int y = 0; y < height(); y += band) {
            painter.setClipRect(0, y, width(), band);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        }
        shownKey_ = key;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

void RowsScrollBar::hideEvent(QHideEvent* event) {
    if (!window()->isVisible()) return QScrollBar::hideEvent(event);
    picture_ = QPixmap();  // no longer shown at all: no picture kept
    QScrollBar::hideEvent(event);
}

}  // namespace kestrelwick
