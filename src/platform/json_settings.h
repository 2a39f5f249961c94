#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "platform/settings_store.h"

namespace kestrelwick {

// Settings in one JSON file, written whole and atomically on every change. Keys it does not know
// are kept. A file that cannot be parsed, or from which a read had to discard a value, is copied
// aside byte for byte once before the first write replaces it. A file that exists but cannot be
// read is never replaced. Failed writes leave the program working from memory; the next write
// carries every value.
class JsonSettingsStore final : public SettingsStore {
public:
    // The directory holding settings.json; created on the first write if missing.
    explicit JsonSettingsStore(QString directory);

    // $XDG_CONFIG_HOME/kestrelwick, or ~/.config/kestrelwick.
    static QString defaultDirectory();

    std::optional<std::vector<std::string>> stringArray(std::string_view key) override;
    std::optional<std::string> string(std::string_view key) override;
    std::optional<StringMap> stringMap(std::string_view key) override;

    void set(std::string_view key, const std::vector<std::string>& value) override;
    void set(std::string_view key, const std::string& value) override;
    void set(std::string_view key, const StringMap& value) override;

    QString filePath() const;

private:
    void write();

    QString directory_;
    QJsonObject object_;
    QByteArray original_;
    bool readable_ = true;
    bool mustKeepOriginal_ = false;
    QString keptAside_;
};

}  // namespace kestrelwick
