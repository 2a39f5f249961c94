#pragma once

#include <QLabel>
#include <QTextLayout>

#include <optional>

namespace kestrelwick {

// A label of one line of plain text that lays its text out once per text and font, rather
// than at every paint as QLabel does: the planner's caption is painted at every opening
// of the panel. The pixels are QLabel's own. Word-wrapped text, and anything else a plain line
// does not cover, QLabel paints.
class CaptionLabel final : public QLabel {
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool paintsItself() const;

    std::optional<QTextLayout> laidOut_;
    QFont laidOutFont_;  // what it was laid out in (its text it keeps itself)
};

}  // namespace kestrelwick
