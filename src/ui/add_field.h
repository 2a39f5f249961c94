#pragma once

#include <QFont>
#include <QLineEdit>
#include <QMargins>

#include "ui/kept_picture.h"

namespace kestrelwick {

struct AddFieldLooks {
    QSize size;
    qreal ratio = 0;
    int state = 0;
    qint64 palette = 0;
    QFont font;
    QString placeholder;
    int alignment = 0;
    QMargins margins;
    bool frame = true;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    const QStyle* style = nullptr;
    bool operator==(const AddFieldLooks&) const = default;
};

// The field that adds cities. At every opening it is nearly always empty and waiting, and
// QLineEdit would draw the style's frame and lay its placeholder out afresh each time: while it
// shows nothing that moves (no text, so no selection, and no cursor), it shows the picture it
// kept. The pixels are QLineEdit's own.
class AddField final : public KeptPicture<QLineEdit, AddFieldLooks> {
    Q_OBJECT
public:
    explicit AddField(QWidget* parent = nullptr) : KeptPicture(parent) {}

protected:
    std::optional<AddFieldLooks> keptKey() const override;
};

}  // namespace kestrelwick
