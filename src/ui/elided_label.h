#pragma once

#include <QLabel>

namespace kestrelwick {

// A one-line label that may be narrower than its text, which then ends in an ellipsis.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrelwick
