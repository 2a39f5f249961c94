#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <optional>

namespace kestrelwick {

class ClockPanel;

// The point to open at for an activation the host reported at `host`: hosts send 0 for what they
// do not know (MATE sends x = 0 and the panel's edge as y), and the pointer fills that in.
QPoint activationAnchor(QPoint host, QPoint pointer);

// Where a popup of `size` goes for a click at `anchor`: centred on it, below it when the click was
// in the upper half of the screen and above it otherwise, inside the available area.
QPoint popupPosition(QSize size, QPoint anchor, QRect available);

// The window the panel lives in: a frameless popup beside the tray item that closes on Escape,
// on a click elsewhere and on the item again; or, with no tray at all, an ordinary window.
class PanelWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PanelWindow(ClockPanel* panel, bool ordinaryWindow, QWidget* parent = nullptr);

    ClockPanel* panel() const { return panel_; }
    bool isOrdinaryWindow() const { return ordinary_; }
    void setOrdinaryWindow(bool ordinary);

    // Opens beside the point (or at the pointer), or closes; a toggle right after the panel closed
    // itself on the same click is ignored.
    void toggle(std::optional<QPoint> anchor);
    void open(std::optional<QPoint> anchor);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void closeItself();

    ClockPanel* panel_;
    bool ordinary_;
    QElapsedTimer sinceSelfClose_;
};

}  // namespace kestrelwick
