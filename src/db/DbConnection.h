#pragma once
// What the library's files share (src/db only): one thread's kept connection to the file, the
// session that holds it for one operation, its compiled queries and their rows, and the settings
// that point every connection at the file. DbUtil.cpp keeps the connections and the transactions,
// DbUtilStart.cpp checks the file at start-up, DbUtilSalvage.cpp rescues a damaged file's rows,
// DbUtilRows.cpp reads and writes the rows.
//
// Threads: any thread; a connection serves only the thread that opened it, but close() may reach it
// from the GUI thread, so every use takes its mutex (Session does).

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace db::detail {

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

}  // namespace db::detail

// One thread's connection to the database file. Only its own thread uses it for operations;
// close() at shutdown may close it from the GUI thread, so both take the mutex, which is also why
// the connection itself does without SQLite's own locking.
struct DbConnection {
    std::mutex mutex;
    std::unique_ptr<SQLite::Database> db;
    // The reads' compiled queries by their text; declared after db, so they go first.
    std::unordered_map<std::string, std::unique_ptr<db::detail::CachedStatement>> statements;
    QString path;
    uint64_t generation = 0;
    int depth = 0;  // open transactions of the owning thread

    // Closes the connection with its compiled queries.
    void drop() {
        statements.clear();
        db.reset();
    }
};

namespace db::detail {

struct Config {
    std::mutex mutex;
    QString path;                         // set by init; empty until then, in which case DB_PATH() is used
    std::atomic<uint64_t> generation{1};  // bumped by init, so every thread reopens its connection
};

// Where every connection points; one for the process.
Config& config();

// The calling thread's connection, made at its first call and closed when the thread ends.
std::shared_ptr<DbConnection> threadConnection();

// Opens the connection when there is none, or when init or the application folder pointed the
// operations at another file. A connection inside a transaction stays until the transaction ends.
SQLite::Database& openDb(DbConnection& c);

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

}  // namespace db::detail
