#pragma once
// Raw access to a database file for tests, below DbUtil: fixtures in old shapes, row counts, schema dumps.

#include <SQLiteCpp/SQLiteCpp.h>

#include <QString>
#include <string>

namespace dbfile {

inline SQLite::Database open(const QString& path) {
    return SQLite::Database(path.toUtf8().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

inline void exec(const QString& path, const std::string& sql) {
    SQLite::Database db = open(path);
    db.exec(sql);
}

inline int64_t count(const QString& path, const std::string& table) {
    SQLite::Database db = open(path);
    return db.execAndGet("SELECT COUNT(*) FROM \"" + table + "\"").getInt64();
}

// The file's declaration of a table as "name type notnull default pk" per column, one per line.
inline std::string shape(const QString& path, const std::string& table) {
    SQLite::Database db = open(path);
    SQLite::Statement q(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?)");
    q.bind(1, table);
    std::string out;
    while (q.executeStep()) {
        out += q.getColumn(0).getString() + ' ' + q.getColumn(1).getString() + ' ' +
               std::to_string(q.getColumn(2).getInt()) + ' ' +
               (q.getColumn(3).isNull() ? std::string("-") : q.getColumn(3).getString()) + ' ' +
               std::to_string(q.getColumn(4).getInt()) + '\n';
    }
    return out;
}

}  // namespace dbfile
