#pragma once

#include <string>

#include "ports/text_service.h"

namespace kestrelwick {

class ClockStore;

// The add field's actions. `search` is the field's text, cleared once a zone was added.
void submitSearch(std::string& search, ClockStore& store, const TextService& textService);
void chooseSearchResult(std::string& search, ClockStore& store, const std::string& identifier);

}  // namespace kestrelwick
