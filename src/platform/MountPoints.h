#pragma once
// Where other file systems are mounted (bind mounts included), so a recursive delete can stay on
// the file system it started on. Any thread; owns nothing.

#include <QStringList>
#include <QString>
#include <optional>

#include "base/Seam.h"

namespace platform {

// The mount table read: the kernel's table of the calling process. Tests point it elsewhere.
Seam<QString>& mountTableSeam();

// The mount points of the calling process, as absolute paths. None when the table cannot be read
// or names no mount at all (every system mounts "/"): a caller that deletes must then keep.
std::optional<QStringList> mountPoints();

// The first mount point that is `folder` itself or lies below it (compared on the folder's
// canonical path), named below `folder` as given; empty when there is none. None when that cannot
// be told (the mount table unreadable, the folder missing).
std::optional<QString> mountPointAtOrBelow(const QString& folder);

}  // namespace platform
