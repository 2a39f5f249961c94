#pragma once

#include <QFont>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <type_traits>

#include "ui/kept_picture.h"

namespace kestrelwick {

struct ButtonLooks {
    QSize size;
    qreal ratio = 0;
    int state = 0;
    qint64 palette = 0;
    QFont font;
    QString text;
    qint64 icon = 0;
    QSize iconSize;
    int features = 0;
    int toolButtonStyle = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    const QStyle* style = nullptr;
    bool operator==(const ButtonLooks&) const = default;
};

// A push button, check box or tool button of the popup (Qt's own, as the style draws it) that
// shows the picture it kept while it is at rest: not pressed, not under the pointer, without the
// focus.
template <class Button>
class KeptButton final : public KeptPicture<Button, ButtonLooks> {
public:
    using KeptPicture<Button, ButtonLooks>::KeptPicture;

protected:
    std::optional<ButtonLooks> keptKey() const override {
        if (this->isDown() || this->underMouse() || this->hasFocus() || !onWholeDevicePixels(*this, this->rect()))
            return std::nullopt;
        std::conditional_t<std::is_base_of_v<QToolButton, Button>, QStyleOptionToolButton, QStyleOptionButton> option;
        this->initStyleOption(&option);
        int toolButtonStyle = -1;
        if constexpr (std::is_base_of_v<QToolButton, Button>) {
            if (option.arrowType != Qt::NoArrow || option.activeSubControls != QStyle::SC_None) return std::nullopt;
            toolButtonStyle = static_cast<int>(option.toolButtonStyle);
        }
        return ButtonLooks{this->size(),           this->devicePixelRatioF(), drawnState(option),
                           this->palette().cacheKey(), this->font(),         option.text,
                           option.icon.cacheKey(), option.iconSize,          static_cast<int>(option.features),
                           toolButtonStyle,        this->layoutDirection(),  this->style()};
    }
};

}  // namespace kestrelwick
