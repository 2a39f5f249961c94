/*
 * Handles UTF-8 text byte by byte when it is pure ASCII and through QString otherwise, without
 * state.
 */
#pragma once

#include "ports/text_service.h"

namespace kestrelwick {

class QtTextService final : public TextService {
public:
    std::string uppercased(std::string_view text) const override;
    std::size_t characterCount(std::string_view text) const override;
    std::string caseFolded(std::string_view text) const override;
};

}  // namespace kestrelwick
