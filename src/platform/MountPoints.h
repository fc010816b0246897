#pragma once
// Where other file systems are mounted (bind mounts included), so a recursive delete can stay on
// the file system it started on. Any thread; owns nothing.

#include <QStringList>

namespace platform {

// The mount points of the calling process, as absolute paths. Empty when the system does not say.
QStringList mountPoints();

// The first mount point that is `folder` itself or lies below it (compared on the folder's
// canonical path), named below `folder` as given; empty when there is none.
QString mountPointAtOrBelow(const QString& folder);

}  // namespace platform
