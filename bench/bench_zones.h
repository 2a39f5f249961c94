#pragma once
// The real zone database the benchmarks share, with a fixed user's zone so runs compare.

#include <string>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"

namespace kestrelwick::bench {

inline const QtTextService& text() {
    static QtTextService service;
    return service;
}

inline QtZoneDatabase& zones() {
    static QtZoneDatabase database(text(), {.currentZoneID = [] { return std::string("Europe/Berlin"); }});
    return database;
}

}  // namespace kestrelwick::bench
