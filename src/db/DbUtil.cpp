#include "db/DbUtil.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "db/SchemaSync.h"
#include "db/Storage.h"
#include "utils/core/Log.h"
#include "utils/core/ZqUtil.h"

using db::Storage;

namespace {

// Set by init; empty until then, in which case DB_PATH() is used.
QString& configuredPath() {
    static QString path;
    return path;
}

SQLite::Database openDb() {
    return SQLite::Database(DbUtil::path().toUtf8().toStdString(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

// Rows of a query built from the table's SELECT, read in order.
template <class T>
std::vector<T> readAll(SQLite::Statement& q) {
    const auto& table = Storage::table<T>();
    std::vector<T> rows;
    while (q.executeStep()) rows.push_back(table.read(q));
    return rows;
}

constexpr int64_t kLocalGameIdLimit = 1000000;
constexpr int64_t kPageSize = 10;

}  // namespace

QString DB_PATH() {
    return APP_DIR + QStringLiteral("/zoqari.db");
}

QString DbUtil::path() {
    const QString& p = configuredPath();
    return p.isEmpty() ? DB_PATH() : p;
}

bool DbUtil::init(QString* errorText, const QString& path) {
    LOG_DEBUG("db init");
    configuredPath() = path;
    try {
        SQLite::Database db = openDb();
        for (const db::TableSpec* spec : Storage::specs()) db::SchemaSync::sync(db, *spec);
        return true;
    } catch (const std::exception& e) {
        if (errorText) *errorText = QString::fromUtf8(e.what());
        return false;
    }
}

template <class T>
bool DbUtil::replace(const T& record) {
    try {
        const auto& table = Storage::table<T>();
        SQLite::Database db = openDb();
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
        SQLite::Database db = openDb();
        SQLite::Statement q(db, table.selectSql() + " WHERE " + table.quotedKey() + " = ?");
        q.bind(1, id);
        if (!q.executeStep()) return false;
        record = table.read(q);
        return true;
    } catch (const std::exception& e) {
        LOG_WARN("db.getById error. id: {}, what: {}", id, e.what());
        return false;
    }
}

template <class T>
bool DbUtil::getAll(std::vector<T>& list) {
    try {
        SQLite::Database db = openDb();
        SQLite::Statement q(db, Storage::table<T>().selectSql());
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
        SQLite::Database db = openDb();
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
        SQLite::Database db = openDb();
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
        SQLite::Database db = openDb();
        SQLite::Statement q(db, table.selectSql() + " WHERE \"emu_type\" = ? ORDER BY \"id\" LIMIT 1");
        q.bind(1, emuType);
        if (q.executeStep()) {
            emulator = table.read(q);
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
        SQLite::Database db = openDb();
        SQLite::Statement q(db, Storage::emulators().selectSql() + " WHERE \"emu_type\" = ? ORDER BY \"id\"");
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
        SQLite::Database db = openDb();
        SQLite::Statement q(db,
                            Storage::downloadTasks().selectSql() + " ORDER BY \"id\" DESC LIMIT ? OFFSET ?");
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
        SQLite::Database db = openDb();
        SQLite::Statement q(db, "SELECT \"id\" FROM \"DownloadTask\" ORDER BY \"id\" DESC LIMIT 1");
        return q.executeStep() ? q.getColumn(0).getInt64() : 0;
    } catch (const std::exception& e) {
        LOG_WARN("db.getDownloadTaskLastId error. what: {}", e.what());
        return 0;
    }
}

int64_t DbUtil::getLocalGameLastId() {
    try {
        SQLite::Database db = openDb();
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
        SQLite::Database db = openDb();
        SQLite::Statement q(db, Storage::games().selectSql() + " WHERE \"installed\" = 1");
        list = readAll<db::Game>(q);
        return !list.empty();
    } catch (const std::exception& e) {
        LOG_WARN("db.getInstalledGames error. what: {}", e.what());
        return false;
    }
}
