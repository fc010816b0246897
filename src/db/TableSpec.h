#pragma once
// The shape of one database table as the program wants it: table name and ordered column
// declarations. Schema synchronisation compares a file against it; the record mapping builds its
// statements from it. A plain value; any thread.

#include <string>
#include <vector>

namespace db {

enum class ColumnType { Integer, Text, Blob };

struct ColumnSpec {
    std::string name;
    ColumnType type = ColumnType::Text;
    bool primaryKey = false;
    bool notNull = true;
    // SQL expression of the column's DEFAULT; empty when the column has none.
    std::string defaultValue;
    // SQL literal that stands in for the column in rows written before the column existed (or while
    // it still allowed NULL); must read back as a valid value of the member.
    std::string fillValue;

    // "name" TYPE [PRIMARY KEY] [DEFAULT (expr)] [NOT NULL]
    std::string declaration() const;
    // The value a rebuilt table takes for this column: its default when it has one, else the fill.
    std::string fillExpression() const;
};

struct TableSpec {
    std::string name;
    std::vector<ColumnSpec> columns;

    // CREATE TABLE statement for this shape under the given table name.
    std::string createSql(const std::string& tableName) const;
    // Comma-separated quoted column names, in order.
    std::string columnList() const;
    const ColumnSpec* find(const std::string& column) const;
};

// An SQL identifier in double quotes, inner quotes doubled.
std::string quoteIdentifier(const std::string& name);
const char* columnTypeName(ColumnType type);

}  // namespace db
