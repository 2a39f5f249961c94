#pragma once

#include <QLayout>
#include <QList>

#include <optional>

namespace kestrelwick {

// The listed zones' rows, one under another at their own heights and the full width of their
// host (less its margins; its spacing is not used); a row hidden for being out of view keeps its
// place. A box layout works
// out every item's room again and places every item whenever one row is shown or hidden, which
// with hundreds of rows made each step of scrolling a box layout of them all; this one passes
// over the rows' heights and places only the rows that moved.
class RowsLayout final : public QLayout {
    Q_OBJECT
public:
    explicit RowsLayout(QWidget* host);
    ~RowsLayout() override;

    void insertWidget(int index, QWidget* widget);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    // The widest row's width and all their heights, by the items' own size hints or minimum sizes.
    QSize total(QSize (QLayoutItem::*size)() const) const;

    QList<QLayoutItem*> items_;
    mutable std::optional<QSize> hint_, minimum_;
};

}  // namespace kestrelwick
