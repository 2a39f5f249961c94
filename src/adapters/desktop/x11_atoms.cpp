/*
 * Queues the requests for all names before waiting for the first reply, then collects the replies
 * in the same order, so that an atom's index is its name's index.
 */
#include "adapters/desktop/x11_atoms.h"

#include <cstdlib>
#include <cstring>

namespace kestrelwick {

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection, std::initializer_list<const char*> names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        // A missing reply still takes its slot, or later atoms would move to the wrong index.
        atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
        std::free(reply);
    }
    return atoms;
}

}  // namespace kestrelwick
