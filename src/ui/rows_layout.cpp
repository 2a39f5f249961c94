#include "ui/rows_layout.h"

#include <QWidget>

#include <algorithm>

namespace kestrelwick {

RowsLayout::RowsLayout(QWidget* host) : QLayout(host) {}

RowsLayout::~RowsLayout() {
    // As its host goes: nothing is laid out again (the rows are the host's, not the items').
    qDeleteAll(items_);
}

void RowsLayout::insertWidget(int index, QWidget* widget) {
    addChildWidget(widget);
    items_.insert(std::clamp<qsizetype>(index, 0, items_.size()), new QWidgetItemV2(widget));
    invalidate();
}

void RowsLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* RowsLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_.at(index) : nullptr; }

QLayoutItem* RowsLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int RowsLayout::count() const { return static_cast<int>(items_.size()); }

QSize RowsLayout::total(QSize (QLayoutItem::*size)() const) const {
    int width = 0, height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = (item->*size)();
        width = std::max(width, s.width());
        height += s.height();
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize RowsLayout::sizeHint() const {
    if (!hint_) hint_ = total(&QLayoutItem::sizeHint);
    return *hint_;
}

QSize RowsLayout::minimumSize() const {
    if (!minimum_) minimum_ = total(&QLayoutItem::minimumSize);
    return *minimum_;
}

void RowsLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect room = rect.marginsRemoved(contentsMargins());
    int y = room.top();
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QRect place(room.left(), y, room.width(), item->sizeHint().height());
        // Rows hidden in their places keep them too (assistive technology finds them there). A
        // row shown or hidden moves none, so then none is placed again.
        const QWidget* widget = item->widget();
        if (!widget || widget->geometry() != place) item->setGeometry(place);
        y += place.height();
    }
}

void RowsLayout::invalidate() {
    hint_.reset();
    minimum_.reset();
    QLayout::invalidate();
}

}  // namespace kestrelwick
