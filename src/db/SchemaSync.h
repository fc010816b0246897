#pragma once
// Brings one table of an open database file to the wanted shape while keeping its rows: creates a
// missing table, adds or drops columns where SQLite can, and otherwise rebuilds the table through a
// backup copy. Each table's change is one transaction, so a failure leaves that table as it was.
// Runs on the caller's connection; throws SQLite::Exception on failure.
// Threads: the calling thread, on that thread's connection.

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "db/TableSpec.h"

namespace db {

class SchemaSync {
public:
    enum class Result { AlreadyInSync, Created, Altered, Rebuilt };

    // One column as the file declares it (PRAGMA table_xinfo).
    struct FileColumn {
        std::string name;
        std::string type;
        bool notNull = false;
        bool hasDefault = false;
        bool primaryKey = false;
        bool hidden = false;
    };

    static Result sync(SQLite::Database& db, const TableSpec& spec);

    static bool tableExists(SQLite::Database& db, const std::string& table);
    static std::vector<FileColumn> fileColumns(SQLite::Database& db, const std::string& table);
    // The file's columns of the table that the wanted shape lacks (sync drops them), as the file
    // names them.
    static std::vector<std::string> surplusColumns(SQLite::Database& db, const TableSpec& spec);

private:
    static Result syncTable(SQLite::Database& db, const TableSpec& spec);
    static void rebuild(SQLite::Database& db, const TableSpec& spec);
};

}  // namespace db
