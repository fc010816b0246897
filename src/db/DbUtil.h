#pragma once
// The local database: schema synchronisation at start-up and whole-record access by id plus a few
// fixed queries. GUI thread only. Owns nothing between calls: each operation opens the database
// file, runs its statements and closes it. Every operation but init reports a database failure by
// its result and one warning line; init hands the failure back to its caller.

#include <QString>
#include <cstdint>
#include <vector>

#include "db/DownloadTask.h"
#include "db/Emulator.h"
#include "db/Game.h"

// The database file under the application folder: APP_DIR + "/zoqari.db". Computed at each call, so
// it is never fixed before the application folder is known.
QString DB_PATH();

class DbUtil {
public:
    // Points every later operation at the file (DB_PATH() when path is empty) and brings its
    // "Emulator", "DownloadTask" and "Game" tables to the current shape, keeping their rows.
    // False when the file can't be created, opened or altered; errorText then holds SQLite's message.
    static bool init(QString* errorText = nullptr, const QString& path = QString());
    // The file the operations use.
    static QString path();

    // Inserts the record, or overwrites every column of the row with its id.
    template <class T>
    static bool replace(const T& record);
    // True when a row with the id exists; it is then copied into record.
    template <class T>
    static bool getById(int64_t id, T& record);
    // Every row in ascending id; true when there is at least one.
    template <class T>
    static bool getAll(std::vector<T>& list);
    // True unless the statement failed; a missing id is no failure. Game and DownloadTask only.
    template <class T>
    static bool remove(int64_t id);
    template <class T>
    static bool removeAll();

    // The first emulator (smallest id) of the platform; logs when there is none.
    static bool getEmulatorByType(int32_t emuType, db::Emulator& emulator);
    // Same lookup without the log line for a missing platform.
    static bool getEmulatorByEmuType(int64_t emuType, db::Emulator& emulator);
    // Ten download-history rows of the page (0 first), newest id first.
    static bool queryPage(std::vector<db::DownloadTask>& list, int32_t page);
    // The largest download-task id, 0 when there is none or on failure.
    static int64_t getDownloadTaskLastId();
    // The largest imported-game id (below 1000000), 0 when there is none or on failure.
    static int64_t getLocalGameLastId();
    static bool getInstalledGames(std::vector<db::Game>& list);
};
