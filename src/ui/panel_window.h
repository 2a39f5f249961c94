#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <optional>

#include "ui/placement.h"

class QScreen;

namespace kestrelwick {

class ClockPanel;
class WindowSystem;

// The window the panel lives in: a frameless popup beside the tray item that closes on Escape,
// on a click elsewhere and on the item again; or, with no tray at all, an ordinary window.
class PanelWindow final : public QWidget {
    Q_OBJECT
public:
    // `windowSystem` says where the docks are and reports presses outside; it outlives the window.
    PanelWindow(ClockPanel* panel, bool ordinaryWindow, WindowSystem& windowSystem, QWidget* parent = nullptr);
    ~PanelWindow() override;

    ClockPanel* panel() const { return panel_; }
    bool isOrdinaryWindow() const { return ordinary_; }
    void setOrdinaryWindow(bool ordinary);

    // Opens beside the point a host reported, or closes; a toggle right after the panel closed
    // itself on the same click is ignored, and so is one that would close it within the
    // desktop's double-click interval of its opening (hosts send a double click as two
    // activations). Without a point (or with one on no screen) the popup opens at the last point
    // a host reported, else in the corner beside the panel. An ordinary window is shown and
    // raised.
    // `docks`: what an activation has already read of the docks, else they are read now.
    void toggle(std::optional<QPoint> anchor, DockAreas* docks = nullptr);
    void open(std::optional<QPoint> anchor, DockAreas* docks = nullptr);
    // A pointer button was pressed at `at`, anywhere on the screen (on X11 the popup watches every
    // press while it is open, the bare desktop's too, where no focus moves): outside the popup
    // it closes, and the same click on the item then does not open it again; within the
    // double-click interval of the opening it is the second click of a double click, and the
    // popup stays.
    void pointerPressed(QPoint at);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void matchInactiveColours();
    // Paints the window whole in its first picture, and nothing again after it.
    void paintWholeOnce();
    // Takes the focus. On X11, once the window has shown its first picture (at once when it is
    // exposed already): Qt asks the server for it with a round trip as the mapping is reported,
    // which would otherwise hold up that picture.
    void activateWhenPainted();
    void closeItself();
    void closeUnlessOwnPopup();
    // One move and resize to the panel's size: a popup by its placement, a window at its place.
    void fitToPanel();
    void watchClicksOutside(bool watch);
    // Within the desktop's double-click interval of the popup's opening.
    bool justOpened() const;

    ClockPanel* panel_;
    bool ordinary_;
    QElapsedTimer sinceSelfClose_;
    QElapsedTimer sinceOpen_;
    std::optional<QPoint> lastAnchor_;
    bool activationWaits_ = false;
    std::optional<PopupPlacement> placement_;  // of the popup while it is open
    WindowSystem& windowSystem_;
    bool watchingPresses_ = false;
    bool activeSinceOpen_ = false;  // a deactivation reported late must not close a new opening
};

}  // namespace kestrelwick
