#pragma once
// The Windows known folders of a Wine prefix, as our paths. Any thread; reads the prefix's files only.

#include <QString>

namespace platform {

class WineFolders {
public:
    // The Documents folder a Windows program in the prefix sees: the prefix's own record of it when
    // the prefix exists, else where Wine will put it (below drive_c/users/<user>). It need not exist
    // yet. Empty when the prefix is empty or the folder cannot be told.
    static QString documents(const QString& prefix);
};

}  // namespace platform
