#pragma once
// The download folder of the settings and the root folder of imported games. Any thread; owns
// nothing.

#include <QString>

#include "base/Status.h"

// RomPath of the settings when it is an absolute path, read at each call so a new download folder
// takes effect at once. Game, import and download folders are built only from it: an empty or
// relative RomPath, or the top of the file system or the home folder itself (or no settings loaded),
// is a BadDownloadFolder failure, so no caller builds (or removes) folders there or below the working
// folder. Nothing is created or tested on disk.
Result<QString> downloadRoot();

// downloadRoot() followed by "/LocalGame"; downloadRoot's failure when it has one.
Result<QString> localGamePath();
