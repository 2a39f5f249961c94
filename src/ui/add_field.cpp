#include "ui/add_field.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

namespace kestrelwick {

namespace {
bool onWholePixels(qreal logical, qreal ratio) {
    const qreal device = logical * ratio;
    return std::abs(device - std::round(device)) < 1e-6;
}
}  // namespace

std::optional<AddField::Key> AddField::keptKey() const {
    if (!text().isEmpty() || hasFocus() || !actions().isEmpty()) return std::nullopt;
    const QWidget* top = window();
    if (top == this || top->testAttribute(Qt::WA_TranslucentBackground) ||
        top->testAttribute(Qt::WA_NoSystemBackground))
        return std::nullopt;
    // What lies under the field is the window's own plain background, nothing an ancestor fills.
    for (const QWidget* w = parentWidget(); w && w != top; w = w->parentWidget())
        if (w->autoFillBackground()) return std::nullopt;
    const QBrush background = top->palette().brush(top->backgroundRole());
    if (background.style() != Qt::SolidPattern || !background.isOpaque()) return std::nullopt;
    const qreal ratio = devicePixelRatioF();
    const QPoint at = mapTo(top, QPoint());
    for (qreal logical : {qreal(at.x()), qreal(at.y()), qreal(width()), qreal(height())})
        if (!onWholePixels(logical, ratio)) return std::nullopt;

    QStyleOptionFrame option;
    initStyleOption(&option);
    int state = static_cast<int>(option.state);
    // Whether the window is active changes nothing drawn while both states have the same
    // colours (as in the popup), and would otherwise make a new picture at every opening.
    if (option.palette.isEqual(QPalette::Active, QPalette::Inactive)) state &= ~int(QStyle::State_Active);
    return Key{size(),       ratio,       state,        palette().cacheKey(), background.color().rgba(),
               font(),       placeholderText(), int(alignment()), textMargins(), hasFrame(),
               layoutDirection(), style()};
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
    if (!key) return;  // a window hidden since is still drawn in its place
    picture_ = QPixmap(QSize(qRound(width() * key->ratio), qRound(height() * key->ratio)));
    picture_.setDevicePixelRatio(key->ratio);
    // The background first, then what QLineEdit paints over it: the same steps as on the
    // window, so the same pixels where the frame's edges are blended.
    picture_.fill(QColor::fromRgba(key->background));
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
