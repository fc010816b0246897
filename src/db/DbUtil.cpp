#include "db/DbUtil.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/Version.h"
#include "db/SchemaSync.h"
#include "db/Storage.h"
#include "platform/MemoryRelease.h"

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
    // Thousands of rows fill megabytes of fresh memory: backed at once, not a fault per page.
    if (expected > 0) platform::populate(rows.data(), expected * sizeof(T));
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

namespace {

using Report = DbUtil::StartReport;
using Outcome = DbUtil::StartReport::Outcome;

// Corruption, or a file that is no database at all: the user's library is damaged, not unreachable.
bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// SQLite's words for a failure, with what the folder and the file say about it: SQLite itself says
// "unable to open database file" for a missing or read-only folder alike.
QString describe(const QString& message, const QString& file) {
    QString cause = message;
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        cause += QStringLiteral(" (the folder %1 does not exist)").arg(folder.filePath());
    else if (!folder.isWritable())
        cause += QStringLiteral(" (the folder %1 cannot be written)").arg(folder.filePath());
    else if (info.exists() && !info.isWritable())
        cause += QStringLiteral(" (the file cannot be written)");
    return cause;
}

Report failed(Report report, const QString& cause) {
    report.outcome = Outcome::Failed;
    report.cause = cause;
    LOG_ERROR("db start failed. file: {}, cause: {}", report.file, cause);
    return report;
}

// The first fault the check finds; empty when there is none. Throws what reading the file throws.
QString firstFault(SQLite::Database& db) {
    SQLite::Statement q(db, "PRAGMA quick_check(1)");
    if (!q.executeStep()) return QStringLiteral("the integrity check gave no answer");
    const std::string answer = q.getColumn(0).getString();
    return answer == "ok" ? QString() : QString::fromStdString(answer);
}

// A name beside the file that nothing has yet.
QString freeName(const QString& base) {
    QString name = base;
    for (int n = 2; QFileInfo(name).exists() || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// Copies the file, and its write-ahead log (which holds committed pages), to `kept`. Empty on
// success; else why, with nothing left half-copied.
QString copyWithLog(const QString& file, const QString& kept) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        if (!suffix.isEmpty() && !QFileInfo::exists(file + suffix)) continue;
        QFile from(file + suffix);
        if (!from.copy(kept + suffix)) {
            const QString why = from.errorString();
            QFile::remove(kept);
            QFile::remove(kept + QStringLiteral("-wal"));
            return why;
        }
    }
    return QString();
}

// Columns of the file that the program's shape no longer has (a newer version wrote them), as
// "table.column".
QStringList surplusColumns(SQLite::Database& db) {
    QStringList out;
    for (const db::TableSpec* spec : Storage::specs()) {
        if (!db::SchemaSync::tableExists(db, spec->name)) continue;
        for (const std::string& name : db::SchemaSync::surplusColumns(db, *spec))
            out.append(QString::fromStdString(spec->name + "." + name));
    }
    return out;
}

// Before the schema sync drops columns a newer version added, the whole file is copied aside (as
// one consistent file, log included), once per version of this program: going back to the newer
// version then loses nothing. Throws when the copy cannot be made, so nothing is dropped.
void keepBeforeDropping(SQLite::Database& db, const QString& file) {
    const QStringList surplus = surplusColumns(db);
    if (surplus.isEmpty()) return;
    const QString kept = file + QStringLiteral(".before-") + QLatin1String(zq::kVersion);
    if (QFileInfo(kept).exists() || QFileInfo(kept).isSymLink()) {
        LOG_WARN(
            "db {} has columns of a newer version ({}); they are dropped. The copy made before, {}, is kept",
            file, surplus.join(QStringLiteral(", ")), kept);
        return;
    }
    SQLite::Statement copy(db, "VACUUM INTO ?");
    copy.bind(1, kept.toUtf8().toStdString());
    try {
        copy.exec();
    } catch (const SQLite::Exception& e) {
        QFile::remove(kept);
        throw SQLite::Exception(
            std::string("the file holds columns of a newer version, and a copy could not be "
                        "kept before they are dropped: ") +
            e.what());
    }
    LOG_WARN("db {} has columns of a newer version ({}); they are dropped, the file as it was is kept at {}",
             file, surplus.join(QStringLiteral(", ")), kept);
}

// Checks the file the operations point at and brings it to shape (see DbUtil::start).
Report checkAndPrepare() {
    Report report;
    report.file = DbUtil::path();
    QString fault;
    try {
        Session session;
        fault = firstFault(session.db());
    } catch (const SQLite::Exception& e) {
        if (!isDamage(e.getErrorCode()))
            return failed(report, describe(QString::fromUtf8(e.what()), report.file));
        fault = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return failed(report, describe(QString::fromUtf8(e.what()), report.file));
    }
    if (!fault.isEmpty()) {
        // Copied as it is, write-ahead log included: closing the connections first would fold the
        // log into the damaged file.
        const QString kept =
            freeName(report.file + QStringLiteral(".damaged-") +
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        const QString why = copyWithLog(report.file, kept);
        if (!why.isEmpty())
            return failed(
                report,
                QStringLiteral("%1; the damaged file could not be copied to %2: %3").arg(fault, kept, why));
        DbUtil::close();
        report.outcome = Outcome::Damaged;
        report.cause = fault;
        report.keptAs = kept;
        LOG_ERROR("db {} is damaged ({}); a copy is kept at {}", report.file, fault, kept);
        return report;
    }
    try {
        Session session;
        SQLite::Database& db = session.db();
        // Readers on other threads go on reading while one connection writes; persistent in the file.
        db.exec("PRAGMA journal_mode = WAL");
        keepBeforeDropping(db, report.file);
        for (const db::TableSpec* spec : Storage::specs()) db::SchemaSync::sync(db, *spec);
        // The library page asks for the installed games at every start.
        db.exec("CREATE INDEX IF NOT EXISTS \"Game_installed\" ON \"Game\" (\"installed\")");
        // Statistics let the planner scan the table instead when nearly every game is installed (a
        // row lookup per index entry costs several times the scan); they matter only at scale.
        refreshStatistics(db);
    } catch (const std::exception& e) {
        return failed(report, describe(QString::fromUtf8(e.what()), report.file));
    }
    report.outcome = Outcome::Ready;
    return report;
}

// A prepared statement of the raw interface, finalized when it goes.
struct RawStatement {
    sqlite3_stmt* statement = nullptr;
    RawStatement(sqlite3* db, const std::string& sql) {
        const int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement, nullptr);
        if (rc != SQLITE_OK) throw SQLite::Exception(db, rc);
    }
    ~RawStatement() { sqlite3_finalize(statement); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
};

// Copies the rows of one table that can still be read from the attached damaged file: in row order
// up to the first fault, then from the other end back down to it, so a fault in the middle costs
// only the rows it holds. Only the columns both shapes have, named as the program names them:
// nothing the damaged file says enters the SQL. The rows copied.
int salvageTable(SQLite::Database& db, const db::TableSpec& spec) {
    std::vector<std::string> present;
    {
        SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?, 'damaged')");
        q.bind(1, spec.name);
        while (q.executeStep()) present.push_back(q.getColumn(0).getString());
    }
    std::string list, marks;
    int count = 0;
    for (const db::ColumnSpec& c : spec.columns) {
        const bool shared = std::any_of(present.begin(), present.end(), [&](const std::string& n) {
            return sqlite3_stricmp(n.c_str(), c.name.c_str()) == 0;
        });
        if (!shared) continue;
        list += (count ? ", " : "") + db::quoteIdentifier(c.name);
        marks += count ? ", ?" : "?";
        ++count;
    }
    if (count == 0) return 0;
    sqlite3* handle = db.getHandle();
    RawStatement insert(handle, "INSERT OR IGNORE INTO main." + db::quoteIdentifier(spec.name) + " (" + list +
                                    ") VALUES (" + marks + ")");
    const std::string from = "SELECT rowid, " + list + " FROM damaged." + db::quoteIdentifier(spec.name);
    int copied = 0;
    std::optional<int64_t> reached;
    const auto copyRows = [&](const std::string& sql, std::optional<int64_t> above) {
        RawStatement read(handle, sql);
        if (above) sqlite3_bind_int64(read.statement, 1, *above);
        for (;;) {
            const int rc = sqlite3_step(read.statement);
            if (rc == SQLITE_DONE) return true;
            if (rc != SQLITE_ROW) {
                LOG_WARN("db salvage of {} stopped: {}", spec.name, sqlite3_errmsg(handle));
                return false;
            }
            if (!above) reached = sqlite3_column_int64(read.statement, 0);
            for (int i = 0; i < count; ++i)
                sqlite3_bind_value(insert.statement, i + 1, sqlite3_column_value(read.statement, i + 1));
            if (sqlite3_step(insert.statement) == SQLITE_DONE && sqlite3_changes(handle) > 0) ++copied;
            sqlite3_reset(insert.statement);
            sqlite3_clear_bindings(insert.statement);
        }
    };
    if (copyRows(from + " ORDER BY rowid", std::nullopt)) return copied;
    const std::optional<int64_t> forwardEnd = reached;
    copyRows(from + (forwardEnd ? " WHERE rowid > ?" : "") + " ORDER BY rowid DESC", forwardEnd);
    return copied;
}

int salvageRows(SQLite::Database& db, const QString& damaged) {
    try {
        SQLite::Statement attach(db, "ATTACH DATABASE ? AS damaged");
        attach.bind(1, damaged.toUtf8().toStdString());
        attach.exec();
    } catch (const std::exception& e) {
        LOG_WARN("db salvage: nothing can be read from {} ({})", damaged, e.what());
        return 0;
    }
    int rows = 0;
    for (const db::TableSpec* spec : Storage::specs()) {
        try {
            rows += salvageTable(db, *spec);
        } catch (const std::exception& e) {
            LOG_WARN("db salvage of {}: nothing could be read ({})", spec->name, e.what());
        }
    }
    try {
        db.exec("DETACH DATABASE damaged");
    } catch (const std::exception&) {
    }
    return rows;
}

}  // namespace

