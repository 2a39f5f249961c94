#pragma once

#include <QFont>
#include <QLineEdit>
#include <QPixmap>

#include <optional>

namespace kestrelwick {

// The field that adds cities. The popup is painted whole at every opening, and the field is
// then nearly always empty and waiting: QLineEdit would draw the style's frame and lay its
// placeholder out afresh each time. While it shows nothing that moves (no text, so no
// selection, and no cursor) it keeps the picture QLineEdit painted and shows it again until
// anything that picture depends on changes. The pixels are QLineEdit's own: the picture is kept
// only where the field lies on whole device pixels, as at every scale that is a whole number.
class AddField final : public QLineEdit {
    Q_OBJECT
public:
    explicit AddField(QWidget* parent = nullptr) : QLineEdit(parent) {}

    // Whether the last paint showed the kept picture, for tests.
    bool showedKeptPicture() const { return showedKept_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Key {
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
        bool operator==(const Key&) const = default;
    };
    // What the picture would be drawn from, or nothing where QLineEdit paints itself.
    std::optional<Key> keptKey() const;
    void keepPicture();

    Key shownKey_;
    QPixmap picture_;
    bool paintingBase_ = false;
    bool pictureAsked_ = false;
    bool showedKept_ = false;
};

}  // namespace kestrelwick
