#include "db/DbUtil.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/Version.h"
#include "db/PageReader.h"
#include "db/SchemaSync.h"
#include "db/Storage.h"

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

// True when SQLite finds nothing wrong with the file (opened on its own, so only for copies).
bool sound(const QString& file) {
    try {
        SQLite::Database db(file.toUtf8().toStdString(), SQLite::OPEN_READWRITE);
        return firstFault(db).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

// Whether replaying the log beside `file` spoils a file that is sound without it: a log of the file
// holds whole committed pages, so its replay cannot, and one of another file mixes its pages with
// the file's. Tried on copies in a folder beside the file; empty when the replay may be the file's.
QString spoiledByLog(const QString& file) {
    QTemporaryDir probe(file + QStringLiteral(".probe-XXXXXX"));
    if (!probe.isValid()) return QString();
    const QString alone = probe.filePath(QStringLiteral("alone.db"));
    const QString replayed = probe.filePath(QStringLiteral("replayed.db"));
    if (!QFile::copy(file, alone) || !QFile::copy(file, replayed) ||
        !QFile::copy(file + QStringLiteral("-wal"), replayed + QStringLiteral("-wal")))
        return QString();
    if (!sound(alone) || sound(replayed)) return QString();
    return QStringLiteral("the file is sound without it and damaged with it");
}

// What start found beside the file before its first open.
struct LogAside {
    QString keptAs;
    QString leftOut;
    QString error;  // the copy could not be made, or a foreign log not left out: nothing was opened
};

// A write-ahead log or shared index beside the file is a kill's leftover or another file's (a
// restored backup, a copied file); the first open replays the log into the file. So the file is
// first copied aside with them, as they are: whatever the replay does, what the user had stays.
// A log that cannot belong to the file is then left out (it is in the copy); any other holds
// committed rows and is replayed by the open.
LogAside keepLogAside(const QString& file) {
    LogAside aside;
    const QString suffixes[] = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    if (!QFileInfo::exists(file + suffixes[1]) && !QFileInfo::exists(file + suffixes[2])) return aside;
    const QString kept = freeName(file + QStringLiteral(".with-log-") +
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    for (const QString& suffix : suffixes) {
        if (!QFileInfo::exists(file + suffix)) continue;
        QFile from(file + suffix);
        if (!from.copy(kept + suffix)) {
            aside.error = QStringLiteral(
                              "a write-ahead log lies beside the file, and the file could not be "
                              "copied aside with it to %1 before it is opened: %2")
                              .arg(kept, from.errorString());
            for (const QString& made : suffixes) QFile::remove(kept + made);
            return aside;
        }
    }
    aside.keptAs = kept;
    const db::PageReader::LogCheck check = db::PageReader::checkLog(file);
    if (check.replays) aside.leftOut = check.foreign.isEmpty() ? spoiledByLog(file) : check.foreign;
    if (aside.leftOut.isEmpty()) {
        LOG_INFO("db {}: {}; the file was first copied with what lay beside it to {}", file,
                 check.replays ? "the write-ahead log beside it is replayed" : "nothing beside it to replay",
                 kept);
        return aside;
    }
    for (const QString& suffix : {suffixes[1], suffixes[2]}) {
        if (QFileInfo::exists(file + suffix) && !QFile::remove(file + suffix)) {
            aside.error = QStringLiteral(
                              "the write-ahead log beside the file is another file's (%1), and %2 "
                              "could not be moved out of the way; the file and the log are kept at %3")
                              .arg(aside.leftOut, file + suffix, kept);
            return aside;
        }
    }
    LOG_WARN(
        "db {}: the write-ahead log beside it is another file's ({}); the file goes on without it. "
        "The file with that log is kept at {} (its rows without the log are the file's own)",
        file, aside.leftOut, kept);
    return aside;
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

// The damaged file's shape of one of the program's tables: for each of the program's columns its
// place in the damaged table's rows (-1: it has none), and which place is the row id's own (an
// INTEGER PRIMARY KEY, stored as the row id and as NULL in the row).
struct DamagedShape {
    bool present = false;
    int columns = 0;
    std::vector<int> place;
    int rowidPlace = -1;
};

DamagedShape damagedShape(SQLite::Database& source, const db::TableSpec& spec) {
    DamagedShape shape;
    shape.place.assign(spec.columns.size(), -1);
    SQLite::Statement q(source, "SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid");
    q.bind(1, spec.name);
    int keys = 0, integerKey = -1;
    while (q.executeStep()) {
        const std::string name = q.getColumn(0).getString();
        for (size_t i = 0; i < spec.columns.size(); ++i)
            if (sqlite3_stricmp(name.c_str(), spec.columns[i].name.c_str()) == 0)
                shape.place[i] = shape.columns;
        if (q.getColumn(2).getInt() > 0) {
            ++keys;
            if (sqlite3_stricmp(q.getColumn(1).getText(), "INTEGER") == 0) integerKey = shape.columns;
        }
        ++shape.columns;
    }
    shape.present = shape.columns > 0;
    if (keys == 1) shape.rowidPlace = integerKey;
    return shape;
}

// The columns both shapes have, quoted as the program names them; nothing the damaged file says
// enters the SQL.
std::string sharedColumns(const db::TableSpec& spec, const DamagedShape& shape) {
    std::string list;
    for (size_t i = 0; i < spec.columns.size(); ++i)
        if (shape.place[i] >= 0)
            list += (list.empty() ? "" : ", ") + db::quoteIdentifier(spec.columns[i].name);
    return list;
}

// Copies the rows of one table that SQLite can still read from the damaged file (`source`) into
// `db`: in row order up to the first fault, then from the other end back down to it. The rows
// copied; *whole when every row was read.
int salvageBySql(SQLite::Database& source, SQLite::Database& db, const db::TableSpec& spec,
                 const DamagedShape& shape, bool* whole) {
    *whole = false;
    const std::string list = sharedColumns(spec, shape);
    if (list.empty()) return 0;
    const int count =
        int(std::count_if(shape.place.begin(), shape.place.end(), [](int p) { return p >= 0; }));
    std::string marks;
    for (int i = 0; i < count; ++i) marks += i ? ", ?" : "?";
    sqlite3* handle = db.getHandle();
    RawStatement insert(handle, "INSERT OR IGNORE INTO main." + db::quoteIdentifier(spec.name) + " (" + list +
                                    ") VALUES (" + marks + ")");
    const std::string from = "SELECT rowid, " + list + " FROM " + db::quoteIdentifier(spec.name);
    int copied = 0;
    std::optional<int64_t> reached;
    const auto copyRows = [&](const std::string& sql, std::optional<int64_t> above) {
        RawStatement read(source.getHandle(), sql);
        if (above) sqlite3_bind_int64(read.statement, 1, *above);
        for (;;) {
            const int rc = sqlite3_step(read.statement);
            if (rc == SQLITE_DONE) return true;
            if (rc != SQLITE_ROW) {
                LOG_WARN("db salvage of {} stopped: {}", spec.name, sqlite3_errmsg(source.getHandle()));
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
    try {
        if (copyRows(from + " ORDER BY rowid", std::nullopt)) {
            *whole = true;
            return copied;
        }
        const std::optional<int64_t> forwardEnd = reached;
        copyRows(from + (forwardEnd ? " WHERE rowid > ?" : "") + " ORDER BY rowid DESC", forwardEnd);
    } catch (const std::exception& e) {
        LOG_WARN("db salvage of {}: SQLite reads nothing ({})", spec.name, e.what());
    }
    return copied;
}

// Copies rows read page by page; a row whose id is taken already is left as it is. The rows copied.
int insertPageRows(SQLite::Database& db, const db::TableSpec& spec, const DamagedShape& shape,
                   const std::vector<db::PageReader::Row>& rows) {
    sqlite3* handle = db.getHandle();
    // A row written before the damaged table's last columns were added has fewer values: those
    // columns take their default. One statement for each number of values.
    std::map<size_t, std::pair<std::unique_ptr<RawStatement>, std::vector<size_t>>> statements;
    int copied = 0;
    for (const db::PageReader::Row& row : rows) {
        auto& [statement, columns] = statements[row.values.size()];
        if (!statement) {
            std::string list, marks;
            for (size_t i = 0; i < spec.columns.size(); ++i) {
                const int place = shape.place[i];
                if (place < 0 || (place != shape.rowidPlace && size_t(place) >= row.values.size())) continue;
                list += (list.empty() ? "" : ", ") + db::quoteIdentifier(spec.columns[i].name);
                marks += marks.empty() ? "?" : ", ?";
                columns.push_back(i);
            }
            if (list.empty()) continue;
            statement = std::make_unique<RawStatement>(handle, "INSERT OR IGNORE INTO main." +
                                                                   db::quoteIdentifier(spec.name) + " (" +
                                                                   list + ") VALUES (" + marks + ")");
        }
        sqlite3_stmt* insert = statement->statement;
        for (size_t n = 0; n < columns.size(); ++n) {
            const int index = int(n) + 1;
            const int place = shape.place[columns[n]];
            if (place == shape.rowidPlace) {
                sqlite3_bind_int64(insert, index, row.rowid);
                continue;
            }
            const db::PageReader::Value& v = row.values[size_t(place)];
            using Kind = db::PageReader::Value::Kind;
            switch (v.kind) {
                case Kind::Null:
                    sqlite3_bind_null(insert, index);
                    break;
                case Kind::Integer:
                    sqlite3_bind_int64(insert, index, v.integer);
                    break;
                case Kind::Real:
                    sqlite3_bind_double(insert, index, v.real);
                    break;
                case Kind::Text:
                    sqlite3_bind_text(insert, index, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT);
                    break;
                case Kind::Blob:
                    sqlite3_bind_blob(insert, index, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT);
                    break;
            }
        }
        if (sqlite3_step(insert) == SQLITE_DONE && sqlite3_changes(handle) > 0) ++copied;
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
    }
    return copied;
}

// A table of the damaged file read page by page.
struct PagedTable {
    std::string name;
    int columns = 0;
    int rowidPlace = -1;
    db::PageReader::Table read;
};

// Rows of the table leaves that no table of the file reaches and that are not free: the leaves
// below an interior page that was lost. Each leaf goes to the one table that lost pages and whose
// rows it can hold (as many values at most as it has columns, and exactly as many when several
// tables lost pages; the row id's own column empty); one that fits none or several is left.
void adoptStrayLeaves(const db::PageReader& pages, std::vector<PagedTable>& tables) {
    std::vector<PagedTable*> losing;
    std::set<uint32_t> reached = pages.freePages();
    for (PagedTable& t : tables) {
        if (t.read.lostPages > 0) losing.push_back(&t);
        reached.insert(t.read.pages.begin(), t.read.pages.end());
    }
    if (losing.empty()) return;
    int adopted = 0;
    for (uint32_t number = 2; number <= pages.lastPage(); ++number) {
        if (reached.count(number)) continue;
        std::vector<db::PageReader::Row> rows;
        std::set<uint32_t> overflow;
        if (!pages.readLeaf(number, rows, &overflow) || rows.empty()) continue;
        size_t most = 0;
        for (const db::PageReader::Row& row : rows) most = std::max(most, row.values.size());
        PagedTable* home = nullptr;
        int homes = 0;
        for (PagedTable* t : losing) {
            const bool fits = losing.size() == 1 ? most <= size_t(t->columns) : most == size_t(t->columns);
            const bool idsFree =
                t->rowidPlace < 0 || std::all_of(rows.begin(), rows.end(), [&](const db::PageReader::Row& r) {
                    return size_t(t->rowidPlace) >= r.values.size() ||
                           r.values[size_t(t->rowidPlace)].kind == db::PageReader::Value::Kind::Null;
                });
            if (fits && idsFree) {
                home = t;
                ++homes;
            }
        }
        if (homes != 1) continue;
        reached.insert(overflow.begin(), overflow.end());
        adopted += int(rows.size());
        for (db::PageReader::Row& row : rows) home->read.rows.push_back(std::move(row));
    }
    if (adopted > 0) LOG_WARN("db salvage: {} rows found on pages their table no longer reaches", adopted);
}

struct Salvaged {
    int rows = 0;
    int games = 0;
};

// Where SQLite stopped early, the tables are read again page by page (the log's committed pages
// included), and what SQLite did not copy is added.
void salvagePages(SQLite::Database& source, SQLite::Database& db, const QString& damaged,
                  const std::vector<std::pair<const db::TableSpec*, DamagedShape>>& unfinished,
                  Salvaged& out) {
    const db::PageReader pages(damaged, true);
    if (!pages.valid() || pages.textEncoding() != 1) {
        LOG_WARN("db salvage: the pages of {} cannot be read one by one", damaged);
        return;
    }
    // Every table of the file, so its pages are known to be no stray leaves.
    std::vector<PagedTable> tables;
    tables.push_back({"sqlite_schema", 5, -1, pages.readTable(1)});
    SQLite::Statement q(source,
                        "SELECT s.name, s.rootpage, (SELECT COUNT(*) FROM pragma_table_info(s.name)) "
                        "FROM sqlite_schema AS s WHERE s.type = 'table' AND s.rootpage > 0");
    while (q.executeStep()) {
        PagedTable t;
        t.name = q.getColumn(0).getString();
        t.columns = q.getColumn(2).getInt();
        for (const auto& [spec, shape] : unfinished)
            if (sqlite3_stricmp(spec->name.c_str(), t.name.c_str()) == 0) t.rowidPlace = shape.rowidPlace;
        t.read = pages.readTable(uint32_t(q.getColumn(1).getInt64()));
        tables.push_back(std::move(t));
    }
    adoptStrayLeaves(pages, tables);
    for (const auto& [spec, shape] : unfinished) {
        for (const PagedTable& t : tables) {
            if (sqlite3_stricmp(spec->name.c_str(), t.name.c_str()) != 0) continue;
            const int copied = insertPageRows(db, *spec, shape, t.read.rows);
            LOG_WARN("db salvage of {}: {} more rows read page by page ({} pages could not be read)",
                     spec->name, copied, t.read.lostPages);
            out.rows += copied;
            if (spec->name == "Game") out.games += copied;
        }
    }
}

Salvaged salvageRows(SQLite::Database& db, const QString& damaged) {
    Salvaged out;
    // Read through a connection of its own: a damaged file in the writing transaction would fail
    // its commit.
    std::unique_ptr<SQLite::Database> source;
    try {
        source = std::make_unique<SQLite::Database>(damaged.toUtf8().toStdString(), SQLite::OPEN_READWRITE);
        // A file shorter than its header says reads as damaged from its first page on; with this
        // SQLite reads the pages that are there. Nothing is written to the file's schema.
        source->exec("PRAGMA writable_schema = ON");
    } catch (const std::exception& e) {
        LOG_WARN("db salvage: nothing can be read from {} ({})", damaged, e.what());
        return out;
    }
    // One commit for every row: the new file is nobody's until it takes the damaged one's place.
    db.exec("BEGIN");
    std::vector<std::pair<const db::TableSpec*, DamagedShape>> unfinished;
    for (const db::TableSpec* spec : Storage::specs()) {
        try {
            const DamagedShape shape = damagedShape(*source, *spec);
            if (!shape.present) continue;
            bool whole = false;
            const int copied = salvageBySql(*source, db, *spec, shape, &whole);
            out.rows += copied;
            if (spec->name == "Game") out.games += copied;
            if (!whole) unfinished.emplace_back(spec, shape);
        } catch (const std::exception& e) {
            LOG_WARN("db salvage of {}: nothing could be read ({})", spec->name, e.what());
        }
    }
    if (!unfinished.empty()) {
        try {
            salvagePages(*source, db, damaged, unfinished, out);
        } catch (const std::exception& e) {
            LOG_WARN("db salvage page by page: {}", e.what());
        }
    }
    db.exec("COMMIT");
    return out;
}

}  // namespace

DbUtil::StartReport DbUtil::start(const QString& path) {
    LOG_DEBUG("db init");
    // The last of this process's own connections folds its log into its file: a log left beside the
    // file then is from outside.
    close();
    {
        Config& c = config();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.path = path;
        ++c.generation;
    }
    const QString file = DbUtil::path();
    const LogAside aside = keepLogAside(file);
    if (!aside.error.isEmpty()) {
        Report report;
        report.file = file;
        return failed(report, aside.error);
    }
    Report report = checkAndPrepare();
    report.logKeptAs = aside.keptAs;
    report.logLeftOut = aside.leftOut;
    return report;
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
    Salvaged rows;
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
    LOG_WARN("db {} started again {}; {} rows taken over ({} games). The damaged file is kept at {}", file,
             salvage ? "from what could be read" : "empty", rows.rows, rows.games, damaged.keptAs);
    {
        Config& c = config();
        std::lock_guard<std::mutex> lock(c.mutex);
        ++c.generation;
    }
    Report report = checkAndPrepare();
    if (report.outcome == Outcome::Damaged)
        report = failed(report, QStringLiteral("the new file is damaged too: ") + report.cause);
    report.keptAs = damaged.keptAs;
    report.rowsSalvaged = rows.rows;
    report.gamesSalvaged = rows.games;
    report.logKeptAs = damaged.logKeptAs;
    report.logLeftOut = damaged.logLeftOut;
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
