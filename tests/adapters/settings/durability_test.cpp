// That a replaced file survives a crash of the machine: its bytes are synced before the rename,
// and the directory after it, so the new name is on the disk too. fsync is watched here (this
// test has a binary of its own, since every fsync in it goes through the watch).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "adapters/settings/own_file.h"

namespace {

struct Sync {
    bool directory;
    std::string path;      // what the descriptor names
    std::string watched;   // the watched file's contents at that moment
};
std::vector<Sync> syncs;
std::string watchedPath;

std::string read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

}  // namespace

extern "C" int fsync(int fd) {
    struct stat st {};
    if (!watchedPath.empty() && ::fstat(fd, &st) == 0) {
        char name[4096] = {};
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(self.c_str(), name, sizeof name - 1);
        syncs.push_back({S_ISDIR(st.st_mode), n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string(),
                         read(watchedPath)});
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace kestrelwick {
namespace {

TEST(Durability, TheFileIsSyncedBeforeTheRenameAndTheDirectoryAfter) {
    QTemporaryDir dir;
    const std::string folder = QFileInfo(dir.path()).canonicalFilePath().toStdString();
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    for (const char* old : {"", "{\"zoneIDs\": []}\n"}) {
        SCOPED_TRACE(*old ? "replacing a file" : "a new file");
        QFile::remove(path);
        if (*old) {
            QFile seed(path);
            ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
            seed.write(old);
        }
        syncs.clear();
        watchedPath = path.toStdString();
        ASSERT_TRUE(replaceOwnRegularFile(path, "{\"zoneIDs\": [\"Asia/Tokyo\"]}\n").ok);
        watchedPath.clear();
        const std::string before = *old ? old : "<missing>";
        const std::string after = "{\"zoneIDs\": [\"Asia/Tokyo\"]}\n";
        bool fileFirst = false, directoryAfter = false;
        for (const Sync& s : syncs) {
            if (!s.directory && !directoryAfter && s.watched == before) fileFirst = true;
            if (s.directory && s.path == folder && s.watched == after && fileFirst) directoryAfter = true;
        }
        EXPECT_TRUE(fileFirst) << "the new bytes synced while the old file was still in place";
        EXPECT_TRUE(directoryAfter) << "the directory synced once the new file had the name";
    }
}

}  // namespace
}  // namespace kestrelwick
