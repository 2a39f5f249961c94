#pragma once

#include <QPixmap>
#include <QScrollBar>

namespace kestrelwick {

// The rows' scroll bar. Styles draw theirs afresh at every paint (Fusion with gradients the
// height of the screen), and the popup is painted whole at every opening: the bar keeps its last
// picture and shows it again while nothing it depends on has changed.
class RowsScrollBar final : public QScrollBar {
public:
    explicit RowsScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Key {
        QSize size;
        qreal ratio = 0;
        int minimum = 0, maximum = 0, position = 0, page = 0, state = 0;
        qint64 palette = 0;
        const QStyle* style = nullptr;
        bool operator==(const Key&) const = default;
    };
    Key shownKey_;
    QPixmap picture_;
};

}  // namespace kestrelwick
