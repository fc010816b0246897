#pragma once
// The local database: schema synchronisation at start-up and whole-record access by id plus a few
// fixed queries. Every operation but init reports a database failure by its result and one warning
// line; init hands the failure back to its caller.
//
// Threads: init and close belong to the GUI thread (init once at start-up, before any other call;
// close at shutdown). Every other operation, and Transaction, may run on any thread: each thread
// keeps its own connection to the file, opened on its first call with a busy time-out (so a read on
// a pool thread waits for another connection's write instead of failing) and closed when the thread
// ends or by close(). Many-row writes go inside one Transaction on the writing thread.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Status.h"
#include "db/DownloadTask.h"
#include "db/Emulator.h"
#include "db/Game.h"

// The database file under the application folder: APP_DIR + "/zoqari.db". Computed at each call, so
// it is never fixed before the application folder is known.
QString DB_PATH();

// One thread's kept connection (DbConnection.h).
struct DbConnection;

class DbUtil {
public:
    // What the start-up found: the file and, unless Ready, the cause in the words of SQLite or the
    // system, for the user and the log.
    struct StartReport {
        enum class Outcome { Ready, Damaged, Failed };
        Outcome outcome = Outcome::Failed;
        QString file;
        QString cause;
        // Damaged: a copy of the damaged file (with its write-ahead log, when there is one) that
        // nothing changes afterwards.
        QString keptAs;
        // After recover: the rows taken over from the damaged file, and how many of them are games.
        int rowsSalvaged = 0;
        int gamesSalvaged = 0;
        // A copy of the file with the write-ahead log and shared index that lay beside it before it
        // was first opened (a log left by a kill, or one of another file), all three as they were;
        // empty when there were none.
        QString logKeptAs;
        // Why that log was left out as another file's (the file went on without it; it is in the
        // copy); empty when it was replayed, or there was none.
        QString logLeftOut;
    };

    // Points every later operation at the file (DB_PATH() when path is empty), checks it (PRAGMA
    // quick_check) before anything in it is changed, and brings its "Emulator", "DownloadTask" and
    // "Game" tables to the current shape, keeping their rows. A write-ahead log or shared index
    // beside the file, which the first open would replay into it, is first copied aside with the
    // file (logKeptAs); a log that cannot belong to the file is left out (logLeftOut), any other is
    // replayed, since it holds committed rows. A file from a newer version whose columns the
    // current shape drops is first copied aside, once per version of this program.
    // Damaged (corrupt, or not a database at all): a copy is kept aside and nothing else is done;
    // recover goes on. Failed: the file could not be copied aside, created, opened or altered.
    static StartReport start(const QString& path = QString());
    // After a Damaged start: goes on with the rows that can still be read from the damaged file
    // (salvage) or with an empty library, in a new file that takes the damaged one's place; the
    // copy kept aside stays as it is. Ready or Failed, as start. Salvage reads each table through
    // SQLite and, where SQLite stops at a damaged page, page by page (PageReader): a page that
    // cannot be read costs its own rows, not the table's.
    static StartReport recover(const StartReport& damaged, bool salvage);
    // start, for callers that ask nobody: a failure unless the library is ready (a damaged file is
    // copied aside and left as it is), with the cause and the file as its log words.
    static Status init(const QString& path = QString());
    // The file the operations use.
    static QString path();
    // Closes every kept connection that is not inside a transaction (shutdown; the next call on a
    // thread opens its connection again).
    static void close();

    // Groups the calling thread's writes into one transaction, so many rows cost one commit instead
    // of one disk sync each; the per-row operations stay as they are and report per row. Ends with
    // commit(); destroyed without it, everything written since it began is rolled back. Nested
    // ones are save points of the enclosing one. Use on one thread, destroy in reverse order.
    class Transaction {
    public:
        Transaction();
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        // False when the rows written inside were not kept (logged "db.commit error. what: {}").
        // When the transaction could not begin (logged "db.begin error. what: {}"), the rows went
        // in one by one, each with its own result, and this has nothing left to do.
        bool commit();

    private:
        std::shared_ptr<DbConnection> m_connection;
        int m_level = 0;  // 1 for the outermost; 0 when not (or no longer) open
    };

    // Inserts the record, or overwrites every column of the row with its id.
    template <class T>
    static bool replace(const T& record);
    // True when a row with the id exists and can be read; it is then copied into record.
    template <class T>
    static bool getById(int64_t id, T& record);
    // Every row in ascending id; true when there is at least one. The lists of several rows (this,
    // the installed games, the emulators of a platform, a page of the history) are read row by row:
    // a row that cannot be read (ColumnCodec: a value that is not what this program writes there) is
    // skipped and logged with its id, once per row and file, and the rest are read.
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

    // The rows of each table that cannot be read, as the reads above skip them.
    struct UnreadableRows {
        int games = 0;
        int emulators = 0;
        int downloadTasks = 0;
        int total() const { return games + emulators + downloadTasks; }
    };
    // Reads every row of the three tables as the reads above do (each one that cannot be read is
    // logged once with its id) and counts those; a table that cannot be read at all counts none
    // (logged).
    static UnreadableRows checkRows();
};
