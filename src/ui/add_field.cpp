#include "ui/add_field.h"

#include <QPainter>
#include <QStyleOptionFrame>

#include "ui/kept_picture.h"

namespace kestrelwick {

std::optional<AddField::Key> AddField::keptKey() const {
    if (!text().isEmpty() || hasFocus() || !actions().isEmpty()) return std::nullopt;
    if (!onWholeDevicePixels(*this, rect())) return std::nullopt;

    QStyleOptionFrame option;
    initStyleOption(&option);
    return Key{size(), devicePixelRatioF(), drawnState(option), palette().cacheKey(), font(), placeholderText(),
               int(alignment()), textMargins(), hasFrame(), layoutDirection(), style()};
}

void AddField::paintEvent(QPaintEvent* event) {
    if (paintingBase_) {
        QLineEdit::paintEvent(event);
        return;
    }
    const std::optional<Key> key = keptKey();
    showedKept_ = key && !picture_.isNull() && *key == shownKey_;
    if (!showedKept_) {
        QLineEdit::paintEvent(event);
        // A widget cannot be painted again from within its own paint: the picture is made
        // right after, for the next time.
        if (key && !pictureAsked_) {
            pictureAsked_ = true;
            QMetaObject::invokeMethod(this, &AddField::keepPicture, Qt::QueuedConnection);
        }
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

void AddField::keepPicture() {
    pictureAsked_ = false;
    const std::optional<Key> key = keptKey();
    if (!key) return;  // no longer waiting empty; a window hidden since is drawn all the same
    picture_ = QPixmap(QSize(qRound(width() * key->ratio), qRound(height() * key->ratio)));
    picture_.setDevicePixelRatio(key->ratio);
    picture_.fill(Qt::transparent);
    paintingBase_ = true;
    render(&picture_, QPoint(), QRegion(), QWidget::RenderFlags());
    paintingBase_ = false;
    shownKey_ = *key;
}

void AddField::hideEvent(QHideEvent* event) {
    if (window()->isVisible()) picture_ = QPixmap();  // no longer shown at all: no picture kept
    QLineEdit::hideEvent(event);
}

}  // namespace kestrelwick
