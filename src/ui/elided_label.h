#pragma once

#include <QLabel>

namespace kestrelwick {

// A one-line label that may be narrower than its text, which then ends in an ellipsis.
// The shortened text is worked out again only when the text, the width or the font changed, not
// at every paint.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

    // The text as painted now: the whole text, or its start and an ellipsis.
    const QString& shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    mutable QString shown_;
    mutable QString shownFrom_;
    mutable int shownWidth_ = -1;  // -1: to be worked out
};

}  // namespace kestrelwick
