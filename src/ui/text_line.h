#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QStaticText>
#include <QString>

#include <optional>

class QPainter;

namespace kestrelwick {

// One line of plain text that a widget paints itself, which may be given less room than it
// needs and then ends in an ellipsis. Its size is worked out once per text and font (the sizes
// are shared by all lines: rows show the same few statuses, dates and times again and again),
// and what it paints once per text and width, not at every layout pass or paint.
class TextLine {
public:
    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    // Returns whether the text is another than before.
    bool setText(const QString& text);
    const QString& text() const { return text_; }

    // The whole text's size, as a label of this font would take it.
    QSize size() const;
    // The least width it may be given: room for the start of the text and "…".
    int minimumWidth() const;
    // The text as it is painted in `width`: all of it, or its start and "…"; line breaks of any
    // kind are spaces.
    QString shown(int width) const;
    // Paints it with its top left at `at`, in `width` and `colour`.
    void paint(QPainter& painter, QPoint at, int width, const QColor& colour) const;

private:
    void measure() const;
    void prepare(int width) const;

    QFont font_;
    QString text_;
    mutable bool measured_ = false;
    mutable QSize size_;
    mutable int ellipsisWidth_ = 0;
    mutable int preparedWidth_ = -1;
    mutable QString shown_;
    mutable std::optional<QStaticText> staticText_;  // made when first painted
};

}  // namespace kestrelwick
