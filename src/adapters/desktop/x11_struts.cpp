#include "adapters/desktop/x11_struts.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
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
    std::vector<xcb_window_t> windows;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, treeCookie, nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    if (xcb_get_property_reply_t* list = xcb_get_property_reply(connection_, clientsCookie, nullptr)) {
        if (list->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
            windows.insert(windows.end(), ids, ids + xcb_get_property_value_length(list) / 4);
        }
        std::free(list);
    }
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.emplace_back(xcb_get_property(connection_, 0, window, partial_, XCB_ATOM_CARDINAL, 0, 12),
                             xcb_get_property(connection_, 0, window, strut_, XCB_ATOM_CARDINAL, 0, 4));
    auto values = [&](xcb_get_property_cookie_t cookie, int count, std::array<int, 12>& into) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        const bool found = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 * count;
        if (found) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < count; ++i) into[static_cast<size_t>(i)] = static_cast<int>(std::min<uint32_t>(v[i], 1 << 16));
        }
        std::free(reply);
        return found;
    };
    for (const auto& [partialCookie, strutCookie] : cookies) {
        std::array<int, 12> v{};
        const bool isPartial = values(partialCookie, 12, v);
        std::array<int, 12> old{};
        const bool isStrut = values(strutCookie, 4, old);
        if (!isPartial && !isStrut) continue;
        Strut s;
        if (isPartial) {
            s = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
        } else {  // the older property reserves along the whole edge
            constexpr int all = 1 << 16;
            s = {old[0], old[1], old[2], old[3], 0, all, 0, all, 0, all, 0, all};
        }
        struts.push_back(s);
    }
    return struts;
}

}  // namespace kestrelwick
