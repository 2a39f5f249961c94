#include "adapters/desktop/x11_window_system.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

#include "adapters/desktop/x11_atoms.h"

namespace kestrelwick {

std::unique_ptr<X11WindowSystem> X11WindowSystem::forThisDisplay() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;  // Wayland, offscreen
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = setup ? xcb_setup_roots_iterator(setup).data : nullptr;
    if (!screen) return nullptr;
    return std::make_unique<X11WindowSystem>(connection, screen->root,
                                             PixelSize{screen->width_in_pixels, screen->height_in_pixels});
}

X11WindowSystem::X11WindowSystem(xcb_connection_t* connection, std::uint32_t root, PixelSize rootSize)
    : connection_(connection), root_(root), rootSize_(rootSize), struts_(connection), presses_(connection, root) {}

std::optional<PixelRect> X11WindowSystem::dockFreeArea(PixelRect monitor) {
    // The work area the X server publishes spans every monitor; the struts say what is whose.
    return strutFreeArea(monitor, rootSize_, struts_.read(root_));
}

void X11WindowSystem::skipTaskbar(NativeWindow window) {
    if (!stateInterned_) {
        const std::vector<xcb_atom_t> atoms =
            internAtoms(connection_, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE"});
        skipTaskbar_ = atoms[0], skipPager_ = atoms[1], state_ = atoms[2];
        stateInterned_ = true;
    }
    if (state_ == XCB_ATOM_NONE) return;
    const xcb_atom_t states[2] = {skipTaskbar_, skipPager_};
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window), state_, XCB_ATOM_ATOM,
                        32, 2, states);
}

std::optional<PixelPoint> X11WindowSystem::pointer() {
    // Through XWayland the pointer stays where it last was over an X window.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland"))
        return std::nullopt;
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    std::optional<PixelPoint> at;
    if (reply && reply->same_screen) at = PixelPoint{reply->root_x, reply->root_y};
    std::free(reply);
    return at;
}

}  // namespace kestrelwick
