#include "db/DbUtil.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "db/SchemaSync.h"
#include "db/Storage.h"
#include "base/AppPaths.h"
#include "base/Log.h"

using db::Storage;

namespace {

// A query compiled once for a connection and run again at each call: SQLite compiles it anew by
// itself when the schema changed meanwhile. Finalized before its connection closes.
class CachedStatement {
public:
    CachedStatement(sqlite3* db, const std::string& sql) {
        const int rc = sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &m_statement, nullptr);
        if (rc != SQLITE_OK) throw SQLite::Exception(db, rc);
    }
    ~CachedStatement() { sqlite3_finalize(m_statement); }
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

}  // namespace

// One thread's connection to the database file. Only its own thread uses it for operations;
// close() at shutdown may close it from the GUI thread, so both take the mutex, which is also why
// the connection itself does without SQLite's own locking.
struct DbConnection {
    std::mutex mutex;
    std::unique_ptr<SQLite::Database> db;
    // The reads' compiled queries by their text; declared after db, so they go first.
    std::unordered_map<std::string, std::unique_ptr<CachedStatement>> statements;
    QString path;
    uint64_t generation = 0;
    int depth = 0;  // open transactions of the owning thread

    // Closes the connection with its compiled queries.
    void drop() {
        statements.clear();
        db.reset();
    }
};

namespace {

// A read waits this long for another connection's write to end before it reports "database is
// locked"; the longest write is one batch (well under a second for ten thousand rows).
constexpr int kBusyTimeoutMs = 5000;
// The largest part of the file a connection maps (larger files read the rest as before).
constexpr int64_t kMapBytes = int64_t(256) << 20;

constexpr int64_t kLocalGameIdLimit = 1000000;
constexpr int64_t kPageSize = 10;
// Below this many games the planner's defaults do as well as statistics.
constexpr int64_t kStatisticsRows = 1000;

struct Config {
    std::mutex mutex;
    QString path;                         // set by init; empty until then, in which case DB_PATH() is used
    std::atomic<uint64_t> generation{1};  // bumped by init, so every thread reopens its connection
};

Config& config() {
    static Config c;
    return c;
}

// Every live connection, so close() can reach those of the pool threads. Never destroyed: threads
// may end after static destruction has begun.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<DbConnection>> connections;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Owns the calling thread's connection; closes and forgets it when the thread ends.
struct ThreadConnection {
    std::shared_ptr<DbConnection> connection;

