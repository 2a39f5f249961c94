#pragma once

#include <xcb/xcb.h>

#include <initializer_list>
#include <vector>

namespace kestrelwick {

// The atoms for `names`, in their order, asked for together (one round trip). Made where no
// client named them yet, so that they hold for clients that start later; XCB_ATOM_NONE for any
// the server did not answer.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection, std::initializer_list<const char*> names);

}  // namespace kestrelwick
