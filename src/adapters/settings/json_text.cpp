/*
 * Finds and edits the top-level members of a JSON object by byte offset, so that the rest of the
 * text stays as it is. Text read from disk goes through scanValidJsonObject(), which checks it
 * with Qt or isJsonText() and then has scanJsonObject() note where keys and values stand.
 * jsonKeyIs() and parseJsonValue() read single pieces at those offsets. setJsonMember() splices in
 * JSON made by memberJson() and shifts the scan along with it, so a scan fits one text only and
 * must be passed on with the text returned.
 */
#include "adapters/settings/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cctype>
#include <cstring>

namespace kestrelwick {
namespace {

// Qt's JSON parser drops a U+FEFF written as such at the start of a string, which would make
// "\uFEFFzoneIDs" read as "zoneIDs". Written as an escape, which means the same in JSON, it is
// kept. A raw U+FEFF is valid only inside strings, so this changes no other meaning.
QByteArray protectByteOrderMarks(QByteArrayView text) {
    QByteArray result(text.data(), text.size());
    result.replace(QByteArrayView("\xEF\xBB\xBF"), QByteArrayView("\\uFEFF"));
    return result;
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the string starting at text[i] (a quote); -1 when it does not end.
qsizetype skipString(const QByteArray& text, qsizetype i) {
    const qsizetype n = text.size();
    for (++i; i < n; ++i) {
        // The byte after a backslash is passed over unseen, so the escaped quote in "a\"b" does
        // not end the string.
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
        // Both kinds of bracket share one counter and are not matched to each other, which is
        // enough for text already checked. Counting in place of recursion lets the nesting be of
        // any depth.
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
    // char may be signed; a byte above 0x7F could then be negative, which would break the range
    // tests and the call to isxdigit().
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
                // strchr() also matches the zero that ends its list, so a zero byte after the
                // backslash is ruled out before the call.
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
        // Two-byte forms need no test against overlong values, since C2 already starts at U+0080.
        // ED A0 80 builds up 0xD, 0x360, then 0xD800, a surrogate, and is refused.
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
    // A leading zero stands alone: for 01 the scan stops before the 1, and isJsonText() then
    // refuses the text because of what is left over.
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

QByteArray keyJson(std::string_view key) { return memberJson(QJsonValue(utf8ToQString(key))); }

}  // namespace

QString utf8ToQString(std::string_view text) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QJsonValue parseJsonValue(QByteArrayView raw) {
    QJsonParseError error{};
    // Qt reads the piece as the one element of an array, so a bare string or number can be parsed
    // too. An empty piece gives [] and 1,2 gives two elements; the size test refuses both.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + protectByteOrderMarks(raw) + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}

JsonObjectScan scanJsonObject(const QByteArray& text) {
    JsonObjectScan scan;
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
        JsonMember member{};
        if (text[i] != '"') return scan;
        // For {"a":1} the key spans 1 to 4, the value 5 to 6, and close is 6; an end offset is one
        // past the last byte.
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
            // A key must follow the comma, so {"a":1,} comes out not ok although members already
            // holds a; callers have to look at ok first.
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

bool isJsonText(const QByteArray& text) {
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
    // Each turn starts where a value must stand. {"a":[1,2]} pushes {, takes the key, pushes [,
    // reads 1 and 2, then pops both and ends with i at n.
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
                // Only the start is matched: in nullx the x is left over and refused by the loop
                // below.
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
                // After a comma the outer loop demands a value, which is why [1,] fails.
                break;
            }
            if (text[i] != (open.back() == '{' ? '}' : ']')) return false;
            ++i;
            // The container closed here is itself a finished value, so the loop goes on to
            // whatever follows it in its parent.
            open.pop_back();
        }
    }
}

JsonObjectScan scanValidJsonObject(const QByteArray& text) {
    // What Qt refuses whole may be valid all the same, and the rule is per key.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Text that only isJsonText() accepts may be an array or a single value; scanJsonObject()
    // refuses that at its first character.
    const bool valid = error.error == QJsonParseError::NoError ? document.isObject() : isJsonText(text);
    return valid ? scanJsonObject(text) : JsonObjectScan{};
}

bool jsonKeyIs(const QByteArray& text, const JsonMember& member, const QByteArray& key) {
    const QByteArrayView inner(text.constData() + member.keyBegin + 1, member.keyEnd - member.keyBegin - 2);
    if (!inner.contains('\\')) return inner == QByteArrayView(key);
    const QJsonValue decoded = parseJsonValue(QByteArrayView(text.constData() + member.keyBegin, member.keyEnd - member.keyBegin));
    return decoded.isString() && decoded.toString().toUtf8() == key;
}

QByteArray memberJson(const QJsonValue& value) {
    if (!value.isArray() && !value.isObject()) {
        // QJsonDocument holds an array or an object at the top, so a string x is written as ["x"]
        // and then loses its first and last byte.
        QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    }
    QByteArray text = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                                      : QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    if (text.endsWith('\n')) text.chop(1);
    // Qt escapes line breaks inside strings, so this touches only the layout, and the closing
    // bracket lines up with its key.
    text.replace("\n", "\n    ");
    return text;
}

// `scan` follows by its offsets moved rather than the text scanned again, which a large file would feel.
QByteArray setJsonMember(const QByteArray& text, JsonObjectScan& scan, std::string_view key, const QByteArray& json) {
    const QByteArray utf8(key.data(), static_cast<qsizetype>(key.size()));
    for (auto it = scan.members.rbegin(); it != scan.members.rend(); ++it) {
        if (!jsonKeyIs(text, *it, utf8)) continue;
        const qsizetype delta = json.size() - (it->valueEnd - it->valueBegin);
        QByteArray result = text.left(it->valueBegin) + json + text.mid(it->valueEnd);
        it->valueEnd += delta;
        // base() is the member after the one replaced. Setting a to 100 in {"a":1,"b":2} gives
        // delta 2: b's key moves from 7 to 9 and close from 12 to 14.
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
        // Whitespace between the braces is dropped. For {} with a set to "x" the member is 12
        // bytes starting at 2, so close is 15 and the value spans 11 to 14.
        result = text.left(scan.open + 1) + "\n" + member + "\n" + text.mid(scan.close);
        scan.close = at + member.size() + 1;
    } else {
        const qsizetype end = scan.members.back().valueEnd;
        at = end + 2;  // after ",\n"
        result = text.left(end) + ",\n" + member + text.mid(end);
        scan.close += 2 + member.size();
    }
    JsonMember added{};
    added.keyBegin = at + 4;
    added.keyEnd = added.keyBegin + name.size();
    added.valueBegin = added.keyEnd + 2;
    added.valueEnd = added.valueBegin + json.size();
    // The new member is last in the text too, which back() and the search from the end rely on.
    scan.members.push_back(added);
    return result;
}

}  // namespace kestrelwick
