#include "db/SchemaSync.h"

#include <algorithm>

#include "base/Log.h"

namespace db {

namespace {

// SQLite matches identifiers without regard to ASCII case, so a column spelled "Name" in an old file
// is the same column as "name".
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool matches(const SchemaSync::FileColumn& file, const ColumnSpec& wanted) {
    return file.notNull == wanted.notNull && file.hasDefault == !wanted.defaultValue.empty() &&
           file.primaryKey == wanted.primaryKey && !file.hidden;
}

// ALTER TABLE ADD COLUMN cannot add a key, nor a NOT NULL column without a default.
bool addable(const ColumnSpec& c) {
    return !c.primaryKey && (!c.notNull || !c.defaultValue.empty());
}

const char* resultName(SchemaSync::Result r) {
    switch (r) {
        case SchemaSync::Result::AlreadyInSync:
            return "in sync";
        case SchemaSync::Result::Created:
            return "created";
        case SchemaSync::Result::Altered:
            return "altered";
        case SchemaSync::Result::Rebuilt:
            return "rebuilt";
    }
    return "";
}

}  // namespace

bool SchemaSync::tableExists(SQLite::Database& db, const std::string& table) {
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
    q.bind(1, table);
    return q.executeStep();
}

std::vector<SchemaSync::FileColumn> SchemaSync::fileColumns(SQLite::Database& db, const std::string& table) {
    SQLite::Statement q(db,
                        "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?)");
    q.bind(1, table);
    std::vector<FileColumn> out;
    while (q.executeStep()) {
        FileColumn c;
        c.name = q.getColumn(0).getString();
        c.type = q.getColumn(1).getString();
        c.notNull = q.getColumn(2).getInt() != 0;
        c.hasDefault = !q.getColumn(3).isNull();
        c.primaryKey = q.getColumn(4).getInt() != 0;
        c.hidden = q.getColumn(5).getInt() != 0;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::string> SchemaSync::surplusColumns(SQLite::Database& db, const TableSpec& spec) {
    std::vector<std::string> out;
    for (const FileColumn& f : fileColumns(db, spec.name)) {
        if (f.hidden) continue;
        const bool wanted = std::any_of(spec.columns.begin(), spec.columns.end(),
                                        [&](const ColumnSpec& c) { return sameName(f.name, c.name); });
        if (!wanted) out.push_back(f.name);
    }
    return out;
}

SchemaSync::Result SchemaSync::sync(SQLite::Database& db, const TableSpec& spec) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    const Result result = syncTable(db, spec);
    transaction.commit();
    if (result != Result::AlreadyInSync) LOG_INFO("db table {} {}", spec.name, resultName(result));
    return result;
}

SchemaSync::Result SchemaSync::syncTable(SQLite::Database& db, const TableSpec& spec) {
    if (!tableExists(db, spec.name)) {
        db.exec(spec.createSql(spec.name));
        return Result::Created;
    }

    std::vector<FileColumn> surplus = fileColumns(db, spec.name);
    std::vector<const ColumnSpec*> missing;
    bool mustRebuild = false;
    for (const auto& wanted : spec.columns) {
        auto it = std::find_if(surplus.begin(), surplus.end(),
                               [&](const FileColumn& f) { return sameName(f.name, wanted.name); });
        if (it == surplus.end()) {
            missing.push_back(&wanted);
            mustRebuild = mustRebuild || !addable(wanted);
        } else {
            mustRebuild = mustRebuild || !matches(*it, wanted);
            surplus.erase(it);
        }
    }
    if (!mustRebuild && missing.empty() && surplus.empty()) return Result::AlreadyInSync;
    for (const auto& f : surplus)
        if (!f.hidden)
            LOG_WARN("db table {}: column {} is not part of this version's shape, dropped", spec.name,
                     f.name);

    if (!mustRebuild) {
        try {
            for (const auto& f : surplus) {
                if (f.primaryKey || f.hidden)
                    throw SQLite::Exception("column " + f.name + " cannot be dropped");
                db.exec("ALTER TABLE " + quoteIdentifier(spec.name) + " DROP COLUMN " +
                        quoteIdentifier(f.name));
            }
            for (const ColumnSpec* c : missing)
                db.exec("ALTER TABLE " + quoteIdentifier(spec.name) + " ADD COLUMN " + c->declaration());
            return Result::Altered;
        } catch (const SQLite::Exception& e) {
            // A column SQLite won't drop in place (indexed, unique, used by a view...): the rebuild
            // below works from the table as it now stands.
            LOG_DEBUG("db table {}: alter failed ({}), rebuilding", spec.name, e.what());
        }
    }
    rebuild(db, spec);
    return Result::Rebuilt;
}

// Rows are copied, never dropped: a column both shapes share keeps its value (a NULL takes the
// column's fill, so a newly NOT NULL column cannot abort the copy); a new column takes its default
// or the fill. Rows that can't fit the new shape (e.g. duplicate ids under a new key) make the copy
// fail, and with it the whole transaction, leaving the old table intact.
void SchemaSync::rebuild(SQLite::Database& db, const TableSpec& spec) {
    const std::vector<FileColumn> existing = fileColumns(db, spec.name);
    std::string backup = spec.name + "_backup";
    while (tableExists(db, backup)) backup += '_';

    std::string values;
    for (const auto& c : spec.columns) {
        const bool shared = std::any_of(existing.begin(), existing.end(), [&](const FileColumn& f) {
            return !f.hidden && sameName(f.name, c.name);
        });
        if (!values.empty()) values += ", ";
        if (c.primaryKey)  // a missing or NULL key becomes a fresh row id instead of colliding at 0
            values += shared ? quoteIdentifier(c.name) : std::string("NULL");
        else if (shared)
            values += "COALESCE(" + quoteIdentifier(c.name) + ", " + c.fillExpression() + ")";
        else
            values += c.fillExpression();
    }
    db.exec(spec.createSql(backup));
    db.exec("INSERT INTO " + quoteIdentifier(backup) + " (" + spec.columnList() + ") SELECT " + values +
            " FROM " + quoteIdentifier(spec.name));
    db.exec("DROP TABLE " + quoteIdentifier(spec.name));
    db.exec("ALTER TABLE " + quoteIdentifier(backup) + " RENAME TO " + quoteIdentifier(spec.name));
}

}  // namespace db
