/*
 * Keeps settings in memory and mirrors them into settings.json. The constructor reads the file
 * once into loaded_; the typed getters answer from values_ first, then from loaded_, and note in
 * values_ what they could read. Each public set() stores its value, marks the key in pending_ and
 * calls write(), which compares the file with seen_, reads it again if it has changed, and merges
 * the pending keys into its text. keepAside() must succeed before unreadable content is replaced.
 * pending_ is emptied only after a successful write, so after a failure the keys wait for the next
 * set().
 */
#include "adapters/settings/json_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "adapters/settings/xdg_dirs.h"

namespace kestrelwick {
namespace {

// An empty array passes, so a stored [] reads back as an empty list and not as a missing value.
bool isStringArray(const QJsonValue& value) {
    if (!value.isArray()) return false;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) return false;
    }
    return true;
}

bool isStringMap(const QJsonValue& value) {
    if (!value.isObject()) return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) return false;
    }
    return true;
}

QString sentence(const QString& path, const QString& what) {
    // Both arguments go in with one arg() call, so a path that itself holds %2 is not filled in
    // again.
    return QStringLiteral("Changes are not being saved: %1 %2.").arg(QDir::toNativeSeparators(path), what);
}

}  // namespace

JsonSettingsStore::JsonSettingsStore(QString directory) : directory_(std::move(directory)) {
    if (directory_.isEmpty()) {
        // Without a directory write() returns at once, so this message stays for the life of the
        // store, while values that are set still live in values_.
        problem_ = QStringLiteral("Changes are not being saved: there is no home directory to keep settings.json in.");
        return;
    }
    // Temporary files of a write that was killed before its rename: settings.json.XXXXXX and
    // those of the copies kept aside.
    removeLeftoverTemporaries(directory_, [](QStringView name) {
        return name == u"settings.json" || name.startsWith(u"settings.json.unreadable-");
    });
    const FileRead read = readOwnRegularFile(filePath(), maxFileBytes);
    switch (read.status) {
        case FileRead::Status::Missing:
        case FileRead::Status::TooLarge: return;  // a file too large is kept aside at the first write
        // A refusal's reason is already a phrase such as "is a directory"; a failure's is the
        // system's error text and needs words around it.
        case FileRead::Status::Refused: problem_ = sentence(filePath(), read.reason); return;
        case FileRead::Status::Failed:
            problem_ = sentence(filePath(), QStringLiteral("could not be read (%1)").arg(read.reason));
            return;
        case FileRead::Status::Read: break;
    }
    JsonObjectScan scan = scanValidJsonObject(read.bytes);
    // loaded_ and seen_ stay empty here, so the first write reads the file again and, if it is
    // still unusable, copies it aside.
    if (!scan.ok) return;
    loaded_ = {read.identity, read.bytes, std::move(scan)};
    // With the snapshot in place, the first write need not read the file again if its identity is
    // still the same.
    seen_ = loaded_;
}

QString JsonSettingsStore::defaultDirectory() {
    const QString config = xdgConfigHome();
    return config.isEmpty() ? QString() : config + QStringLiteral("/kestrelwick");
}

QString JsonSettingsStore::filePath() const { return directory_ + QStringLiteral("/settings.json"); }

std::string JsonSettingsStore::savingProblem() const { return problem_.toStdString(); }

QByteArray JsonSettingsStore::rawValue(std::string_view key) const {
    if (auto it = values_.find(std::string(key)); it != values_.end()) return it->second.json;
    const QByteArray utf8(key.data(), static_cast<qsizetype>(key.size()));
    // Searched from the end, so that of two members with the same key the last counts, as in
    // setJsonMember(): {"a":"x","a":"y"} gives "y" for a.
    for (auto it = loaded_.scan.members.rbegin(); it != loaded_.scan.members.rend(); ++it) {
        if (jsonKeyIs(loaded_.bytes, *it, utf8)) return loaded_.bytes.mid(it->valueBegin, it->valueEnd - it->valueBegin);
    }
    return {};
}

bool JsonSettingsStore::hasKind(const QJsonValue& value, Kind kind) {
    switch (kind) {
        case Kind::StringArray: return isStringArray(value);
        case Kind::String: return value.isString();
        case Kind::Map: return isStringMap(value);
    }
    return false;
}

std::optional<std::vector<std::string>> JsonSettingsStore::stringArray(std::string_view key) {
    const QByteArray raw = rawValue(key);
    if (raw.isEmpty()) return std::nullopt;
    const QJsonValue value = parseJsonValue(raw);
    if (!hasKind(value, Kind::StringArray)) return std::nullopt;
    std::vector<std::string> result;
    for (const QJsonValue& element : value.toArray()) result.push_back(element.toString().toStdString());
    // The value is now known with its type, so it is written back should the file go missing or
    // become unusable. try_emplace() leaves a value from set() as it is.
    values_.try_emplace(std::string(key), Value{Kind::StringArray, raw});
    return result;
}

std::optional<std::string> JsonSettingsStore::string(std::string_view key) {
    const QByteArray raw = rawValue(key);
    if (raw.isEmpty()) return std::nullopt;
    const QJsonValue value = parseJsonValue(raw);
    if (!hasKind(value, Kind::String)) return std::nullopt;
    values_.try_emplace(std::string(key), Value{Kind::String, raw});
    return value.toString().toStdString();
}

std::optional<StringMap> JsonSettingsStore::stringMap(std::string_view key) {
    const QByteArray raw = rawValue(key);
    if (raw.isEmpty()) return std::nullopt;
    const QJsonValue value = parseJsonValue(raw);
    if (!hasKind(value, Kind::Map)) return std::nullopt;
    StringMap result;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        result.emplace(it.key().toStdString(), it.value().toString().toStdString());
    }
    values_.try_emplace(std::string(key), Value{Kind::Map, raw});
    return result;
}

