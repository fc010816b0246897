#pragma once
// Paths between our file system and the drive letters a Windows program sees under Wine. Any
// thread; pure text work apart from reading a prefix's drive links.

#include <QString>

namespace platform {

class WinePath {
public:
    // The path as a Windows program under Wine sees it through the drive Z: (the root):
    // "/home/u/a b.nes" -> "Z:\home\u\a b.nes". A relative path is first made absolute.
    static QString toWindows(const QString& path);
    // A Windows path ("C:\x\y.exe", "z:/x") mapped back through the prefix's drive links
    // ("dosdevices/c:"); without them Z: stands for the root and C: for the prefix's "drive_c".
    // Empty for text that is no drive path or a drive the prefix doesn't have.
    static QString toUnix(const QString& windowsPath, const QString& prefix);
};

}  // namespace platform
