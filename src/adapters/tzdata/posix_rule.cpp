/*
 * Checks a whole POSIX TZ rule in one forward pass and gives back only the standard name. The
 * helpers share the position i_ and move it as they accept text; nothing backs up after a failure,
 * so the first false ends the parse.
 */
#include "adapters/tzdata/posix_rule.h"

#include <cctype>

namespace kestrelwick {
namespace {

// Walks the text once from the front; each part says whether the text goes on as a rule there.
class PosixRuleReader {
public:
    explicit PosixRuleReader(std::string_view text) : s_(text) {}

    // "CET-1CEST,M3.5.0,M10.5.0/3" goes name CET, offset -1, name CEST, then two dates. The text
    // may also end after the first offset ("JST-9") or after the daylight name or its offset.
    std::optional<std::string> standardName() {
        std::string standard;
        if (!name(&standard) || !time(24)) return std::nullopt;
        if (done()) return standard;
        if (!name(nullptr)) return std::nullopt;
        // The daylight offset is optional, so a comma right after the name goes straight to the
        // dates.
        if (!done() && s_[i_] != ',' && !time(24)) return std::nullopt;
        if (done()) return standard;
        if (!take(',') || !date() || !take(',') || !date() || !done()) return std::nullopt;
        return standard;
    }

private:
    bool done() const { return i_ == s_.size(); }
    bool take(char c) {
        if (done() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool name(std::string* out) {
        std::size_t from = i_, to = i_;
        if (take('<')) {
            from = to = i_;
            while (to < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[to])) ||
                                      s_[to] == '+' || s_[to] == '-')) {
                ++to;
            }
            i_ = to;
            if (!take('>')) return false;
        } else {
            while (to < s_.size() && std::isalpha(static_cast<unsigned char>(s_[to]))) ++to;
            i_ = to;
        }
        // The brackets are not counted: "<+03>" has exactly the three characters needed.
        if (to - from < 3) return false;
        if (out) *out = std::string(s_.substr(from, to - from));
        return true;
    }
    // Stopping at three digits keeps value below 1000, so it can't overflow; a fourth digit stays
    // unread and fails the step that follows.
    bool number(int max) {
        int value = 0, digits = 0;
        while (!done() && digits < 3 && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
            value = value * 10 + (s_[i_++] - '0');
            ++digits;
        }
        return digits > 0 && value <= max;
    }
    bool time(int maxHours) {
        if (!take('+')) take('-');
        if (!number(maxHours)) return false;
        // Up to two more parts, minutes and seconds, may follow: "-3:30" reads 3, then 30.
        for (int part = 0; part < 2 && take(':'); ++part) {
            if (!number(59)) return false;
        }
        return true;
    }
    bool date() {
        if (take('J')) {
            if (!number(365)) return false;
        } else if (take('M')) {
            if (!number(12) || !take('.') || !number(5) || !take('.') || !number(6)) return false;
        } else if (!number(365)) {
            return false;
        }
        // The time of the change is optional and may be signed, with hours up to 167.
        return !take('/') || time(167);
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<std::string> posixRuleStandardName(std::string_view rule) {
    return PosixRuleReader(rule).standardName();
}

}  // namespace kestrelwick
