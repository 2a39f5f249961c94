#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrelwick {

// Unicode-aware text operations on UTF-8. Invalid UTF-8 is accepted everywhere.
class TextService {
public:
    virtual ~TextService() = default;
    virtual std::string uppercased(std::string_view text) const = 0;
    // The number of user-perceived characters (a letter with a combining mark is one).
    virtual std::size_t characterCount(std::string_view text) const = 0;
    // A form in which two texts that differ only in case are equal; `contains` on folded
    // texts is case-insensitive containment.
    virtual std::string caseFolded(std::string_view text) const = 0;
};

}  // namespace kestrelwick