    ThreadConnection() : connection(std::make_shared<DbConnection>()) {
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().connections.push_back(connection);
    }
    ~ThreadConnection() {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.connections.erase(std::remove(r.connections.begin(), r.connections.end(), connection),
                            r.connections.end());
        std::lock_guard<std::mutex> own(connection->mutex);
        connection->drop();
    }
};

std::shared_ptr<DbConnection> threadConnection() {
    thread_local ThreadConnection holder;
    return holder.connection;
}

// Opens the connection when there is none, or when init or the application folder pointed the
// operations at another file. A connection inside a transaction stays until the transaction ends.
SQLite::Database& openDb(DbConnection& c) {
    const uint64_t generation = config().generation.load();
    if (c.db && c.depth > 0) return *c.db;
    const QString path = DbUtil::path();
    if (c.db && c.generation == generation && c.path == path) return *c.db;
    c.drop();
    // Without SQLite's per-call locking: the connection's mutex already keeps it to one thread at a
    // time, and a whole-library read makes a dozen calls per row.
    auto db = std::make_unique<SQLite::Database>(
        path.toUtf8().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
        kBusyTimeoutMs);
    // A commit is on disk before it returns: committed rows survive a crash of the program and of
    // the machine (in write-ahead mode FULL syncs the log at each commit).
    db->exec("PRAGMA synchronous = FULL");
    // Pages are read through a mapping of the file instead of being copied into SQLite's page cache,
    // whose default of 2 MB a library of ten thousand games already outgrows: every whole-table read
    // then copied the whole file again. Address space only; the file's pages stay the system's.
    db->exec("PRAGMA mmap_size = " + std::to_string(kMapBytes));
    c.db = std::move(db);
    c.path = path;
    c.generation = generation;
    return *c.db;
}

// The rows of one run of a cached query. Ends the run when destroyed, also when a read failed,
// so the connection holds no read transaction between operations.
class Rows {
public:
    explicit Rows(CachedStatement& statement) : m_statement(statement.get()) {}
    ~Rows() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    void bind(int index, int64_t value) {
        const int rc = sqlite3_bind_int64(m_statement, index, value);
        if (rc != SQLITE_OK) throw SQLite::Exception(sqlite3_db_handle(m_statement), rc);
    }
    // True at each row, false after the last; throws what the step failed with.
    bool next() {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SQLite::Exception(sqlite3_db_handle(m_statement), rc);
    }
    sqlite3_stmt* statement() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
};

// The calling thread's connection for the length of one operation.
class Session {
public:
    Session() : m_connection(threadConnection()), m_lock(m_connection->mutex) {}
    SQLite::Database& db() { return openDb(*m_connection); }
    // The connection's compiled query for sql, compiled at its first use.
    CachedStatement& statement(const std::string& sql) {
        SQLite::Database& database = db();
        std::unique_ptr<CachedStatement>& cached = m_connection->statements[sql];
        if (!cached) cached = std::make_unique<CachedStatement>(database.getHandle(), sql);
        return *cached;
    }

private:
    std::shared_ptr<DbConnection> m_connection;
    std::lock_guard<std::mutex> m_lock;
};

// Takes the "Game" statistics when the table is large and has none yet, or its size moved by more
// than a quarter since they were taken; otherwise start-up pays nothing (ANALYZE is a write).
void refreshStatistics(SQLite::Database& db) {
    const int64_t rows = db.execAndGet("SELECT COUNT(*) FROM \"Game\"").getInt64();
    if (rows < kStatisticsRows) return;
    int64_t analysed = 0;
    if (db::SchemaSync::tableExists(db, "sqlite_stat1")) {
        SQLite::Statement q(db,
                            "SELECT stat FROM sqlite_stat1 WHERE tbl = 'Game' AND idx = 'Game_installed'");
        if (q.executeStep()) analysed = std::atoll(q.getColumn(0).getText());
    }
    if (analysed > 0 && std::llabs(rows - analysed) * 4 <= analysed) return;
    db.exec("ANALYZE \"Game\"");
}

// Rows of a query built from the table's SELECT, read in order.
template <class T>
std::vector<T> readAll(Rows& q, size_t expected = 0) {
    const auto& table = Storage::table<T>();
    std::vector<T> rows;
    rows.reserve(expected);
    while (q.next()) rows.push_back(table.read(q.statement()));
    return rows;
}

}  // namespace

QString DB_PATH() {
    return APP_DIR + QStringLiteral("/zoqari.db");
}

QString DbUtil::path() {
    Config& c = config();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.path.isEmpty() ? DB_PATH() : c.path;
}

bool DbUtil::init(QString* errorText, const QString& path) {
    LOG_DEBUG("db init");
    {
        Config& c = config();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.path = path;
        ++c.generation;
    }
    try {
        Session session;
        SQLite::Database& db = session.db();
        // Readers on other threads go on reading while one connection writes; persistent in the file.
        db.exec("PRAGMA journal_mode = WAL");
        for (const db::TableSpec* spec : Storage::specs()) db::SchemaSync::sync(db, *spec);
        // The library page asks for the installed games at every start.
        db.exec("CREATE INDEX IF NOT EXISTS \"Game_installed\" ON \"Game\" (\"installed\")");
        // Statistics let the planner scan the table instead when nearly every game is installed (a
        // row lookup per index entry costs several times the scan); they matter only at scale.
        refreshStatistics(db);
        return true;
    } catch (const std::exception& e) {
        if (errorText) *errorText = QString::fromUtf8(e.what());
        return false;
    }
}

void DbUtil::close() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const std::shared_ptr<DbConnection>& c : r.connections) {
        std::lock_guard<std::mutex> own(c->mutex);
        if (c->depth == 0) c->drop();
    }
}

