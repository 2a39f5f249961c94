#pragma once

#include <QMetaObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "adapters/desktop/x11_presses.h"
#include "adapters/desktop/x11_struts.h"
#include "ports/window_system.h"

struct xcb_connection_t;

namespace kestrelwick {

// The window system as Qt's X11 connection reaches it: the docks' struts, the window state
// hints, the pointer, and XInput 2's raw presses. The struts and the pointer are read together,
// once a turn of the event loop: the first asking reads both, in one round trip.
class X11WindowSystem final : public WindowSystem {
public:
    // For Qt's X11 connection; nothing when Qt runs on another platform (Wayland, offscreen).
    // Once the QApplication exists.
    static std::unique_ptr<X11WindowSystem> forThisDisplay();
    // In the main thread, once the QCoreApplication exists: its event loop ends each reading.
    X11WindowSystem(xcb_connection_t* connection, std::uint32_t root, PixelSize rootSize);
    ~X11WindowSystem() override;

    std::optional<PixelRect> dockFreeArea(PixelRect monitor) override;
    void skipTaskbar(NativeWindow window) override;
    std::optional<PixelPoint> pointer() override;
    void watchPresses(std::function<void()> pressed) override { presses_.watch(std::move(pressed)); }
    void stopWatchingPresses() override { presses_.stop(); }

private:
    struct Reading {
        std::vector<Strut> struts;
        std::optional<unsigned int> pointerSequence;  // the pointer's request, until its reply is taken
        std::optional<PixelPoint> pointer;
    };
    Reading& reading();
    void forget();  // the reading, and the pointer's reply if nobody took it

    xcb_connection_t* connection_;
    std::uint32_t root_;
    PixelSize rootSize_;
    X11Struts struts_;
    X11RawPresses presses_;
    bool stateInterned_ = false;  // the state atoms, asked for once: an opening then costs no round trip
    std::uint32_t skipTaskbar_ = 0, skipPager_ = 0, state_ = 0;
    std::optional<Reading> reading_;  // of this turn of the event loop
    QMetaObject::Connection forgetting_;
};

}  // namespace kestrelwick
