#pragma once
// The download folder of the settings and the root folder of imported games. Any thread; owns
// nothing.

#include <QString>

// RomPath of the settings when it is an absolute path, read at each call so a new download folder
// takes effect at once. Game, import and download folders are built only from it: an empty or
// relative RomPath, or the top of the file system or the home folder itself, gives an empty text and
// the reason in *error, so no caller builds (or removes) folders there or below the working folder.
// Nothing is created or tested on disk.
QString downloadRoot(QString* error = nullptr);

// downloadRoot() followed by "/LocalGame"; empty (with the reason in *error) when downloadRoot is.
QString localGamePath(QString* error = nullptr);
