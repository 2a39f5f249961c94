#pragma once

#include <string>

namespace kestrelwick {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void clear() = 0;
    virtual void setText(const std::string& text) = 0;
};

// Whether the program starts when the user logs in.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual bool registerItem() = 0;    // true on success
    virtual bool unregisterItem() = 0;  // true on success
    virtual bool isEnabled() = 0;
};

}  // namespace kestrelwick
