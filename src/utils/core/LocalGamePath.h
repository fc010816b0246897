#pragma once
// The root folder of imported games. Any thread; owns nothing.

#include <QString>

// RomPath of the settings followed by "/LocalGame", read at each call so a new download folder takes
// effect at once. Nothing is created or tested on disk. Empty while the settings hold no RomPath (or
// do not exist yet), so that no caller builds game folders at the top of the file system.
QString localGamePath();
