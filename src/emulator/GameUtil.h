#pragma once
// The rules that tie a library game to its files: game-file extensions per platform, the paths of a
// game's files, the store package's file name, and the import of picked files as a local game.
// Any thread may call it (the database keeps a connection per thread). Owns only the constant
// extension table.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "db/Game.h"

class GameUtil {
    Q_DECLARE_TR_FUNCTIONS(GameUtil)

public:
    // Upper-case extensions without dot that count as game files of the platform; ["ZIP"] for a
    // code without a row of its own (the arcade platforms, 0, unknown codes).
    static QStringList getExtensions(int64_t emuType);
    // True when nothing exists at the path or its extension (ASCII letters upper-cased) is not in
    // the list.
    static bool isNotGameFile(const QStringList& extensions, const QString& path);
    // File names (UTF-8) of the paths that are game files of the platform, in the given order.
    static std::vector<std::string> filterGameFiles(const QStringList& paths, int64_t emuType);
    // save_menu joined with each entry of filenames. Nothing is tested on disk for a plain name; an
    // entry that is neither a single safe name nor a relative path inside save_menu is left out.
    static QStringList getRomPaths(const db::Game& game);
    // Lists the game files of save_menu into an empty filenames (id not 0). True when the folder
    // held any file at all, even if none of them was a game file. The caller stores the row.
    static bool fillGameNames(db::Game& game);
    // The store package's file name: the catalogue's filename for the arcade platforms, else
    // "<id>.zip". Empty when the catalogue's name is not a single safe file name.
    static QString getDownloadFileName(const db::Game& game);
    // Copies (or, from below localGamePath, moves) the files into the platform's imported-games
    // folder and writes the game's row. id 0 takes the next local id. True when the row was written.
    // A link among the files is skipped: the import never reads through one.
    static bool importGame(const QStringList& files, int emuType, uint64_t id);

    struct Import {
        QStringList files;
        int emuType = 0;
        uint64_t id = 0;  // 0: the next local id
    };
    // importGame for each entry in order, all rows in one database transaction (one disk sync for the
    // whole list); new ids stay consecutive. The number of rows written.
    static int importGames(const std::vector<Import>& imports);
};
