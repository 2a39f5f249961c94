#pragma once

#include <string>
#include <string_view>

namespace kestrelwick {

// Removes leading and trailing white space and line breaks (Unicode White_Space). Bytes that are
// not valid UTF-8 are kept as they are.
std::string trimWhitespaceAndNewlines(std::string_view text);

// Removes leading and trailing spaces (Unicode space separators) and tabs; line breaks stay.
std::string trimSpacesAndTabs(std::string_view text);

}  // namespace kestrelwick
