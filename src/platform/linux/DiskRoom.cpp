#include "platform/DiskRoom.h"

#include <sys/statvfs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace platform {

std::optional<DiskRoom> diskRoom(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    // A download folder is made only when its first file is written: its parent answers for it.
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(at)) {
        const QString up = QFileInfo(at).path();
        if (up == at) return std::nullopt;
        at = up;
    }
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(at).constData(), &s) != 0) return std::nullopt;
    DiskRoom room;
    const qint64 unit = qint64(s.f_frsize ? s.f_frsize : s.f_bsize);
    room.bytesFree = qint64(s.f_bavail) * unit;
    // A file system without a count of files (btrfs, some network ones) says 0 files in all.
    room.filesFree = s.f_files == 0 ? -1 : qint64(s.f_favail);
    if (s.f_namemax > 0) room.nameMax = int(s.f_namemax);
    return room;
}

WriteFailure::Cause fullCauseOf(int error, const QString& folder) {
    if (error == EDQUOT) return WriteFailure::Cause::Quota;
    if (error != ENOSPC) return WriteFailure::Cause::None;
    // The kernel says ENOSPC for both; a file system with no file left to make is out of files.
    const std::optional<DiskRoom> room = diskRoom(folder);
    if (room && room->filesFree == 0) return WriteFailure::Cause::NoMoreFiles;
    return WriteFailure::Cause::NoSpace;
}

}  // namespace platform
