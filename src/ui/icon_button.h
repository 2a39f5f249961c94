#pragma once

#include <QToolButton>

namespace kestrelwick {

// Whether `event` is Return or Enter on a focused button, which it then clicks, as Space does (and
// as Return does in dialogs and in GTK). For event filters of buttons.
bool pressesOnReturn(QObject* watched, QEvent* event);

// A plain icon button (no bezel, no background) that shows keyboard focus with a ring in the
// accent colour, once the keyboard has moved the focus in its window. It paints itself, so no
// style sheet is needed, and focus that shows no ring repaints nothing. A checkable one reports
// its state to assistive technology but leaves it to its owner: clicking does not change it.
class IconButton final : public QToolButton {
    Q_OBJECT
public:
    // `extra` pixels wider and taller than the icon, which sits in the middle.
    IconButton(const QString& name, int iconSize, int extra, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void nextCheckState() override {}

private:
    bool showsRing() const;

    int extra_;
};

}  // namespace kestrelwick
