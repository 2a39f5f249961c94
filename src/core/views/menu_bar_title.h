#pragma once

#include <string>

namespace kestrelwick {

class ClockStore;

// The menu-bar zone's label, two spaces and its day and time ("PST  Tue 3:07 PM"), at the
// store's `now`; the user's zone stands in for a menu-bar zone that names no zone.
std::string menuBarTitle(const ClockStore& store);

}  // namespace kestrelwick
