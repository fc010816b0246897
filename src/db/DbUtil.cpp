#include "db/DbUtil.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "base/AppPaths.h"
#include "base/Log.h"
#include "db/DbConnection.h"

using namespace db::detail;

namespace {

// A read waits this long for another connection's write to end before it reports "database is
// locked"; the longest write is one batch (well under a second for ten thousand rows).
constexpr int kBusyTimeoutMs = 5000;
// The largest part of the file a connection maps (larger files read the rest as before).
constexpr int64_t kMapBytes = int64_t(256) << 20;

}  // namespace

namespace db::detail {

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

}  // namespace db::detail

QString DB_PATH() {
    return APP_DIR + QStringLiteral("/zoqari.db");
}

QString DbUtil::path() {
    Config& c = config();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.path.isEmpty() ? DB_PATH() : c.path;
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
