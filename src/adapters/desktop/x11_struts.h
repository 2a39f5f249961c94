#pragma once

#include <cstdint>
#include <vector>

#include "ports/window_system.h"

struct xcb_connection_t;

namespace kestrelwick {

// A dock's reservation (_NET_WM_STRUT_PARTIAL, or _NET_WM_STRUT with the ranges spanning the
// root): thickness from each root edge and the range along that edge, in device pixels.
struct Strut {
    int left = 0, right = 0, top = 0, bottom = 0;
    int leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    int topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
};

// What the docks' struts leave free of `monitor` (device pixels, as `root`): each strut takes
// only the monitors its range crosses, so a panel at the bottom of one monitor leaves the
// others whole, and a shorter monitor beside a taller one loses what its own panel covers.
PixelRect strutFreeArea(PixelRect monitor, PixelSize root, const std::vector<Strut>& struts);

// The struts of the docks on an X server: of the root's children (no window manager) and of the
// managed clients (a manager that frames docks).
class X11Struts {
public:
    explicit X11Struts(xcb_connection_t* connection) : connection_(connection) {}
    // The struts now. The struts of the windows of the last reading are asked for together with
    // the windows: one round trip, and a second only when windows came that the last one lacked.
    std::vector<Strut> read(std::uint32_t root);

private:
    xcb_connection_t* connection_;
    bool interned_ = false;  // the atoms, asked for once: an opening then costs one round trip
    std::uint32_t partial_ = 0, strut_ = 0, clients_ = 0;
    std::vector<std::uint32_t> windows_;  // of the last reading, in order
};

}  // namespace kestrelwick
