#pragma once
// The emulator configuration copy: moves the user's copy of an emulator's settings (files in the
// emulator folder or the Documents folder, registry keys) into the emulator's places before a run
// and back out after it, one copy per input mode. Runs on its caller's thread (a pool thread for a
// game, the GUI thread for a configuration run); owns nothing between calls; the Documents
// folder a test names sits in a slot.
//
// The configuration items come from the web service, so every path they name is checked: the
// source must lie strictly inside the input mode's user folder, a target strictly inside the
// emulator folder or the Documents folder ("$" at its start), and a registry target must be a key
// below HKEY_CURRENT_USER\Software\. An item that fails is skipped with a log line.

#include <QString>
#include <vector>

#include "db/Emulator.h"
#include "records/ConfigItem.h"
#include "base/Seam.h"

class ConfigCopy {
public:
    // How long regedit may take; the first run in a new Wine prefix creates the prefix.
    static constexpr int kRegeditTimeoutMs = 120000;

    // Copies into the emulator (back false) or back out of it (back true). romPath may be empty
    // (a run of the emulator alone). controlMode 2 uses the keyboard folders, any other the gamepad
    // folders.
    static void copy(const db::Emulator& row, const QString& emuDir, const QString& romPath, bool back,
                     int controlMode);

    // The row's key items followed by its set items; a column that is no JSON list of items, and any
    // element that is no item, is left out with a warning.
    static std::vector<apifox::ConfigItem> itemsOf(const db::Emulator& row);
    // Drops every later item whose source and target equal an earlier one's (defaultsource is not
    // compared); the first stays. Other items may change places on the way.
    static void uniqueConfigItems(std::vector<apifox::ConfigItem>& items);
    // Makes each missing user folder from its default folder ("UserKeyBoardCfg" from "KeyBoardCfg",
    // "UserGamePadCfg" from "GamePadCfg"); existing ones are never refreshed.
    static void createUserConfigIfNeed(const QString& emuDir);
    // "UserKeyBoardCfg" for mode 2, else "UserGamePadCfg".
    static QString userFolderName(int controlMode);

    // Turns the item's source and target into full paths (the target of a registry item stays a key,
    // with '\' separators) for a copy in the given direction; false when the item is skipped. A "~"
    // stands for the game's name (stem); on the written side for the base name of the read side.
    // `documents` is the folder "$" stands for (empty: unknown).
    static bool resolveConfigPaths(apifox::ConfigItem& item, const QString& stem, const QString& emuDir,
                                   const QString& documents, bool back, int controlMode);

    // Imports the .reg file into the emulators' Wine prefix and waits for regedit; only when every
    // key the file names lies within `key`.
    static void importReg(const QString& file, const QString& key);
    // Exports the key into the file through regedit and waits for it; the file is replaced only by
    // a complete export.
    static void exportReg(const QString& key, const QString& file);

    // The path of `relative` below `root` as the emulator finds it: a part that isn't there as
    // written takes the entry of its folder that matches it without regard to case (catalogue paths
    // are written for a file system that ignores case). False when text or result leave the root.
    static bool resolveCaseless(const QString& root, const QString& relative, QString* out);

    // The Documents folder the emulators see inside the Wine prefix, unless the slot names another:
    // a plain folder inside the prefix (in the program's own prefix a link from it to the user's own
    // folders is replaced first; in a prefix the user named it is left), empty when it would lie
    // anywhere else.
    static QString documentsDir();
    static Seam<QString>& documentsSeam();
};
