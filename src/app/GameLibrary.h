#pragma once
// The library's work on disk and with the catalogue, without widgets: the scan of the download
// folder into table "Game", the refresh of names stored in another language, the removal of a
// game's files and the live-download check. Any thread; the my-games page runs scan and refresh on
// THREAD_POOL (they block on the disk and the web service). Owns nothing.

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/Status.h"
#include "db/Game.h"

class GameLibrary {
public:
    // Store games keep the store's id, at least this; imported games stay below it.
    static constexpr int64_t kFirstStoreId = 1000000;

    // A non-empty game folder found under the download folder.
    struct Found {
        int64_t id = 0;    // the folder's name read as a number; 0 for a local folder without one
        int32_t type = 0;  // 1 store game, 2 imported game
        int32_t emuType = 0;
        QString folder;
    };
    // The game folders below `root` (the download folder): root/<platform>/<id> for store games,
    // then root/LocalGame/<platform>/<id> for imported ones, platforms in table order. Empty
    // folders, store folders below kFirstStoreId and local folders at or above it are left out, and
    // no link is followed at any level (LocalGame, a platform folder, a game folder).
    static std::vector<Found> collect(const QString& root);

    struct Hooks {
        // True while a download task of the manager holds the game; null: none does.
        std::function<bool(int64_t gameId)> isLive;
        // After each game looked at: games done, games in all.
        std::function<void(int done, int total)> progress;
        // True once the work should give up (the program ends); nothing is written then. The scan
        // asks before each folder and once more before it writes; the writing is not cut short.
        std::function<bool()> stopped;
    };

    struct ScanResult {
        int total = 0;     // game folders found
        int kept = 0;      // rows kept as they were (installed possibly set)
        int fetched = 0;   // rows made or renewed from the catalogue
        int imported = 0;  // local folders imported as new rows
        int removed = 0;   // rows whose folder was gone
        bool stopped = false;
        bool written = false;  // the new rows were committed
    };
    // Rebuilds table "Game" from the download folder. The table is never emptied first: the new set
    // of rows is built aside and written at the end in one transaction, with the rows of the imported
    // folders, that deletes only rows of the old table that nothing found and nobody changed
    // meanwhile. A row stays as it was when its catalogue fetch fails; it keeps its `installed` value
    // unless its files exist and no download holds it. Local folders without a row are imported (new
    // ids above every stored and found id).
    static ScanResult scan(const Hooks& hooks);

    // Fetches again the catalogue record of every installed store game stored in another language
    // and takes its name, cover, size and language; every other column stays. The number of rows
    // renamed; nothing is written when stopped.
    static int refreshNames(const Hooks& hooks);

    enum class Deleted {
        Folder,  // the game's own folder went, with everything in it
        Files,   // only the game's listed files went; the folder stays
    };
    // Deletes what belongs to the game on disk: its folder only when it is the game's own folder
    // strictly inside the download folder (root/<platform>/<id> or root/LocalGame/<platform>/<id>,
    // links never followed) and no other file system is mounted in it; otherwise only its listed
    // files, and only when its folder lies inside the download folder. The deletion stops at the
    // first entry that will not go. Failures (args: the entry or mount point that stopped it, empty
    // when the folder itself was refused): Refused, nothing on disk was deleted; Failed, what came
    // before the entry went. The row is not touched.
    static Result<Deleted> removeFiles(const db::Game& game);

    // True when a task of the download manager that is not finished holds the game, or a removed one
    // whose run has not ended (DownloadMgr::holdsGame): its files are still the download's.
    static bool isLive(int64_t gameId);
};
