/*
 * Builds the key under which the idle field's picture is kept, or none when the field must be
 * drawn live.
 */
#include "ui/add_field.h"

#include <QStyleOptionFrame>

namespace kestrelwick {

std::optional<AddFieldLooks> AddField::keptKey() const {
    // Icons of added actions are not in the key, so a field with actions gets none.
    if (!text().isEmpty() || hasFocus() || !actions().isEmpty()) return std::nullopt;
    if (!onWholeDevicePixels(*this, rect())) return std::nullopt;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return AddFieldLooks{size(),           devicePixelRatioF(), drawnState(option), palette().cacheKey(),
                         font(),           placeholderText(),   int(alignment()),   textMargins(),
                         hasFrame(),       layoutDirection(),   style()};
}

}  // namespace kestrelwick