void JsonSettingsStore::set(std::string_view key, const std::vector<std::string>& value) {
    QJsonArray array;
    for (const auto& element : value) array.append(utf8ToQString(element));
    set(key, Value{Kind::StringArray, memberJson(array)});
}

void JsonSettingsStore::set(std::string_view key, const std::string& value) {
    set(key, Value{Kind::String, memberJson(QJsonValue(utf8ToQString(value)))});
}

void JsonSettingsStore::set(std::string_view key, const StringMap& value) {
    QJsonObject object;
    for (const auto& [k, v] : value) object.insert(utf8ToQString(k), utf8ToQString(v));
    set(key, Value{Kind::Map, memberJson(object)});
}

void JsonSettingsStore::set(std::string_view key, Value value) {
    values_.insert_or_assign(std::string(key), std::move(value));
    // write() looks up each pending key with values_.at(), so the value has to be in values_
    // before write() runs.
    pending_.insert(std::string(key));
    write();
}

void JsonSettingsStore::fail(const QString& text) { problem_ = text; }

bool JsonSettingsStore::keepAside() {
    const QString path = filePath();
    const QString prefix = QStringLiteral("settings.json.unreadable-");
    const QDir dir(directory_);
    for (const QString& name : dir.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (sameContents(path, dir.filePath(name))) return true;  // this content is kept already
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    // A second copy in the same millisecond gets -2, the next -3. exists() follows links and is
    // false for a dangling one, so isSymLink() is asked too.
    for (int n = 2; QFileInfo(aside).exists() || QFileInfo(aside).isSymLink(); ++n) {
        aside = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    }
    const FileWrite copied = copyOwnRegularFile(path, aside);
    if (!copied.ok) {
        fail(sentence(path, QStringLiteral("could not be copied aside before being replaced (%1)").arg(copied.reason)));
        return false;
    }
    return true;
}

void JsonSettingsStore::write() {
    if (directory_.isEmpty()) return;
    const QString path = filePath();

    // The file as it is now: unchanged since last seen, or read again.
    enum class State { Missing, Parsed, Unusable } state = State::Missing;
    Snapshot disk;
    const FileIdentity identity = identifyOwnRegularFile(path);
    // The identity holds device, inode, size and both times, so an edit from outside normally
    // fails this test and the file is read again.
    if (seen_ && identity.size >= 0 && identity == seen_->identity) {
        disk = *seen_;
        state = State::Parsed;
    } else {
        const FileRead read = readOwnRegularFile(path, maxFileBytes);
        switch (read.status) {
            case FileRead::Status::Missing: break;
            case FileRead::Status::Refused: fail(sentence(path, read.reason)); return;
            case FileRead::Status::Failed:
                fail(sentence(path, QStringLiteral("could not be read (%1)").arg(read.reason)));
                return;
            case FileRead::Status::TooLarge: state = State::Unusable; break;
            case FileRead::Status::Read: {
                if (read.bytes.isEmpty()) break;  // nothing in it to keep
                disk = {read.identity, read.bytes, scanValidJsonObject(read.bytes)};
                state = disk.scan.ok ? State::Parsed : State::Unusable;
                break;
            }
        }
    }

    QByteArray text;
    JsonObjectScan scan;
    std::vector<std::string> keys;
    if (state == State::Parsed) {
        // Only what changed goes in; a value it replaces that could not be read is kept aside.
        bool replacesUnreadable = false;
        for (const std::string& key : pending_) {
            const QByteArray utf8 = QByteArray::fromStdString(key);
            for (auto it = disk.scan.members.rbegin(); it != disk.scan.members.rend(); ++it) {
                if (!jsonKeyIs(disk.bytes, *it, utf8)) continue;
                const QJsonValue old = parseJsonValue(
                    QByteArrayView(disk.bytes.constData() + it->valueBegin, it->valueEnd - it->valueBegin));
                // The old value is held against the kind about to replace it: with "a": 5 on disk
                // and a pending string for a, hasKind() is false and the whole file is copied
                // aside.
                replacesUnreadable = replacesUnreadable || !hasKind(old, values_.at(key).kind);
                break;
            }
        }
        if (replacesUnreadable && !keepAside()) return;
        // Text and scan are copies, so seen_ still describes the file on disk if the write fails
        // after setJsonMember() has moved the offsets.
        text = disk.bytes;
        scan = disk.scan;
        keys.assign(pending_.begin(), pending_.end());
    } else {
        // Nothing usable there: everything this store knows, after keeping aside what is there.
        if (state == State::Unusable && !keepAside()) return;
        text = "{}\n";
        scan = scanJsonObject(text);
        // The bytes loaded at start are not used here: what goes in is what was set or read with
        // its type, in the key order of the map.
        for (const auto& [key, value] : values_) keys.push_back(key);
    }
    // Each call moves the offsets in scan to fit the text it returns, so the two must be passed on
    // together.
    for (const std::string& key : keys) text = setJsonMember(text, scan, key, values_.at(key).json);

    const FileWrite written = replaceOwnRegularFile(path, text);
    if (!written.ok) {
        fail(sentence(path, QStringLiteral("could not be written (%1)").arg(written.reason)));
        return;
    }
    pending_.clear();
    problem_.clear();
    // The identity is taken after the replacement, since the new file has its own inode and times.
    seen_ = Snapshot{identifyOwnRegularFile(path), text, std::move(scan)};
}

}  // namespace kestrelwick
