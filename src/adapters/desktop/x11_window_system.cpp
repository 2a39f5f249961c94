#include "adapters/desktop/x11_window_system.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

#include "adapters/desktop/x11_atoms.h"

namespace kestrelwick {

namespace {
// Through XWayland the pointer stays where it last was over an X window.
bool pointerIsStale() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland");
}
}  // namespace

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
    : connection_(connection), root_(root), rootSize_(rootSize), struts_(connection), presses_(connection, root) {
    // A reading holds until the event loop next waits: what one activation asks (the docks of
    // each monitor, the pointer) costs one round trip, and the next activation reads afresh.
    forgetting_ = QObject::connect(QCoreApplication::eventDispatcher(), &QAbstractEventDispatcher::aboutToBlock,
                                   [this] { forget(); });
}

X11WindowSystem::~X11WindowSystem() {
    QObject::disconnect(forgetting_);
    forget();
}

X11WindowSystem::Reading& X11WindowSystem::reading() {
    if (!reading_) {
        Reading now;
        // Sent before the struts' requests, it goes with them and is answered before them.
        if (!pointerIsStale()) now.pointerSequence = xcb_query_pointer(connection_, root_).sequence;
        now.struts = struts_.read(root_);
        reading_ = std::move(now);
    }
    return *reading_;
}

void X11WindowSystem::forget() {
    if (reading_ && reading_->pointerSequence) xcb_discard_reply(connection_, *reading_->pointerSequence);
    reading_.reset();
}

std::optional<PixelRect> X11WindowSystem::dockFreeArea(PixelRect monitor) {
    // The work area the X server publishes spans every monitor; the struts say what is whose.
    return strutFreeArea(monitor, rootSize_, reading().struts);
}

void X11WindowSystem::skipTaskbar(NativeWindow window) {
    if (!stateInterned_) {
        const std::vector<xcb_atom_t> atoms =
            internAtoms(connection_, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE"});
        skipTaskbar_ = atoms[0], skipPager_ = atoms[1], state_ = atoms[2];
        stateInterned_ = true;
    }
    if (state_ == XCB_ATOM_NONE) return;
    // Set whole, not added to: the window is unmapped here, and Qt adds its own states to these
    // as it maps it. Without a window manager to drop them at each withdrawal, added states would
    // pile up, and Qt reads them all at every mapping and change.
    const xcb_atom_t states[2] = {skipTaskbar_, skipPager_};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), state_, XCB_ATOM_ATOM,
                        32, 2, states);
}

std::optional<PixelPoint> X11WindowSystem::pointer() {
    if (pointerIsStale()) return std::nullopt;
    // With the struts, which the opening asks for next (or asked for already).
    Reading& now = reading();
    if (now.pointerSequence) {
        xcb_generic_error_t* error = nullptr;
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(connection_, xcb_query_pointer_cookie_t{*now.pointerSequence}, &error);
        now.pointerSequence.reset();
        if (reply && reply->same_screen) now.pointer = PixelPoint{reply->root_x, reply->root_y};
        std::free(reply);
        std::free(error);
    }
    return now.pointer;
}

}  // namespace kestrelwick
