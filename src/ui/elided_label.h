#pragma once

#include <QColor>
#include <QLabel>
#include <QStaticText>

#include <memory>

namespace kestrelwick {

// A one-line plain-text label that may be narrower than its text, which then ends in an ellipsis.
// Its size and what it draws are worked out when the text, the font or the width change, not at
// every layout pass or paint: one text layout for the size (QLabel makes three) and a prepared
// text for painting.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Sets the text, leaving the label alone when it already shows it.
    void setTextIfChanged(const QString& text);
    // Keeps the label exactly as large as its text (a fixed size, which it changes itself when the
    // text needs another), so that a new text of the same size, as most minutes' times are,
    // lays out nothing again.
    void setSizedToText(bool sized);
    // Draws the text in `colour` instead of the palette's text colour (an invalid colour, as at
    // first, goes back to the palette's), so that labels in a colour of their own need no
    // palette of their own.
    void setTextColour(const QColor& colour);
    const QColor& textColour() const { return colour_; }
    // The text as it is painted at the present width: the whole text, or its start and "…".
    QString shownText() const {
        prepare();
        return shown_;
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void measure() const;
    void prepare() const;
    void fitToText();

    bool sizedToText_ = false;
    QColor colour_;

    // For the text and font last measured.
    mutable QString measuredText_;
    mutable QSize textSize_;
    mutable int ellipsisWidth_ = 0;
    mutable bool measured_ = false;
    // For the text and width last painted.
    mutable QString preparedText_;
    mutable int preparedWidth_ = -1;
    mutable bool prepared_ = false;
    mutable QString shown_;
    mutable std::unique_ptr<QStaticText> staticText_;  // made at the first paint
};

}  // namespace kestrelwick
