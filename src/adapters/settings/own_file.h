#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

namespace kestrelwick {

// Files of the user's own that the program reads and replaces: only regular files that belong to
// this user, followed through a link only to such a file, never a device, FIFO or directory, and
// never a place a dangling link names.

// What a path names now, as far as reading and replacing go.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, modified = 0, changed = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

struct FileRead {
    enum class Status {
        Missing,   // nothing there
        Read,      // bytes holds the whole file
        TooLarge,  // a regular file of the user's own, larger than the limit: not read
        Refused,   // not a regular file of the user's own (a device, a FIFO, a directory, a dangling
                   // link, another user's file): neither read nor ever replaced
        Failed,    // could not be read (permissions, I/O)
    };
    Status status = Status::Missing;
    QByteArray bytes;
    FileIdentity identity;
    QString reason;  // for Refused and Failed: why, in a few words ("is not a regular file")
};

// Reads the file at `path` if it is a regular file of the user's own of at most `maxBytes`.
FileRead readOwnRegularFile(const QString& path, std::int64_t maxBytes);
// The same for a regular file of any owner (a system-wide file, say).
FileRead readRegularFile(const QString& path, std::int64_t maxBytes);

// What `path` names now without reading it; a default identity when it is not a regular file of
// the user's own.
FileIdentity identifyOwnRegularFile(const QString& path);

struct FileWrite {
    bool ok = false;
    QString reason;  // when not ok
};

// Replaces the file at `path` with `bytes` in one step (a temporary file renamed over it), making
// the directory when it is missing. Readers see the old file or the new one, never a part. A link
// is followed only to a regular file of the user's own, which is then the file replaced; anything
// else there is refused. The old file stays unless every byte was written and synced (a full
// disk is reported as such); the rename is synced too. A new file is made 0600; a replaced
// one keeps its mode. The temporary file has no name until it is complete where the file system
// allows; else it is `path`.XXXXXX (see removeLeftoverTemporaries()).
FileWrite replaceOwnRegularFile(const QString& path, const QByteArray& bytes);

// Copies the regular file of the user's own at `from` to a new file `to`, in pieces, written as
// replaceOwnRegularFile() writes.
FileWrite copyOwnRegularFile(const QString& from, const QString& to);

// Whether `name` is that of a temporary file replaceOwnRegularFile() names, <name>.XXXXXX (six
// ASCII letters or digits), for a <name> `isOurs` accepts.
bool isTemporaryName(QStringView name, const std::function<bool(QStringView)>& isOurs);

// Removes from `directory` the temporary files a process ended while replacing a file left
// there: regular files of the user's own with a name isTemporaryName() accepts, not modified
// for `age` (younger ones may be being written). Returns how many went.
int removeLeftoverTemporaries(const QString& directory, const std::function<bool(QStringView)>& isOurs,
                              std::chrono::seconds age = std::chrono::seconds(10));

// Whether the regular files of the user's own at `a` and `b` hold the same bytes.
bool sameContents(const QString& a, const QString& b);

}  // namespace kestrelwick