DbUtil::Transaction::Transaction() : m_connection(threadConnection()) {
    std::lock_guard<std::mutex> lock(m_connection->mutex);
    try {
        SQLite::Database& db = openDb(*m_connection);
        const int level = m_connection->depth + 1;
        // IMMEDIATE takes the write lock now, so the batch waits for another writer at its start
        // (busy time-out) instead of failing half-way when a read turns into a write.
        db.exec(level == 1 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT zq_" + std::to_string(level));
        m_connection->depth = level;
        m_level = level;
    } catch (const std::exception& e) {
        LOG_WARN("db.begin error. what: {}", e.what());
    }
}

DbUtil::Transaction::~Transaction() {
    if (m_level == 0) return;
    std::lock_guard<std::mutex> lock(m_connection->mutex);
    try {
        if (m_level == 1) {
            m_connection->db->exec("ROLLBACK");
        } else {
            const std::string name = "zq_" + std::to_string(m_level);
            m_connection->db->exec("ROLLBACK TO " + name + "; RELEASE " + name);
        }
    } catch (const std::exception& e) {
        LOG_WARN("db.rollback error. what: {}", e.what());
    }
    m_connection->depth = m_level - 1;
}

bool DbUtil::Transaction::commit() {
    if (m_level == 0) return true;
    std::lock_guard<std::mutex> lock(m_connection->mutex);
    try {
        m_connection->db->exec(m_level == 1 ? std::string("COMMIT")
                                            : "RELEASE zq_" + std::to_string(m_level));
        m_connection->depth = m_level - 1;
        m_level = 0;
        return true;
    } catch (const std::exception& e) {
        LOG_WARN("db.commit error. what: {}", e.what());
        return false;  // the destructor rolls back
    }
}

template <class T>
bool DbUtil::replace(const T& record) {
    try {
        const auto& table = Storage::table<T>();
        Session session;
        SQLite::Database& db = session.db();
        SQLite::Statement q(db, table.replaceSql());
        table.bind(q, record);
        q.exec();
        return true;
    } catch (const std::exception& e) {
        LOG_WARN("db.replace error. what: {}", e.what());
        return false;
    }
}

template <class T>
bool DbUtil::getById(int64_t id, T& record) {
    try {
        const auto& table = Storage::table<T>();
        Session session;
        Rows q(session.statement(table.selectSql() + " WHERE " + table.quotedKey() + " = ?"));
        q.bind(1, id);
        if (!q.next()) return false;
        record = table.read(q.statement());
        return true;
    } catch (const std::exception& e) {
        LOG_WARN("db.getById error. id: {}, what: {}", id, e.what());
        return false;
    }
}

template <class T>
bool DbUtil::getAll(std::vector<T>& list) {
    try {
        Session session;
        Rows q(session.statement(Storage::table<T>().selectSql()));
        list = readAll<T>(q);
        return !list.empty();
    } catch (const std::exception& e) {
        LOG_WARN("db.getAll error, what: {}", e.what());
        return false;
    }
}

template <class T>
bool DbUtil::remove(int64_t id) {
    try {
        const auto& table = Storage::table<T>();
        Session session;
        SQLite::Database& db = session.db();
        SQLite::Statement q(db, "DELETE FROM " + table.quotedName() + " WHERE " + table.quotedKey() + " = ?");
        q.bind(1, id);
        q.exec();
        return true;
    } catch (const std::exception& e) {
        LOG_WARN("db.remove error. id: {}, what: {}", id, e.what());
        return false;
    }
}

template <class T>
bool DbUtil::removeAll() {
    try {
        Session session;
        SQLite::Database& db = session.db();
        db.exec("DELETE FROM " + Storage::table<T>().quotedName());
        return true;
    } catch (const std::exception& e) {
        LOG_WARN("db.removeAll error. what: {}", e.what());
        return false;
    }
}

template bool DbUtil::replace<db::Game>(const db::Game&);
template bool DbUtil::replace<db::Emulator>(const db::Emulator&);
template bool DbUtil::replace<db::DownloadTask>(const db::DownloadTask&);
template bool DbUtil::getById<db::Game>(int64_t, db::Game&);
template bool DbUtil::getById<db::Emulator>(int64_t, db::Emulator&);
template bool DbUtil::getById<db::DownloadTask>(int64_t, db::DownloadTask&);
template bool DbUtil::getAll<db::Game>(std::vector<db::Game>&);
template bool DbUtil::getAll<db::Emulator>(std::vector<db::Emulator>&);
template bool DbUtil::getAll<db::DownloadTask>(std::vector<db::DownloadTask>&);
template bool DbUtil::remove<db::Game>(int64_t);
template bool DbUtil::remove<db::DownloadTask>(int64_t);
template bool DbUtil::removeAll<db::Game>();
template bool DbUtil::removeAll<db::DownloadTask>();

bool DbUtil::getEmulatorByType(int32_t emuType, db::Emulator& emulator) {
    bool found = false;
    try {
        const auto& table = Storage::emulators();
        Session session;
        Rows q(session.statement(table.selectSql() + " WHERE \"emu_type\" = ? ORDER BY \"id\" LIMIT 1"));
        q.bind(1, emuType);
        if (q.next()) {
            emulator = table.read(q.statement());
            found = true;
        }
    } catch (const std::exception& e) {
        LOG_WARN("db.getEmulatorByType error. what: {}", e.what());
    }
    if (!found) LOG_WARN("not found emulator type {} info.", emuType);
    return found;
}

bool DbUtil::getEmulatorByEmuType(int64_t emuType, db::Emulator& emulator) {
    try {
        Session session;
        Rows q(
            session.statement(Storage::emulators().selectSql() + " WHERE \"emu_type\" = ? ORDER BY \"id\""));
        q.bind(1, emuType);
        std::vector<db::Emulator> rows = readAll<db::Emulator>(q);
        if (rows.empty()) return false;
        emulator = std::move(rows.front());
        return true;
    } catch (const std::exception& e) {
        LOG_WARN("db.getEmulatorByEmuType error. what: {}", e.what());
        return false;
    }
}

bool DbUtil::queryPage(std::vector<db::DownloadTask>& list, int32_t page) {
    try {
        Session session;
        Rows q(session.statement(Storage::downloadTasks().selectSql() +
                                 " ORDER BY \"id\" DESC LIMIT ? OFFSET ?"));
        q.bind(1, kPageSize);
        q.bind(2, int64_t(page) * kPageSize);
        list = readAll<db::DownloadTask>(q);
        return !list.empty();
    } catch (const std::exception& e) {
        LOG_WARN("db.queryPage error. what: {}", e.what());
        return false;
    }
}

int64_t DbUtil::getDownloadTaskLastId() {
    try {
        Session session;
        SQLite::Database& db = session.db();
        SQLite::Statement q(db, "SELECT \"id\" FROM \"DownloadTask\" ORDER BY \"id\" DESC LIMIT 1");
        return q.executeStep() ? q.getColumn(0).getInt64() : 0;
    } catch (const std::exception& e) {
        LOG_WARN("db.getDownloadTaskLastId error. what: {}", e.what());
        return 0;
    }
}

int64_t DbUtil::getLocalGameLastId() {
    try {
        Session session;
        SQLite::Database& db = session.db();
        SQLite::Statement q(db, "SELECT \"id\" FROM \"Game\" WHERE \"id\" < ? ORDER BY \"id\" DESC LIMIT 1");
        q.bind(1, kLocalGameIdLimit);
        return q.executeStep() ? q.getColumn(0).getInt64() : 0;
    } catch (const std::exception& e) {
        LOG_WARN("db.getLocalGameLastId error. what: {}", e.what());
        return 0;
    }
}

bool DbUtil::getInstalledGames(std::vector<db::Game>& list) {
    try {
        Session session;
        // Counted first (a fraction of the read's cost), so thousands of records are built in place
        // instead of being moved at every growth of the list; a count that is off only costs that.
        int64_t count = 0;
        {
            Rows counted(session.statement("SELECT COUNT(*) FROM \"Game\" WHERE \"installed\" = 1"));
            if (counted.next()) count = sqlite3_column_int64(counted.statement(), 0);
        }
        Rows q(session.statement(Storage::games().selectSql() + " WHERE \"installed\" = 1"));
        list = readAll<db::Game>(q, size_t(count));
        return !list.empty();
    } catch (const std::exception& e) {
        LOG_WARN("db.getInstalledGames error. what: {}", e.what());
        return false;
    }
}
