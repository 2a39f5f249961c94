/*
 * Strips white space from both ends of UTF-8 text, judging whole code points rather than bytes.
 * Both public functions hand their own predicate to one template, which decodes forward: first
 * past the leading run, then over the rest. A byte that does not decode counts as content, so it
 * ends the trimming at either end.
 */
#include "core/base/utf8.h"

#include <cstdint>

namespace kestrelwick {
namespace {

// Decodes one well-formed UTF-8 sequence at text[pos]; length 0 when it is not one.
struct Decoded {
    char32_t codePoint = 0;
    std::size_t length = 0;
};

Decoded decodeAt(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return {};
    }
    // Tested before the loop reads the continuation bytes, so a sequence cut off by the end of the
    // text is refused, not read past.
    if (pos + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // below 0x80, so this overlong form is refused.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, length};
}

bool isSpaceSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isSpaceOrTab(char32_t c) { return c == '\t' || isSpaceSeparator(c); }

bool isWhitespaceOrNewline(char32_t c) {
    return isSpaceOrTab(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <typename Predicate>
std::string trim(std::string_view text, Predicate shouldTrim) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decodeAt(text, begin);
        if (d.length == 0 || !shouldTrim(d.codePoint)) break;
        begin += d.length;
    }
    // Walk forward over the rest, remembering where the last kept character ends.
    std::size_t end = begin;
    std::size_t pos = begin;
    while (pos < text.size()) {
        const Decoded d = decodeAt(text, pos);
        // A byte that does not decode is stepped over alone, so decoding resumes at the very next
        // one.
        const std::size_t length = d.length == 0 ? 1 : d.length;
        if (d.length == 0 || !shouldTrim(d.codePoint)) end = pos + length;
        pos += length;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, isWhitespaceOrNewline);
}

std::string trimSpacesAndTabs(std::string_view text) { return trim(text, isSpaceOrTab); }

}  // namespace kestrelwick
