/*
 * Loads settings.json into an in-memory JSON object in the constructor and serves later reads from
 * that object. Each set() changes the object first and then calls write(), which saves the whole
 * of it. Two flags steer saving: readable_ being false stops it altogether, while
 * mustKeepOriginal_ makes write() copy the loaded bytes aside first. A getter can raise the second
 * flag too, so reading can affect the next save.
 */
#include "platform/json_settings.h"

#include "platform/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace kestrelwick {
namespace {

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

JsonSettingsStore::JsonSettingsStore(QString directory) : directory_(std::move(directory)) {
    QFile file(filePath());
    // A missing file is the normal first start: both flags keep their defaults, and the getters
    // return nullopt until something is set.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        readable_ = false;
        return;
    }
    original_ = file.readAll();
    // readAll() reports no failure of its own, so the file's error state tells a partial read from
    // a complete one. Taking a partial read as the original would lose the rest.
    if (file.error() != QFileDevice::NoError) {
        readable_ = false;
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(original_, &error);
    // An empty file also lands here, since empty text is not valid JSON. object_ stays empty and
    // original_ holds the bytes for write().
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        mustKeepOriginal_ = true;
        return;
    }
    object_ = document.object();
}

QString JsonSettingsStore::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kestrelwick");
}

QString JsonSettingsStore::filePath() const { return directory_ + QStringLiteral("/settings.json"); }

// An absent value and an unusable one both give nullopt, but only the unusable one marks the file
// to be kept. The list is all or nothing: ["UTC", 3] yields nullopt, not a list of one element.
std::optional<std::vector<std::string>> JsonSettingsStore::stringArray(std::string_view key) {
    const QJsonValue value = object_.value(toQString(key));
    if (value.isUndefined()) return std::nullopt;
    if (!value.isArray()) {
        mustKeepOriginal_ = true;
        return std::nullopt;
    }
    std::vector<std::string> result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) {
            mustKeepOriginal_ = true;
            return std::nullopt;
        }
        result.push_back(element.toString().toStdString());
    }
    return result;
}

std::optional<std::string> JsonSettingsStore::string(std::string_view key) {
    const QJsonValue value = object_.value(toQString(key));
    if (value.isUndefined()) return std::nullopt;
    // A JSON null is a present value, not an undefined one, so it counts as a wrong type here.
    if (!value.isString()) {
        mustKeepOriginal_ = true;
        return std::nullopt;
    }
    return value.toString().toStdString();
}

std::optional<StringMap> JsonSettingsStore::stringMap(std::string_view key) {
    const QJsonValue value = object_.value(toQString(key));
    if (value.isUndefined()) return std::nullopt;
    if (!value.isObject()) {
        mustKeepOriginal_ = true;
        return std::nullopt;
    }
    StringMap result;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            mustKeepOriginal_ = true;
            return std::nullopt;
        }
        result.emplace(it.key().toStdString(), it.value().toString().toStdString());
    }
    return result;
}

void JsonSettingsStore::set(std::string_view key, const std::vector<std::string>& value) {
    QJsonArray array;
    for (const auto& element : value) array.append(toQString(element));
    // Changed in memory before write(), so the value can be read back and goes out with a later
    // save even when this one fails.
    object_.insert(toQString(key), array);
    write();
}

void JsonSettingsStore::set(std::string_view key, const std::string& value) {
    object_.insert(toQString(key), toQString(value));
    write();
}

void JsonSettingsStore::set(std::string_view key, const StringMap& value) {
    QJsonObject object;
    for (const auto& [k, v] : value) object.insert(toQString(k), toQString(v));
    object_.insert(toQString(key), object);
    write();
}

void JsonSettingsStore::write() {
    if (!readable_) return;  // never replace what could not be read, and so not kept aside
    if (mustKeepOriginal_ && keptAside_.isEmpty()) {
        const QString aside = filePath() + QStringLiteral(".unreadable-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz"));
        // keptAside_ is set only after the copy succeeded, so a failed copy leaves settings.json
        // alone and is tried again at the next write.
        if (!writeFileAtomically(aside, original_)) return;
        keptAside_ = aside;
    }
    writeFileAtomically(filePath(), QJsonDocument(object_).toJson(QJsonDocument::Indented));
}

}  // namespace kestrelwick
