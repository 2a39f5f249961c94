#include "ui/rows_scroll_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "ui/kept_picture.h"

namespace kestrelwick {

void RowsScrollBar::paintEvent(QPaintEvent* event) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Pressed or under the pointer the style shows states only it knows of, and a bar that
    // fades in and out is animated: those are drawn directly, as is a bar off whole device pixels.
    if (isSliderDown() || underMouse() || style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this) ||
        !onWholeDevicePixels(*this, rect())) {
        QScrollBar::paintEvent(event);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const Key key{size(), ratio, option.minimum, option.maximum, option.sliderPosition, option.pageStep,
                  drawnState(option), palette().cacheKey(), style()};
    if (!(key == shownKey_) || picture_.isNull()) {
        picture_ = QPixmap(size() * ratio);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        option.subControls = QStyle::SC_All;
        // In bands of a few dozen lines: Qt spreads a fill taller than about a hundred lines
        // over a pool of threads and waits for them, which at the first opening means
        // starting a dozen threads for a picture this small. Each band is a picture of its own
        // that the whole bar is drawn into, so that a style that sets its own clip still draws
        // each line once.
        const int band = 48;
        QPixmap part(QSize(width(), band) * ratio);
        part.setDevicePixelRatio(ratio);
        for (int y = 0; y < height(); y += band) {
            part.fill(Qt::transparent);
            QPainter partPainter(&part);
            partPainter.translate(0, -y);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &partPainter, this);
            partPainter.end();
            painter.drawPixmap(0, y, part);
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
