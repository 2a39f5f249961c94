#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <string_view>
#include <vector>

namespace kestrelwick {

// JSON text as it stands in a file: finding a top-level member of an object by byte offsets,
// replacing one member's value while every other byte stays, and checking that a text is JSON.

// A top-level member of a JSON object as it stands in the text: byte offsets of its key (with
// quotes) and of its value.
struct JsonMember {
    qsizetype keyBegin, keyEnd, valueBegin, valueEnd;
};

// The members of a JSON object, in the order they stand.
struct JsonObjectScan {
    bool ok = false;
    qsizetype open = 0, close = 0;  // the object's braces
    std::vector<JsonMember> members;
};

// The members of a text that is one JSON object (after an optional byte order mark). Only the
// shape is followed, not the grammar: see scanValidJsonObject() for a text not yet checked.
JsonObjectScan scanJsonObject(const QByteArray& text);

// Whether `text` is one JSON text by RFC 8259 (after an optional byte order mark), numbers of any
// size and nesting of any depth included.
bool isJsonText(const QByteArray& text);

// The members of a text that is one JSON object, by Qt's reading or, where Qt refuses it whole
// (a number out of a double's range, nesting past Qt's depth), by isJsonText(); not ok otherwise.
JsonObjectScan scanValidJsonObject(const QByteArray& text);

// Whether the key of `member` in `text` is exactly `key` (UTF-8), escapes decoded.
bool jsonKeyIs(const QByteArray& text, const JsonMember& member, const QByteArray& key);

// One JSON value as it stands in a text, read by Qt; undefined when it is not one.
QJsonValue parseJsonValue(QByteArrayView raw);

// `value` as written for a top-level member: its lines after the first indented.
QByteArray memberJson(const QJsonValue& value);

// `text` with the member `key` (UTF-8) set to the JSON `json`: the value of the last member of
// that key replaced, or a member added at the end; `scan` follows the change.
QByteArray setJsonMember(const QByteArray& text, JsonObjectScan& scan, std::string_view key, const QByteArray& json);

// UTF-8 to UTF-16 keeping a leading U+FEFF (QString::fromUtf8 drops it) and replacing invalid
// bytes as Qt does.
QString utf8ToQString(std::string_view text);

}  // namespace kestrelwick
