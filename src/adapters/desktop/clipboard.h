#pragma once

#include "ports/desktop_services.h"

namespace kestrelwick {

// The desktop's clipboard, plain text.
class QtClipboard final : public Clipboard {
public:
    void clear() override;
    void setText(const std::string& text) override;
};

}  // namespace kestrelwick
