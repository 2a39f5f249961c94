#pragma once

// Reading a TZif file (RFC 8536), the format of the files under the zone directory, for a zone
// file that names no zone of the database (a localtime file copied from elsewhere).

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

namespace kestrelwick {

// From `atUtc` on, the zone is `offset` seconds from GMT and called `abbreviation`.
struct FileChange {
    qint64 atUtc;
    int offset;
    QByteArray abbreviation;
};

// What a zone file says between two instants: the state at the first, then each change before
// the second, and the POSIX rule the file closes with (empty when it has none).
struct ZoneFile {
    std::vector<FileChange> changes;
    std::string rule;
};

// The changes of the file `data` in [from, until); nothing for a file it cannot read, or one that
// counts leap seconds (its times are not UTC).
std::optional<ZoneFile> readZoneFile(const QByteArray& data, qint64 from, qint64 until);

}  // namespace kestrelwick
