#include "adapters/settings/own_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrelwick {
namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

FileIdentity identityOf(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// Where `path` leads, checked: Missing, or Read (a regular file of ours; `st` describes it), or
// Refused / Failed with a reason. Nothing is opened, so a device or FIFO is never touched.
struct Inspection {
    FileRead::Status status;
    struct stat st {};
    bool isLink = false;
    QString reason;
};

Inspection inspect(const QByteArray& path, bool anyOwner = false) {
    Inspection result{FileRead::Status::Read};
    struct stat link {};
    if (::lstat(path.constData(), &link) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {FileRead::Status::Missing};
        return {FileRead::Status::Failed, {}, false, errorText(errno)};
    }
    result.isLink = S_ISLNK(link.st_mode);
    if (result.isLink) {
        if (::stat(path.constData(), &result.st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                return {FileRead::Status::Refused, {}, true, QStringLiteral("is a link to nothing")};
            return {FileRead::Status::Failed, {}, true, errorText(errno)};
        }
    } else {
        result.st = link;
    }
    if (!S_ISREG(result.st.st_mode)) {
        result.status = FileRead::Status::Refused;
        result.reason = S_ISDIR(result.st.st_mode) ? QStringLiteral("is a directory")
                                                   : QStringLiteral("is not a regular file");
    } else if (!anyOwner && result.st.st_uid != ::geteuid()) {
        result.status = FileRead::Status::Refused;
        result.reason = QStringLiteral("belongs to another user");
    }
    return result;
}

// Opens the regular file of ours at `path` for reading; -1 with `reason` set otherwise.
int openOwnRegularFile(const QByteArray& path, Inspection& inspection, bool anyOwner = false) {
    inspection = inspect(path, anyOwner);
    if (inspection.status != FileRead::Status::Read) return -1;
    // O_NONBLOCK: should the file be swapped for a FIFO after the check, opening does not wait.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        inspection.status = errno == ENOENT ? FileRead::Status::Missing : FileRead::Status::Failed;
        inspection.reason = errorText(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!anyOwner && st.st_uid != ::geteuid())) {
        ::close(fd);
        inspection.status = FileRead::Status::Refused;
        inspection.reason = QStringLiteral("is not a regular file");
        return -1;
    }
    inspection.st = st;
    return fd;
}

// Calls `io` (::read or ::write) on `fd` until `size` bytes at `data` have been moved or it moves
// none (the end of the file; for a write, no room), again after a signal. Returns how many bytes
// were moved, or -1 with errno set.
template <typename Byte, typename Io>
ssize_t transferAll(Io io, int fd, Byte* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = io(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Writes all of `size` bytes at `data` to `fd`; errno set when not.
bool writeAll(int fd, const char* data, std::size_t size) {
    const ssize_t n = transferAll(::write, fd, data, size);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < size) {  // no progress and no reason: taken as a full disk
        errno = ENOSPC;
        return false;
    }
    return true;
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

FileRead readRegular(const QString& path, std::int64_t maxBytes, bool anyOwner) {
    FileRead result;
    Inspection inspection;
    const int fd = openOwnRegularFile(QFile::encodeName(path), inspection, anyOwner);
    const FdCloser closer{fd};
    result.status = inspection.status;
    result.reason = inspection.reason;
    if (fd < 0) return result;
    result.identity = identityOf(inspection.st);
    if (inspection.st.st_size > maxBytes) {
        result.status = FileRead::Status::TooLarge;
        return result;
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(inspection.st.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t n = transferAll(::read, fd, buffer, sizeof buffer);
        if (n < 0) {
            result.status = FileRead::Status::Failed;
            result.reason = errorText(errno);
            return result;
        }
        if (bytes.size() + n > maxBytes) {  // grew past the limit while being read
            result.status = FileRead::Status::TooLarge;
            return result;
        }
        bytes.append(buffer, static_cast<qsizetype>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    result.bytes = std::move(bytes);
    return result;
}

// The file to replace for `path`: itself, or the regular file of ours a link leads to.
bool replacementTarget(const QString& path, QString& target, QString& reason) {
    const QByteArray encoded = QFile::encodeName(path);
    const Inspection inspection = inspect(encoded);
    switch (inspection.status) {
        case FileRead::Status::Missing: target = path; return true;
        case FileRead::Status::Read: break;
        default: reason = inspection.reason; return false;
    }
    if (!inspection.isLink) {
        target = path;
        return true;
    }
    char* resolved = ::realpath(encoded.constData(), nullptr);
    if (!resolved) {
        reason = errorText(errno);
        return false;
    }
    target = QFile::decodeName(resolved);
    std::free(resolved);
    return true;
}

// A name for a temporary file beside `target`: target.XXXXXX with six letters or digits.
QByteArray temporaryName(const QByteArray& target) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i) name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// The file that replaces `target` once it holds every byte: made with no name where the file
// system allows (so that a process killed while writing leaves nothing behind), else as
// target.XXXXXX; given the mode of the file it replaces, or 0600 for a new one.
class Replacement {
public:
    explicit Replacement(const QString& target) : target_(QFile::encodeName(target)) {
        directory_ = QFile::encodeName(QFileInfo(target).absolutePath());
        struct stat st {};
        mode_ = ::stat(target_.constData(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0600;
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.isEmpty()) ::unlink(name_.constData());
    }

    bool open() {
        // The nameless file is named later through /proc; without /proc it is named at once.
        if (::access("/proc/self/fd", X_OK) == 0)
            fd_ = ::open(directory_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
                const QByteArray name = temporaryName(target_);
                fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
                if (fd_ >= 0) name_ = name;
                else if (errno != EEXIST) return fail();
            }
            if (fd_ < 0) return fail();
        }
        if (::fchmod(fd_, mode_) != 0) return fail();
        return true;
    }

    bool write(const char* data, std::size_t size) { return writeAll(fd_, data, size) || fail(); }

    // Every byte on the disk, then the file named as the target, then that name on the disk too.
    bool commit() {
        if (::fsync(fd_) != 0) return fail();
        if (name_.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
            for (int attempt = 0; attempt < 100 && name_.isEmpty(); ++attempt) {
                const QByteArray name = temporaryName(target_);
                if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) name_ = name;
                else if (errno != EEXIST) return fail();
            }
            if (name_.isEmpty()) return fail();
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail();
        if (::rename(name_.constData(), target_.constData()) != 0) return fail();
        name_.clear();
        const int directory = ::open(directory_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0) return fail();
        // EINVAL: a file system that does not sync directories (the rename stands).
        const bool synced = ::fsync(directory) == 0 || errno == EINVAL;
        const int error = errno;
        ::close(directory);
        errno = error;
        return synced || fail();
    }

    QString reason() const { return reason_; }

private:
    bool fail() {
        if (reason_.isEmpty()) reason_ = errorText(errno);
        return false;
    }

    QByteArray target_, directory_, name_;
    mode_t mode_;
    int fd_ = -1;
    QString reason_;
};

}  // namespace

FileRead readOwnRegularFile(const QString& path, std::int64_t maxBytes) { return readRegular(path, maxBytes, false); }

FileRead readRegularFile(const QString& path, std::int64_t maxBytes) { return readRegular(path, maxBytes, true); }

FileIdentity identifyOwnRegularFile(const QString& path) {
    const Inspection inspection = inspect(QFile::encodeName(path));
    return inspection.status == FileRead::Status::Read ? identityOf(inspection.st) : FileIdentity{};
}

FileWrite replaceOwnRegularFile(const QString& path, const QByteArray& bytes) {
    QString target, reason;
    if (!replacementTarget(path, target, reason)) return {false, reason};
    const QString directory = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(directory)) return {false, QStringLiteral("its folder cannot be made")};
    Replacement file(target);
    if (!file.open() || !file.write(bytes.constData(), static_cast<std::size_t>(bytes.size())) || !file.commit())
        return {false, file.reason()};
    return {true, {}};
}

FileWrite copyOwnRegularFile(const QString& from, const QString& to) {
    Inspection inspection;
    const int fd = openOwnRegularFile(QFile::encodeName(from), inspection);
    const FdCloser closer{fd};
    if (fd < 0) return {false, inspection.reason};
    QString target, reason;
    if (!replacementTarget(to, target, reason)) return {false, reason};
    Replacement file(target);
    if (!file.open()) return {false, file.reason()};
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = transferAll(::read, fd, buffer.data(), static_cast<std::size_t>(buffer.size()));
        if (n < 0) return {false, errorText(errno)};
        if (!file.write(buffer.constData(), static_cast<std::size_t>(n))) return {false, file.reason()};
        if (n < buffer.size()) break;
    }
    if (!file.commit()) return {false, file.reason()};
    return {true, {}};
}

bool isTemporaryName(QStringView name, const std::function<bool(QStringView)>& isOurs) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || name.size() - dot - 1 != 6) return false;
    for (const QChar c : name.mid(dot + 1)) {
        if (c.unicode() >= 0x80 || !c.isLetterOrNumber()) return false;
    }
    return isOurs(name.left(dot));
}

