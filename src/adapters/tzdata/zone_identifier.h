#pragma once

// Which zone identifiers may be looked up as files under the zone directory.

#include <string>
#include <string_view>

namespace kestrelwick {

// Whether `id` is a relative path of the characters tzdb uses, with no empty, "." or ".." piece,
// so that it names a file below the zone directory and nothing outside it.
inline bool isSafeIdentifier(const std::string& id) {
    if (id.empty() || id.size() > 255 || id.front() == '/' || id.back() == '/') return false;
    std::size_t start = 0;
    while (start <= id.size()) {
        std::size_t slash = id.find('/', start);
        if (slash == std::string::npos) slash = id.size();
        const std::string_view piece(id.data() + start, slash - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        for (char c : piece) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+' || c == '.';
            if (!ok) return false;
        }
        start = slash + 1;
    }
    return true;
}

}  // namespace kestrelwick
