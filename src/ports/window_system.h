#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace kestrelwick {

// Device pixels: what hosts and the X server speak in (Qt's widgets may scale their own).
struct PixelPoint {
    int x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};
struct PixelSize {
    int width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// A window as the window system numbers it (an X window id).
using NativeWindow = std::uint64_t;

// What the popup asks of the window system beyond what Qt offers: where the docks are, a hint
// for the window manager, the pointer, and presses anywhere on the screen.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // What the docks (panels, taskbars) leave free of `monitor`, or nothing when the window
    // system does not say where they are.
    virtual std::optional<PixelRect> dockFreeArea(PixelRect monitor) = 0;
    // Asks the window manager to leave `window` out of taskbars and pagers, as a menu is. Asked
    // before every mapping: managers drop it when a window is withdrawn.
    virtual void skipTaskbar(NativeWindow window) = 0;
    // The pointer's position, when the window system reports it as it is; nothing where it is
    // stale (XWayland, whose pointer stays where it last was over an X window) or unknown.
    virtual std::optional<PixelPoint> pointer() = 0;
    // From now on `pressed` runs at every press of a pointer button (not the wheel) anywhere on
    // the screen, the bare desktop's too, until stopWatchingPresses(); one watcher at a time.
    virtual void watchPresses(std::function<void()> pressed) = 0;
    virtual void stopWatchingPresses() = 0;
};

}  // namespace kestrelwick