int removeLeftoverTemporaries(const QString& directory, const std::function<bool(QStringView)>& isOurs,
                              std::chrono::seconds age) {
    int removed = 0;
    const QDir dir(directory);
    const std::int64_t before = QDateTime::currentSecsSinceEpoch() - age.count();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!isTemporaryName(name, isOurs)) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (st.st_mtim.tv_sec >= before) continue;  // may be being written now
        if (::unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

bool sameContents(const QString& a, const QString& b) {
    Inspection ia, ib;
    const int fa = openOwnRegularFile(QFile::encodeName(a), ia);
    const FdCloser ca{fa};
    if (fa < 0) return false;
    const int fb = openOwnRegularFile(QFile::encodeName(b), ib);
    const FdCloser cb{fb};
    if (fb < 0 || ia.st.st_size != ib.st.st_size) return false;
    QByteArray bufferA(1 << 16, Qt::Uninitialized), bufferB(1 << 16, Qt::Uninitialized);
    auto fill = [](int fd, QByteArray& buffer) {
        return transferAll(::read, fd, buffer.data(), static_cast<std::size_t>(buffer.size()));
    };
    for (;;) {
        const ssize_t na = fill(fa, bufferA), nb = fill(fb, bufferB);
        if (na < 0 || nb < 0 || na != nb) return false;
        if (std::memcmp(bufferA.constData(), bufferB.constData(), static_cast<std::size_t>(na)) != 0) return false;
        if (na < bufferA.size()) return true;
    }
}

}  // namespace kestrelwick
