#pragma once

// Reading a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30", "JST-9"), as TZ may give
// one and a zone file closes with one, the way glibc takes it.

#include <optional>
#include <string>
#include <string_view>

namespace kestrelwick {

// The rule's standard time's name ("CET", "+0330"), or nothing for text that is no rule: names of
// three or more letters (or anything in angle brackets), offsets up to 24 hours, and optional
// change dates.
std::optional<std::string> posixRuleStandardName(std::string_view rule);

}  // namespace kestrelwick
