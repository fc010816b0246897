#pragma once
// How much room the file system of a folder has left (bytes, files) and the longest name it takes,
// and why a write there was refused. Any thread; owns nothing.

#include <QString>
#include <QtGlobal>
#include <optional>

#include "base/WriteFailure.h"

namespace platform {

struct DiskRoom {
    qint64 bytesFree = 0;  // what an ordinary user may still write
    // Files (inodes) that can still be made; -1 where the file system sets no such limit.
    qint64 filesFree = -1;
    int nameMax = 255;  // the longest name, in bytes of its encoding on disk
};

// The room of the file system that holds `path`, or would hold it: a missing path is asked of its
// nearest folder that exists. None when the file system cannot be asked.
std::optional<DiskRoom> diskRoom(const QString& path);

// Why a write below `folder` that failed with the error number `error` failed, where the file
// system refused it for room: out of space (ENOSPC with files left), out of files (ENOSPC where no
// file can be made any more), or the user's quota (EDQUOT). None for every other error.
WriteFailure::Cause fullCauseOf(int error, const QString& folder);

}  // namespace platform
