#pragma once

#include "ports/window_system.h"

namespace kestrelwick {

// Where Qt gives all there is (Wayland, where a client learns nothing of docks or of the pointer
// elsewhere; the offscreen platform): no docks beyond Qt's work area, no pointer, no presses.
class NoWindowSystem final : public WindowSystem {
public:
    std::optional<PixelRect> dockFreeArea(PixelRect) override { return std::nullopt; }
    void skipTaskbar(NativeWindow) override {}
    std::optional<PixelPoint> pointer() override { return std::nullopt; }
    void watchPresses(std::function<void()>) override {}
    void stopWatchingPresses() override {}
};

}  // namespace kestrelwick
