#pragma once

#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <optional>

class QStyleOption;

namespace kestrelwick {

// Whether `area` of `widget` lies on whole device pixels of its window: there a picture of it
// drawn earlier (over transparency) shows the very pixels drawing it afresh would. Elsewhere,
// at scales such as 1.5, drawing lands between device pixels and is blended otherwise.
bool onWholeDevicePixels(const QWidget& widget, QRect area);

// The state a style draws `option` in, for a kept picture's key: whether the window is active
// left out where both states have the same colours (as in the popup), since it changes nothing
// drawn and would otherwise make a new picture at every opening.
int drawnState(const QStyleOption& option);

// A Qt widget that keeps the picture it painted and shows it again, while the key of what that
// picture is drawn from stays the same. The popup is painted whole at every opening, and its
// controls are then nearly always at rest. `keptKey()` gives the key, or nothing where the
// widget is to paint itself (while it changes from one picture to the next, or off whole device
// pixels). A widget cannot be painted again within its own paint: the picture is made right after
// a paint that could not use it, for the next time.
template <class Widget, class Key>
class KeptPicture : public Widget {
public:
    using Widget::Widget;

    // Whether the last paint showed the kept picture, for tests.
    bool showedKeptPicture() const { return showedKept_; }

protected:
    virtual std::optional<Key> keptKey() const = 0;

    void paintEvent(QPaintEvent* event) override {
        if (paintingItself_) {
            Widget::paintEvent(event);
            return;
        }
        const std::optional<Key> key = keptKey();
        showedKept_ = key && !picture_.isNull() && *key == shownKey_;
        if (!showedKept_) {
            Widget::paintEvent(event);
            if (key && !pictureAsked_) {
                pictureAsked_ = true;
                QMetaObject::invokeMethod(this, [this] { keepPicture(); }, Qt::QueuedConnection);
            }
            return;
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, picture_);
    }

    void hideEvent(QHideEvent* event) override {
        if (this->window()->isVisible()) picture_ = QPixmap();  // no longer shown at all: no picture kept
        Widget::hideEvent(event);
    }

private:
    void keepPicture() {
        pictureAsked_ = false;
        const std::optional<Key> key = keptKey();
        if (!key) return;  // no longer at rest; a window hidden since is drawn all the same
        const qreal ratio = this->devicePixelRatioF();
        picture_ = QPixmap(QSize(qRound(this->width() * ratio), qRound(this->height() * ratio)));
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        paintingItself_ = true;
        this->render(&picture_, QPoint(), QRegion(), QWidget::RenderFlags());
        paintingItself_ = false;
        shownKey_ = *key;
    }

    Key shownKey_{};
    QPixmap picture_;
    bool paintingItself_ = false;
    bool pictureAsked_ = false;
    bool showedKept_ = false;
};

}  // namespace kestrelwick