DbUtil::StartReport DbUtil::start(const QString& path) {
    LOG_DEBUG("db init");
    {
        Config& c = config();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.path = path;
        ++c.generation;
    }
    return checkAndPrepare();
}

DbUtil::StartReport DbUtil::recover(const StartReport& damaged, bool salvage) {
    if (damaged.outcome != Outcome::Damaged) return damaged;
    const QString file = damaged.file;
    close();
    // Built beside the damaged file, then put in its place: until then the damaged file is there as
    // it was (a copy of it is kept aside in any case).
    const QString fresh = file + QStringLiteral(".new");
    for (const QString& suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(fresh + suffix);
    int rows = 0;
    try {
        SQLite::Database db(fresh.toUtf8().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const db::TableSpec* spec : Storage::specs()) db::SchemaSync::sync(db, *spec);
        if (salvage) rows = salvageRows(db, file);
    } catch (const std::exception& e) {
        QFile::remove(fresh);
        return failed(damaged, describe(QString::fromUtf8(e.what()), fresh));
    }
    // The damaged file's log and shared index go with it, or SQLite would apply them to the new file.
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    if (!FileUtil::rename(fresh, file)) {
        QFile::remove(fresh);
        return failed(
            damaged,
            describe(QStringLiteral("the new library file could not take the damaged one's place"), file));
    }
    LOG_WARN("db {} started again {}; {} rows taken over. The damaged file is kept at {}", file,
             salvage ? "from what could be read" : "empty", rows, damaged.keptAs);
    {
        Config& c = config();
        std::lock_guard<std::mutex> lock(c.mutex);
        ++c.generation;
    }
    Report report = checkAndPrepare();
    if (report.outcome == Outcome::Damaged)
        report = failed(report, QStringLiteral("the new file is damaged too: ") + report.cause);
    report.keptAs = damaged.keptAs;
    report.rowsSalvaged = rows;
    return report;
}

bool DbUtil::init(QString* errorText, const QString& path) {
    const StartReport report = start(path);
    if (report.outcome == Outcome::Ready) return true;
    if (errorText) *errorText = report.cause + QStringLiteral(" [") + report.file + QLatin1Char(']');
    return false;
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
