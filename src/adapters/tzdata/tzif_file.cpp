/*
 * Decodes the bytes of a TZif file into a list of offset changes and the closing POSIX rule. The
 * header's counts are checked first and, for version 2 and later, again at the second header,
 * whose 64-bit block is the one used. Array positions follow from those counts, and a loop then
 * fits the changes to the span asked for. The lambdas share the header position and time width, so
 * moving those two makes the same calls read the other block. A file that is accepted gives at
 * least one change.
 */
#include "adapters/tzdata/tzif_file.h"

#include <cstdint>
#include <utility>

namespace kestrelwick {

std::optional<ZoneFile> readZoneFile(const QByteArray& data, qint64 from, qint64 until) {
    // Unsigned, since a negative char would set all the higher bits when ORed into a number.
    const auto byteAt = [&](qsizetype at) { return static_cast<unsigned char>(data[at]); };
    const auto number = [&](qsizetype at, int size) {
        std::uint64_t value = 0;
        for (int k = 0; k < size; ++k) value = value << 8 | byteAt(at + k);
        // Four bytes pass through int32 to keep their sign: FF FF FF FF is -1, not 4294967295.
        return size == 4 ? static_cast<qint64>(static_cast<std::int32_t>(value))
                         : static_cast<qint64>(value);
    };
    constexpr qsizetype headerSize = 44;
    if (data.size() < headerSize || !data.startsWith("TZif")) return std::nullopt;
    qsizetype header = 0;
    int timeSize = 4;
    const auto count = [&](int k) { return number(header + 20 + 4 * k, 4); };
    const auto blockSize = [&] {
        return count(3) * (timeSize + 1) + count(4) * 6 + count(5) + count(2) * (timeSize + 4) +
               count(1) + count(0);
    };
    for (int k = 0; k < 6; ++k) {
        if (count(k) < 0 || count(k) > 100000) return std::nullopt;
    }
    if (data[4] != '\0') {  // version 2 and later: skip the 32-bit block for the 64-bit one
        // Measured while timeSize is still 4, as the block being skipped has 32-bit times.
        header = headerSize + blockSize();
        timeSize = 8;
        if (data.size() < header + headerSize || data.mid(header, 4) != "TZif") return std::nullopt;
        for (int k = 0; k < 6; ++k) {
            if (count(k) < 0 || count(k) > 100000) return std::nullopt;
        }
    }
    const qint64 leapCount = count(2), timeCount = count(3), typeCount = count(4),
                 charCount = count(5);
    const qsizetype times = header + headerSize;
    const qsizetype indices = times + timeCount * timeSize;
    const qsizetype types = indices + timeCount;
    const qsizetype chars = types + typeCount * 6;
    const qsizetype end = header + headerSize + blockSize();
    // With the whole block known to be present, the reads below need only check type and name
    // indices.
    if (leapCount != 0 || typeCount == 0 || data.size() < end) return std::nullopt;

    const auto change = [&](qint64 at, qint64 type) -> std::optional<FileChange> {
        if (type >= typeCount) return std::nullopt;
        const qsizetype entry = types + type * 6;
        const qint64 name = byteAt(entry + 5);
        if (name >= charCount) return std::nullopt;
        const qint64 offset = number(entry, 4);
        if (offset < -89999 || offset > 93599) return std::nullopt;  // RFC 8536: -25 h to +26 h
        const QByteArray text = data.mid(chars + name, charCount - name);
        return FileChange{at, static_cast<int>(offset), text.left(text.indexOf('\0'))};
    };
    ZoneFile file;
    // Type 0 holds until the first change; changes at or before `from` replace it, dated `from`.
    std::optional<FileChange> state = change(from, 0);
    if (!state) return std::nullopt;
    for (qint64 k = 0; k < timeCount; ++k) {
        const qint64 at = number(times + k * timeSize, timeSize);
        std::optional<FileChange> next = change(at, byteAt(indices + k));
        if (!next) return std::nullopt;
        if (at <= from) {
            state = FileChange{from, next->offset, next->abbreviation};
        } else if (at < until) {
            if (state) file.changes.push_back(*std::exchange(state, std::nullopt));
            if (at > file.changes.back().atUtc) file.changes.push_back(*next);
        }
    }
    if (state) file.changes.push_back(*state);
    // The rule stands between two newlines: "\nUTC0\n" is 6 bytes after the block, of which 6 - 2
    // = 4 are kept.
    if (timeSize == 8 && data.size() > end + 1 && data[end] == '\n' && data.endsWith('\n')) {
        file.rule = data.mid(end + 1, data.size() - end - 2).toStdString();
    }
    return file;
}

}  // namespace kestrelwick
