/*
 * Follows the top-level windows of an X screen over its own xcb connection and keeps a growing
 * record of their mapping, unmapping and drawing. open() has to succeed before the other calls, as
 * it selects the root window's events and puts a damage object on the windows already there. After
 * that, pump() moves arrived events into the record. appearanceSince() only reads the record, so
 * nothing new shows up in it between pumps.
 */
#include "window_observer.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kestrelwick::bench {

std::int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

WindowObserver::~WindowObserver() {
    if (connection_) xcb_disconnect(connection_);
}

bool WindowObserver::open() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    // xcb_connect never returns null, so a failure shows only in the connection's error state; the
    // destructor still releases it.
    if (xcb_connection_has_error(connection_)) {
        std::fprintf(stderr, "cannot connect to the X display\n");
        return false;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "the X server has no Damage extension\n");
        return false;
    }
    // The server assigns extension event numbers, so drain() recognises damage events relative to
    // this base.
    damageEvent_ = damage->first_event;
    // The server enables the extension for this client only once the versions are agreed.
    std::free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selected before the tree is read, so a window created in between is found one way or the
    // other.
    xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
    // Windows that exist already (a program started before us).
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) watch(children[i]);
        std::free(tree);
    }
    xcb_flush(connection_);
    return true;
}

QSize WindowObserver::sizeOf(std::uint32_t window) {
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (!geometry) return {};
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    return size;
}

void WindowObserver::watch(std::uint32_t window) {
    // A window can turn up in the tree, at creation and at mapping; a second damage object would
    // report each drawing twice.
    if (std::find(watched_.begin(), watched_.end(), window) != watched_.end()) return;
    watched_.push_back(window);
    // One event per drawing request, so the time of the last one is exact.
    xcb_damage_create(connection_, xcb_generate_id(connection_), window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(connection_);
}

void WindowObserver::pump(int waitMs) {
    // poll() sees only the socket, so events already queued in memory could otherwise sit there
    // for up to waitMs.
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    drain();  // what xcb read already while waiting for a reply
    if (poll(&fd, 1, waitMs) > 0) drain();
}

void WindowObserver::drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The stamp is the time of reading, so a late pump gives late times.
        const std::int64_t at = nowNs();
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            events_.push_back({Event::Kind::Drawn, at, e->drawable,
                               QRect(e->area.x, e->area.y, e->area.width, e->area.height)});
        } else if (type == XCB_CREATE_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (!e->override_redirect) watch(e->window);  // menus and tooltips are not windows
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!e->override_redirect) {
                // Catches a window that was reparented to the root or dropped its override flag
                // after creation.
                watch(e->window);
                events_.push_back({Event::Kind::Mapped, at, e->window, {}});
            }
        } else if (type == XCB_UNMAP_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            events_.push_back({Event::Kind::Unmapped, at, e->window, {}});
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            // The server may reuse the id, and watch() would skip the new window if the old entry
            // stayed.
            std::erase(watched_, e->window);
        }
        std::free(event);
    }
}

// Takes the first mapping from index `from` on and counts the drawings after it, of whichever
// window. Drawn at 5, mapped at 10, drawn at 12 and 20 gives mappedNs 10, lastDrawnNs 20 and draws
// 2; a `from` past the end leaves the defaults.
Appearance appearanceSince(const WindowObserver& observer, std::size_t from) {
    Appearance a;
    const auto& events = observer.events();
    for (std::size_t i = from; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e.kind == WindowObserver::Event::Kind::Mapped && !a.mapped) {
            a.mapped = true;
            a.mappedNs = e.atNs;
        } else if (e.kind == WindowObserver::Event::Kind::Drawn && a.mapped) {
            a.drawn = true;
            a.lastDrawnNs = e.atNs;
            ++a.draws;
        }
    }
    return a;
}

}  // namespace kestrelwick::bench
