#include "adapters/settings/json_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cctype>
#include <cstring>

namespace kestrelwick {
namespace {

// UTF-8 to UTF-16 keeping a leading U+FEFF (QString::fromUtf8 drops it) and replacing invalid
// bytes as Qt does.
QString toQString(std::string_view text) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

// Qt's JSON parser drops a U+FEFF written as such at the start of a string, which would make
// "\uFEFFzoneIDs" read as "zoneIDs". Written as an escape, which means the same in JSON, it is
// kept. A raw U+FEFF is valid only inside strings, so this changes no other meaning.
QByteArray protectByteOrderMarks(QByteArrayView text) {
    QByteArray result(text.data(), text.size());
    result.replace(QByteArrayView("\xEF\xBB\xBF"), QByteArrayView("\\uFEFF"));
    return result;
}

// One JSON value, as it stands in a file, parsed by Qt; undefined when it is not one.
QJsonValue parseValue(QByteArrayView raw) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + protectByteOrderMarks(raw) + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the string starting at text[i] (a quote); -1 when it does not end.
qsizetype skipString(const QByteArray& text, qsizetype i) {
    const qsizetype n = text.size();
    for (++i; i < n; ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') return i + 1;
    }
    return -1;
}

// Past the value starting at text[i]; -1 when it does not end.
qsizetype skipValue(const QByteArray& text, qsizetype i) {
    const qsizetype n = text.size();
    if (i >= n) return -1;
    const char first = text[i];
    if (first == '"') return skipString(text, i);
    if (first == '{' || first == '[') {
        qsizetype depth = 0;
        while (i < n) {
            const char c = text[i];
            if (c == '"') {
                i = skipString(text, i);
                if (i < 0) return -1;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            else if (c == '}' || c == ']') --depth;
            ++i;
            if (depth == 0) return i;
        }
        return -1;
    }
    while (i < n && !isWhitespace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    return i;
}

// Past the string of RFC 8259 starting at text[i] (a quote): escapes as the grammar has them,
// no control characters, well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF); -1 when it is not one.
qsizetype validString(const QByteArray& text, qsizetype i) {
    const qsizetype n = text.size();
    auto byte = [&](qsizetype k) { return static_cast<unsigned char>(text[k]); };
    for (++i; i < n;) {
        const unsigned char c = byte(i);
        if (c == '"') return i + 1;
        if (c < 0x20) return -1;
        if (c == '\\') {
            if (i + 1 >= n) return -1;
            const char e = text[i + 1];
            if (e == 'u') {
                if (i + 6 > n) return -1;
                for (qsizetype k = i + 2; k < i + 6; ++k) {
                    if (!std::isxdigit(byte(k))) return -1;
                }
                i += 6;
            } else if (e != '\0' && std::strchr("\"\\/bfnrt", e)) {
                i += 2;
            } else {
                return -1;
            }
            continue;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        char32_t value;
        if (c >= 0xC2 && c <= 0xDF) length = 2, value = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, value = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, value = c & 0x07;
        else return -1;
        if (i + length > n) return -1;
        for (int k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return -1;
            value = (value << 6) | (byte(i + k) & 0x3F);
        }
        if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
            (value >= 0xD800 && value <= 0xDFFF))
            return -1;
        i += length;
    }
    return -1;
}

// Past the number of RFC 8259 starting at text[i]; -1 when it is not one. Its size does not matter.
qsizetype validNumber(const QByteArray& text, qsizetype i) {
    const qsizetype n = text.size();
    auto digit = [&](qsizetype k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
    if (i < n && text[i] == '-') ++i;
    if (!digit(i)) return -1;
    if (text[i] == '0') ++i;
    else while (digit(i)) ++i;
    if (i < n && text[i] == '.') {
        ++i;
        if (!digit(i)) return -1;
        while (digit(i)) ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digit(i)) return -1;
        while (digit(i)) ++i;
    }
    return i;
}

bool hasType(const QJsonValue& value, int kind) {
    switch (kind) {
        case 0: {  // array of strings
            if (!value.isArray()) return false;
            for (const QJsonValue& element : value.toArray()) {
                if (!element.isString()) return false;
            }
            return true;
        }
        case 1: return value.isString();
        default: {  // map of strings
            if (!value.isObject()) return false;
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (!it.value().isString()) return false;
            }
            return true;
        }
    }
}

// A value as it is written in the file, its lines after the first indented for a top-level member.
QByteArray memberJson(const QJsonValue& value) {
    if (!value.isArray() && !value.isObject()) {
        QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    }
    QByteArray text = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                                      : QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    if (text.endsWith('\n')) text.chop(1);
    text.replace("\n", "\n    ");
    return text;
}

QByteArray keyJson(std::string_view key) { return memberJson(QJsonValue(toQString(key))); }

// `text` with `key` set to `json`: the last member of that key replaced, or a member added;
// `scan` follows (offsets moved rather than the text scanned again, which a large file would feel).
QByteArray splice(const QByteArray& text, JsonSettingsStore::Scan& scan, std::string_view key, const QByteArray& json) {
    const QByteArray utf8(key.data(), static_cast<qsizetype>(key.size()));
    for (auto it = scan.members.rbegin(); it != scan.members.rend(); ++it) {
        if (!JsonSettingsStore::keyIs(text, *it, utf8)) continue;
        const qsizetype delta = json.size() - (it->valueEnd - it->valueBegin);
        QByteArray result = text.left(it->valueBegin) + json + text.mid(it->valueEnd);
        it->valueEnd += delta;
        for (auto later = it.base(); later != scan.members.end(); ++later) {
            later->keyBegin += delta;
            later->keyEnd += delta;
            later->valueBegin += delta;
            later->valueEnd += delta;
        }
        scan.close += delta;
        return result;
    }
    const QByteArray name = keyJson(key);
    const QByteArray member = "    " + name + ": " + json;
    qsizetype at;
    QByteArray result;
    if (scan.members.empty()) {
        at = scan.open + 1 + 1;  // after "{\n"
        result = text.left(scan.open + 1) + "\n" + member + "\n" + text.mid(scan.close);
        scan.close = at + member.size() + 1;
    } else {
        const qsizetype end = scan.members.back().valueEnd;
        at = end + 2;  // after ",\n"
        result = text.left(end) + ",\n" + member + text.mid(end);
        scan.close += 2 + member.size();
    }
    JsonSettingsStore::Member added{};
    added.keyBegin = at + 4;
    added.keyEnd = added.keyBegin + name.size();
    added.valueBegin = added.keyEnd + 2;
    added.valueEnd = added.valueBegin + json.size();
    scan.members.push_back(added);
    return result;
}

QString sentence(const QString& path, const QString& what) {
    return QStringLiteral("Changes are not being saved: %1 %2.").arg(QDir::toNativeSeparators(path), what);
}

}  // namespace

JsonSettingsStore::Scan JsonSettingsStore::scanObject(const QByteArray& text) {
    Scan scan;
    const qsizetype n = text.size();
    qsizetype i = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    auto skipSpace = [&] {
        while (i < n && isWhitespace(text[i])) ++i;
    };
    skipSpace();
    if (i >= n || text[i] != '{') return scan;
    scan.open = i++;
    skipSpace();
    if (i < n && text[i] == '}') {
        scan.close = i;
        scan.ok = true;
        return scan;
    }
    while (i < n) {
        Member member{};
        if (text[i] != '"') return scan;
        member.keyBegin = i;
        i = skipString(text, i);
        if (i < 0) return scan;
        member.keyEnd = i;
        skipSpace();
        if (i >= n || text[i] != ':') return scan;
        ++i;
        skipSpace();
        member.valueBegin = i;
        i = skipValue(text, i);
        if (i < 0) return scan;
        member.valueEnd = i;
        scan.members.push_back(member);
        skipSpace();
        if (i < n && text[i] == ',') {
            ++i;
            skipSpace();
            continue;
        }
        if (i < n && text[i] == '}') {
            scan.close = i;
            scan.ok = true;
            return scan;
        }
        return scan;
    }
    return scan;
}

bool JsonSettingsStore::isJsonText(const QByteArray& text) {
    const qsizetype n = text.size();
    qsizetype i = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    auto skipSpace = [&] {
        while (i < n && isWhitespace(text[i])) ++i;
    };
    // A key and its colon, at text[i].
    auto key = [&] {
        if (i >= n || text[i] != '"') return false;
        i = validString(text, i);
        if (i < 0) return false;
        skipSpace();
        if (i >= n || text[i] != ':') return false;
        ++i;
        return true;
    };
    std::vector<char> open;  // the containers the value at i is in, without a depth limit
    for (;;) {
        // A value.
        skipSpace();
        if (i >= n) return false;
        const char c = text[i];
        if (c == '{' || c == '[') {
            ++i;
            skipSpace();
            if (i < n && text[i] == (c == '{' ? '}' : ']')) {
                ++i;
            } else {
                open.push_back(c);
                if (c == '{' && !key()) return false;
                continue;
            }
        } else if (c == '"') {
            i = validString(text, i);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            i = validNumber(text, i);
        } else {
            bool literal = false;
            for (const QByteArrayView word : {QByteArrayView("true"), QByteArrayView("false"), QByteArrayView("null")}) {
                if (QByteArrayView(text).sliced(i).startsWith(word)) {
                    i += word.size();
                    literal = true;
                    break;
                }
            }
            if (!literal) return false;
        }
        if (i < 0) return false;
        // After a value: the next one, or the ends of containers.
        for (;;) {
            skipSpace();
            if (open.empty()) return i == n;
            if (i >= n) return false;
            if (text[i] == ',') {
                ++i;
                skipSpace();
                if (open.back() == '{' && !key()) return false;
                break;
            }
            if (text[i] != (open.back() == '{' ? '}' : ']')) return false;
            ++i;
            open.pop_back();
        }
    }
}

JsonSettingsStore::Scan JsonSettingsStore::scanUsable(const QByteArray& text) {
    // Qt refuses some valid JSON as a whole (a number out of a double's range, nesting deeper
    // than 1024); the rule is per key, so such a file is read all the same.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    const bool valid = error.error == QJsonParseError::NoError ? document.isObject() : isJsonText(text);
    return valid ? scanObject(text) : Scan{};
}

bool JsonSettingsStore::keyIs(const QByteArray& text, const Member& member, const QByteArray& key) {
    const QByteArrayView inner(text.constData() + member.keyBegin + 1, member.keyEnd - member.keyBegin - 2);
    if (!inner.contains('\\')) return inner == QByteArrayView(key);
    const QJsonValue decoded = parseValue(QByteArrayView(text.constData() + member.keyBegin, member.keyEnd - member.keyBegin));
    return decoded.isString() && decoded.toString().toUtf8() == key;
}

JsonSettingsStore::JsonSettingsStore(QString directory) : directory_(std::move(directory)) {
    if (directory_.isEmpty()) {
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
        case FileRead::Status::Refused: problem_ = sentence(filePath(), read.reason); return;
        case FileRead::Status::Failed:
            problem_ = sentence(filePath(), QStringLiteral("could not be read (%1)").arg(read.reason));
            return;
        case FileRead::Status::Read: break;
    }
    Scan scan = scanUsable(read.bytes);
    if (!scan.ok) return;
    loaded_ = {read.identity, read.bytes, std::move(scan)};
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
    for (auto it = loaded_.scan.members.rbegin(); it != loaded_.scan.members.rend(); ++it) {
        if (keyIs(loaded_.bytes, *it, utf8)) return loaded_.bytes.mid(it->valueBegin, it->valueEnd - it->valueBegin);
    }
    return {};
}

std::optional<std::vector<std::string>> JsonSettingsStore::stringArray(std::string_view key) {
    const QByteArray raw = rawValue(key);
    if (raw.isEmpty()) return std::nullopt;
    const QJsonValue value = parseValue(raw);
    if (!hasType(value, 0)) return std::nullopt;
    std::vector<std::string> result;
    for (const QJsonValue& element : value.toArray()) result.push_back(element.toString().toStdString());
    values_.try_emplace(std::string(key), Value{Kind::StringArray, raw});
    return result;
}

std::optional<std::string> JsonSettingsStore::string(std::string_view key) {
    const QByteArray raw = rawValue(key);
    if (raw.isEmpty()) return std::nullopt;
    const QJsonValue value = parseValue(raw);
    if (!hasType(value, 1)) return std::nullopt;
    values_.try_emplace(std::string(key), Value{Kind::String, raw});
    return value.toString().toStdString();
}

std::optional<StringMap> JsonSettingsStore::stringMap(std::string_view key) {
    const QByteArray raw = rawValue(key);
    if (raw.isEmpty()) return std::nullopt;
    const QJsonValue value = parseValue(raw);
    if (!hasType(value, 2)) return std::nullopt;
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
    for (const auto& element : value) array.append(toQString(element));
    set(key, Value{Kind::StringArray, memberJson(array)});
}

void JsonSettingsStore::set(std::string_view key, const std::string& value) {
    set(key, Value{Kind::String, memberJson(QJsonValue(toQString(value)))});
}

void JsonSettingsStore::set(std::string_view key, const StringMap& value) {
    QJsonObject object;
    for (const auto& [k, v] : value) object.insert(toQString(k), toQString(v));
    set(key, Value{Kind::Map, memberJson(object)});
}

void JsonSettingsStore::set(std::string_view key, Value value) {
    values_.insert_or_assign(std::string(key), std::move(value));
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
                disk = {read.identity, read.bytes, scanUsable(read.bytes)};
                state = disk.scan.ok ? State::Parsed : State::Unusable;
                break;
            }
        }
    }

    QByteArray text;
    Scan scan;
    std::vector<std::string> keys;
    if (state == State::Parsed) {
        // Only what changed goes in; a value it replaces that could not be read is kept aside.
        bool replacesUnreadable = false;
        for (const std::string& key : pending_) {
            const QByteArray utf8 = QByteArray::fromStdString(key);
            for (auto it = disk.scan.members.rbegin(); it != disk.scan.members.rend(); ++it) {
                if (!keyIs(disk.bytes, *it, utf8)) continue;
                const QJsonValue old = parseValue(
                    QByteArrayView(disk.bytes.constData() + it->valueBegin, it->valueEnd - it->valueBegin));
                replacesUnreadable = replacesUnreadable || !hasType(old, static_cast<int>(values_.at(key).kind));
                break;
            }
        }
        if (replacesUnreadable && !keepAside()) return;
        text = disk.bytes;
        scan = disk.scan;
        keys.assign(pending_.begin(), pending_.end());
    } else {
        // Nothing usable there: everything this store knows, after keeping aside what is there.
        if (state == State::Unusable && !keepAside()) return;
        text = "{}\n";
        scan = scanObject(text);
        for (const auto& [key, value] : values_) keys.push_back(key);
    }
    for (const std::string& key : keys) text = splice(text, scan, key, values_.at(key).json);

    const FileWrite written = replaceOwnRegularFile(path, text);
    if (!written.ok) {
        fail(sentence(path, QStringLiteral("could not be written (%1)").arg(written.reason)));
        return;
    }
    pending_.clear();
    problem_.clear();
    seen_ = Snapshot{identifyOwnRegularFile(path), text, std::move(scan)};
}

}  // namespace kestrelwick
