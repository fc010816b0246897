#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "db/DbSalvage.h"
#include "db/PageReader.h"
#include "db/SchemaSync.h"
#include "db/Storage.h"

using db::Storage;
using db::detail::Salvaged;

namespace {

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

}  // namespace

namespace db::detail {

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

}  // namespace db::detail
