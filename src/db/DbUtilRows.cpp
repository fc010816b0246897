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
