#pragma once

#include <QAbstractButton>

class QLabel;

namespace kestrelwick {

// A search result: the whole row is one plain button, city on the left, region and time right.
class ResultButton final : public QAbstractButton {
public:
    ResultButton(const QString& city, QWidget* parent);
    void setDetail(const QString& text, const QColor& colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* city_;
    QLabel* detail_;
};

}  // namespace kestrelwick
