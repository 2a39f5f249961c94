#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelwick {

using StringMap = std::map<std::string, std::string>;

// A persistent store of typed values under string keys. A typed read gives nothing when the key
// is missing or holds another type. Writes replace the key's whole value and report nothing.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<std::vector<std::string>> stringArray(std::string_view key) = 0;
    virtual std::optional<std::string> string(std::string_view key) = 0;
    // A map whose values are all strings; nothing when any value is not a string.
    virtual std::optional<StringMap> stringMap(std::string_view key) = 0;

    virtual void set(std::string_view key, const std::vector<std::string>& value) = 0;
    virtual void set(std::string_view key, const std::string& value) = 0;
    virtual void set(std::string_view key, const StringMap& value) = 0;

    // Why changes are not being kept, as one sentence for the user that names the file; empty
    // while they are.
    virtual std::string savingProblem() const { return {}; }
};

}  // namespace kestrelwick
