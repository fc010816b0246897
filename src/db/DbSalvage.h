#pragma once
// Rescue of a damaged library file's rows into a new one (DbUtil::recover; src/db only).
//
// Threads: any thread, on connections of its own.

#include <QString>

namespace SQLite {
class Database;
}

namespace db::detail {

struct Salvaged {
    int rows = 0;
    int games = 0;
};

// Copies into db every row of the program's tables that can be read from the damaged file, through
// SQLite and, where SQLite stops at a damaged page, page by page; one commit for all of them.
Salvaged salvageRows(SQLite::Database& db, const QString& damaged);

}  // namespace db::detail
