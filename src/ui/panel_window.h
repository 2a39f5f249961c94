#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <optional>

class QScreen;

namespace kestrelwick {

class ClockPanel;

// The point to open at for an activation the host reported at `host`: hosts send 0 for what they
// do not know (MATE sends x = 0 and the panel's edge as y), and the pointer fills that in.
QPoint activationAnchor(QPoint host, QPoint pointer);

// The point to open at for what a host reported, where `pointer` is the pointer's position when
// the window system tells it truly (X11), and nothing under XWayland, where it is stale: with a
// coordinate unknown and no pointer, nothing (the panel then opens where it opened last).
std::optional<QPoint> activationPoint(QPoint host, std::optional<QPoint> pointer);

// The pointer's position when the window system reports it as it is: X11, not through XWayland
// (whose pointer stays where it last was over an X window) nor on Wayland.
std::optional<QPoint> livePointer();

// Where a popup of `size` goes for a click at `anchor`: centred on it, below it when the click was
// in the upper half of the screen and above it otherwise, inside the available area. Any point a
// host sends is safe, however far off the screen.
QPoint popupPosition(QSize size, QPoint anchor, QRect available);

// Where a popup of `size` goes when no host has said where its item is: the corner of the
// available area beside the panel, whose edge is the one the work area leaves out of `screen`
// (top and bottom panels: the right-hand corner, where trays sit; side panels: the bottom one).
QPoint cornerPosition(QSize size, QRect screen, QRect available);

// The window the panel lives in: a frameless popup beside the tray item that closes on Escape,
// on a click elsewhere and on the item again; or, with no tray at all, an ordinary window.
class PanelWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PanelWindow(ClockPanel* panel, bool ordinaryWindow, QWidget* parent = nullptr);

    ClockPanel* panel() const { return panel_; }
    bool isOrdinaryWindow() const { return ordinary_; }
    void setOrdinaryWindow(bool ordinary);

    // Opens beside the point a host reported, or closes; a toggle right after the panel closed
    // itself on the same click is ignored. Without a point (or with one on no screen) the popup
    // opens at the last point a host reported, else in the corner beside the panel. An ordinary
    // window is shown and raised.
    void toggle(std::optional<QPoint> anchor);
    void open(std::optional<QPoint> anchor);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void matchInactiveColours();
    void closeItself();
    void closeUnlessOwnPopup();
    void place(const QScreen* screen, QRect available);

    ClockPanel* panel_;
    bool ordinary_;
    QElapsedTimer sinceSelfClose_;
    std::optional<QPoint> lastAnchor_;
    bool activeSinceOpen_ = false;  // a deactivation reported late must not close a new opening
};

}  // namespace kestrelwick
