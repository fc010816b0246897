#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "db/DbConnection.h"
#include "db/DbUtil.h"
#include "db/Storage.h"
#include "platform/MemoryRelease.h"

using db::Storage;
using namespace db::detail;

namespace {

constexpr int64_t kLocalGameIdLimit = 1000000;
constexpr int64_t kPageSize = 10;

// The rows of the file the operations use now that a read found unreadable, so each is logged once
// however often a page reads it again. Never destroyed: pool threads may read during static
// destruction.
struct Unreadable {
    std::mutex mutex;
    uint64_t generation = 0;
    QString path;
    std::set<std::pair<std::string, int64_t>> rows;
};

Unreadable& unreadable() {
    static auto* u = new Unreadable;
    return *u;
}

// A row that cannot be read is skipped; the log names it, with why, the first time.
void skipRow(const std::string& table, int64_t id, const std::string& fault) {
    Unreadable& u = unreadable();
    const uint64_t generation = config().generation.load();
    const QString path = DbUtil::path();
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        if (u.generation != generation || u.path != path) {
            u.rows.clear();
            u.generation = generation;
            u.path = path;
        }
        first = u.rows.emplace(table, id).second;
    }
    if (first) LOG_WARN("db: row {} of {} cannot be read ({}), skipped", id, table, fault);
}

// The current row into record; a row that cannot be read is skipped (false).
template <class T>
bool readRow(const db::Table<T>& table, sqlite3_stmt* statement, T& record) {
    std::string fault;
    if (table.read(statement, record, fault)) return true;
    skipRow(table.name(), table.keyOf(statement), fault);
    return false;
}

// Rows of a query built from the table's SELECT, read in order, one by one: a row that cannot be
// read costs itself, not the rest.
template <class T>
std::vector<T> readAll(Rows& q, size_t expected = 0) {
    const auto& table = Storage::table<T>();
    std::vector<T> rows;
    rows.reserve(expected);
    // Thousands of rows fill megabytes of fresh memory: backed at once, not a fault per page.
    if (expected > 0) platform::populate(rows.data(), expected * sizeof(T));
    while (q.next()) {
        // Built in place: whole-library reads move no records.
        rows.emplace_back();
        if (!readRow(table, q.statement(), rows.back())) rows.pop_back();
    }
    return rows;
}

// The rows of a whole table that cannot be read.
template <class T>
int unreadableRowsOf() {
    const auto& table = Storage::table<T>();
    int skipped = 0;
    try {
        Session session;
        Rows q(session.statement(table.selectSql()));
        T record;
        while (q.next())
            if (!readRow(table, q.statement(), record)) ++skipped;
    } catch (const std::exception& e) {
        LOG_WARN("db.checkRows error. what: {}", e.what());
    }
    return skipped;
}

}  // namespace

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
        T row;
        std::string fault;
        if (!table.read(q.statement(), row, fault)) {
            LOG_WARN("db.getById error. id: {}, what: {}", id, fault);
            return false;
        }
        record = std::move(row);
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
        // The first row that can be read: one that cannot does not hide the platform's others.
        Rows q(session.statement(table.selectSql() + " WHERE \"emu_type\" = ? ORDER BY \"id\""));
        q.bind(1, emuType);
        while (!found && q.next()) {
            db::Emulator row;
            if (!readRow(table, q.statement(), row)) continue;
            emulator = std::move(row);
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

DbUtil::UnreadableRows DbUtil::checkRows() {
    UnreadableRows found;
    found.games = unreadableRowsOf<db::Game>();
    found.emulators = unreadableRowsOf<db::Emulator>();
    found.downloadTasks = unreadableRowsOf<db::DownloadTask>();
    if (found.total() > 0)
        LOG_WARN("db: rows that cannot be read: {} games, {} emulators, {} download tasks", found.games,
                 found.emulators, found.downloadTasks);
    return found;
}
