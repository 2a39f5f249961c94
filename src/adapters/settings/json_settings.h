#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "adapters/settings/json_text.h"
#include "adapters/settings/own_file.h"
#include "ports/settings_store.h"

namespace kestrelwick {

// Settings in one JSON file. Each write replaces only its own key in the file as it is on disk
// at that moment (read, replace that key's value, write atomically), so every other key, known
// or not, stays byte for byte as found, hand edits included; the values read at start are not
// refreshed from outside changes. A value Qt cannot read (a number out of range, nesting past
// Qt's depth) spoils only its own key. Only a regular file of the user's own (also through a link) of
// at most maxFileBytes is read or replaced. A file that cannot be parsed or is too large, or a
// value a write replaces that could not be read as its type, is first copied aside
// (settings.json.unreadable-<UTC time>), once per distinct content. A file that exists but cannot
// be read, or is not a regular file of the user's own, is never replaced. Failed writes leave
// the program working from memory, savingProblem() says why, and the next write that can succeed
// carries every value not yet written. At start, temporary files a killed write left beside the
// file (settings.json.XXXXXX, and those of the copies kept aside) are removed.
class JsonSettingsStore final : public SettingsStore {
public:
    static constexpr std::int64_t maxFileBytes = std::int64_t(64) << 20;

    // The directory holding settings.json; created on the first write if missing.
    explicit JsonSettingsStore(QString directory);

    // The kestrelwick folder in the user's configuration directory (see xdgConfigHome()).
    static QString defaultDirectory();

    std::optional<std::vector<std::string>> stringArray(std::string_view key) override;
    std::optional<std::string> string(std::string_view key) override;
    std::optional<StringMap> stringMap(std::string_view key) override;

    void set(std::string_view key, const std::vector<std::string>& value) override;
    void set(std::string_view key, const std::string& value) override;
    void set(std::string_view key, const StringMap& value) override;

    std::string savingProblem() const override;

private:
    enum class Kind { StringArray, String, Map };
    struct Value {
        Kind kind;
        QByteArray json;  // as written in the file
    };
    struct Snapshot {
        FileIdentity identity;
        QByteArray bytes;
        JsonObjectScan scan;
    };

    // Whether `value` is of `kind`: an array of strings, a string, an object of strings.
    static bool hasKind(const QJsonValue& value, Kind kind);

    QString filePath() const;
    void set(std::string_view key, Value value);
    // The raw JSON of a key: as last set, else as loaded; empty when there is none.
    QByteArray rawValue(std::string_view key) const;
    void write();
    bool keepAside();
    void fail(const QString& sentence);

    QString directory_;
    Snapshot loaded_;                    // the file as read at start (empty when unparseable)
    std::map<std::string, Value> values_;  // every key set since, and read at start with its type
    std::set<std::string> pending_;        // keys whose latest value is not on disk yet
    std::optional<Snapshot> seen_;         // the file as this store last read or wrote it
    QString problem_;
};

}  // namespace kestrelwick
