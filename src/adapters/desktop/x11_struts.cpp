#include "adapters/desktop/x11_struts.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "adapters/desktop/x11_atoms.h"

namespace kestrelwick {

PixelRect strutFreeArea(PixelRect monitor, PixelSize root, const std::vector<Strut>& struts) {
    const int monitorRight = monitor.x + monitor.width - 1, monitorBottom = monitor.y + monitor.height - 1;  // inclusive
    int left = monitor.x, top = monitor.y;
    int right = monitorRight + 1, bottom = monitorBottom + 1;  // one past
    // Each strut as the rectangle it reserves along its root edge; where that meets the monitor,
    // the monitor's free part ends there.
    auto overlaps = [&](int start, int end, int low, int high) { return start <= high && end >= low; };
    for (const Strut& s : struts) {
        if (s.left > 0 && overlaps(s.leftStartY, s.leftEndY, monitor.y, monitorBottom) && s.left > monitor.x)
            left = std::max(left, std::min(s.left, monitorRight + 1));
        if (s.right > 0 && overlaps(s.rightStartY, s.rightEndY, monitor.y, monitorBottom) &&
            root.width - s.right <= monitorRight)
            right = std::min(right, std::max(root.width - s.right, monitor.x));
        if (s.top > 0 && overlaps(s.topStartX, s.topEndX, monitor.x, monitorRight) && s.top > monitor.y)
            top = std::max(top, std::min(s.top, monitorBottom + 1));
        if (s.bottom > 0 && overlaps(s.bottomStartX, s.bottomEndX, monitor.x, monitorRight) &&
            root.height - s.bottom <= monitorBottom)
            bottom = std::min(bottom, std::max(root.height - s.bottom, monitor.y));
    }
    if (right <= left || bottom <= top) return monitor;
    return {left, top, right - left, bottom - top};
}

namespace {
struct StrutCookies {
    xcb_get_property_cookie_t partial, strut;
};

StrutCookies askStruts(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t partial, xcb_atom_t strut) {
    return {xcb_get_property(connection, 0, window, partial, XCB_ATOM_CARDINAL, 0, 12),
            xcb_get_property(connection, 0, window, strut, XCB_ATOM_CARDINAL, 0, 4)};
}

// The first `count` values of a CARDINAL property, when it has them. A window destroyed since it
// was listed answers with an error, taken here and freed.
bool values(xcb_connection_t* connection, xcb_get_property_cookie_t cookie, int count, std::array<int, 12>& into) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, &error);
    const bool found = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 * count;
    if (found) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < count; ++i) into[static_cast<size_t>(i)] = static_cast<int>(std::min<uint32_t>(v[i], 1 << 16));
    }
    std::free(reply);
    std::free(error);
    return found;
}

std::optional<Strut> strutOf(xcb_connection_t* connection, const StrutCookies& cookies) {
    std::array<int, 12> v{};
    const bool isPartial = values(connection, cookies.partial, 12, v);
    std::array<int, 12> old{};
    const bool isStrut = values(connection, cookies.strut, 4, old);
    if (isPartial) return Strut{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
    if (!isStrut) return std::nullopt;
    constexpr int all = 1 << 16;  // the older property reserves along the whole edge
    return Strut{old[0], old[1], old[2], old[3], 0, all, 0, all, 0, all, 0, all};
}
}  // namespace

std::vector<Strut> X11Struts::read(std::uint32_t root) {
    if (!interned_) {
        const std::vector<xcb_atom_t> atoms =
            internAtoms(connection_, {"_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT", "_NET_CLIENT_LIST"});
        partial_ = atoms[0], strut_ = atoms[1], clients_ = atoms[2];
        interned_ = true;
    }
    std::vector<Strut> struts;
    if (strut_ == XCB_ATOM_NONE || partial_ == XCB_ATOM_NONE) return struts;
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection_, root);
    const xcb_get_property_cookie_t clientsCookie =
        xcb_get_property(connection_, 0, root, clients_, XCB_ATOM_WINDOW, 0, 1024);
    // Docks come and go seldom: the windows of the last reading are asked for in the same round
    // trip as the windows now.
    std::vector<StrutCookies> lastCookies;
    lastCookies.reserve(windows_.size());
    for (const xcb_window_t window : windows_) lastCookies.push_back(askStruts(connection_, window, partial_, strut_));

    std::vector<xcb_window_t> windows;
    xcb_generic_error_t* error = nullptr;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, treeCookie, &error)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    std::free(error);
    error = nullptr;
    if (xcb_get_property_reply_t* list = xcb_get_property_reply(connection_, clientsCookie, &error)) {
        if (list->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
            windows.insert(windows.end(), ids, ids + xcb_get_property_value_length(list) / 4);
        }
        std::free(list);
    }
    std::free(error);
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());

    // Each window now with its requests: those already sent, else new ones (the second round trip,
    // all sent before any is waited for). The replies for windows gone are not waited for.
    std::vector<StrutCookies> cookies;
    cookies.reserve(windows.size());
    auto discard = [this](const StrutCookies& gone) {
        xcb_discard_reply(connection_, gone.partial.sequence);
        xcb_discard_reply(connection_, gone.strut.sequence);
    };
    size_t last = 0;
    for (const xcb_window_t window : windows) {
        for (; last < windows_.size() && windows_[last] < window; ++last) discard(lastCookies[last]);
        if (last < windows_.size() && windows_[last] == window) cookies.push_back(lastCookies[last++]);
        else cookies.push_back(askStruts(connection_, window, partial_, strut_));
    }
    for (; last < windows_.size(); ++last) discard(lastCookies[last]);
    for (const StrutCookies& windowCookies : cookies)
        if (const std::optional<Strut> s = strutOf(connection_, windowCookies)) struts.push_back(*s);
    windows_ = std::move(windows);
    return struts;
}

}  // namespace kestrelwick
