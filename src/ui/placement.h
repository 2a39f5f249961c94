#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ports/window_system.h"

namespace kestrelwick {

struct ScreenScale;

// The point to open at for an activation the host reported at `host`: hosts send 0 for what they
// do not know (MATE sends x = 0 and the panel's edge as y), and the pointer fills that in.
QPoint activationAnchor(QPoint host, QPoint pointer);

// The point to open at, in Qt's coordinates, for what a host reported in device pixels, where
// `pointer` is the pointer's position in device pixels when the window system tells it truly
// (X11), and nothing under XWayland, where it is stale: with a coordinate unknown and no pointer,
// nothing (the panel then opens where it opened last).
std::optional<QPoint> activationPoint(QPoint host, std::optional<QPoint> pointer, const std::vector<ScreenScale>& screens);

// For a whole point a host reported (device pixels): that point, unless it lies on no dock while
// the pointer lies on one; then the pointer, asked for only then. Plasma 5.27 at times reports an
// item on a bottom panel at its y within the panel (21 for an icon at 1177), as if the panel were
// at the top of the screen. A keyboard activation leaves the pointer elsewhere: the host's point.
QPoint hostPointOrPointer(QPoint host, const std::function<std::optional<QPoint>()>& pointer,
                          const std::function<bool(QPoint device)>& onDock);

// Where an open popup sits: the edge that faces its item (its top below a top panel, its bottom
// above a bottom one) stays where it is while its height changes, and it stays inside `available`.
struct PopupPlacement {
    enum class Kept { Top, Bottom };        // the edge that stays
    enum class Across { Centre, Left, Right };
    QRect available;
    Kept kept = Kept::Top;
    int edge = 0;  // the kept edge: the top's y, or one past the bottom
    Across across = Across::Centre;
    int x = 0;     // what `across` keeps: the centre, the left edge, or one past the right edge

    // The tallest the popup may grow from its kept edge inside the area.
    int room() const;
    // Where a popup of `size` goes, inside the area (its top-left corner first where it is too big).
    QRect geometry(QSize size) const;
};

// Beside a click at `anchor`: centred on it, below it when the click was in the upper half of the
// area and above it otherwise. Any point a host sends is safe, however far off the screen.
PopupPlacement popupPlacement(QPoint anchor, QRect available);

// Where a popup of `size` goes for a click at `anchor`, as placed by popupPlacement.
QPoint popupPosition(QSize size, QPoint anchor, QRect available);

// When no host has said where its item is: the corner of the available area beside the panel,
// whose edge is the one the work area leaves out of `screen` (top and bottom panels: the
// right-hand corner, where trays sit; side panels: the bottom one).
PopupPlacement cornerPlacement(QRect screen, QRect available);
QPoint cornerPosition(QSize size, QRect screen, QRect available);

// Hosts and the X server speak in device pixels; Qt's widgets in device-independent ones, which
// differ when Qt scales (Xft.dpi 192, QT_SCALE_FACTOR). Points and areas from outside are
// converted here and nowhere else, by the screen they are on.
struct ScreenScale {
    QRect logical;  // the screen's geometry as Qt gives it
    qreal ratio = 1;

    // The same screen in device pixels: Qt keeps a screen's origin and scales what lies within.
    QRect device() const;
};
std::vector<ScreenScale> screenScales();
QPoint fromDevicePixels(QPoint device, const std::vector<ScreenScale>& screens);
QRect fromDevicePixels(QRect device, const std::vector<ScreenScale>& screens);

// What the docks leave free of each monitor (device pixels), asked of the window system once a
// monitor for as long as this lives. One activation asks up to three times (is the host's point
// on a dock, is the pointer, where may the popup go), and an asking may be a round trip to the
// window system; so an activation keeps one of these for all three.
class DockAreas {
public:
    explicit DockAreas(WindowSystem& windowSystem) : windowSystem_(windowSystem) {}
    std::optional<PixelRect> freeArea(PixelRect monitor);

private:
    WindowSystem& windowSystem_;
    std::vector<std::pair<PixelRect, std::optional<PixelRect>>> known_;
};

// Whether a device point lies on a dock: on a screen, outside what the window system says that
// screen's docks leave free. Where it does not say (Wayland), on none.
bool onDock(QPoint device, DockAreas& docks, const std::vector<ScreenScale>& screens);

}  // namespace kestrelwick
