#include "db/TableSpec.h"

namespace db {

std::string quoteIdentifier(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

const char* columnTypeName(ColumnType type) {
    switch (type) {
        case ColumnType::Integer:
            return "INTEGER";
        case ColumnType::Text:
            return "TEXT";
        case ColumnType::Blob:
            return "BLOB";
    }
    return "TEXT";
}

std::string ColumnSpec::declaration() const {
    std::string out = quoteIdentifier(name) + ' ' + columnTypeName(type);
    if (primaryKey) out += " PRIMARY KEY";
    if (!defaultValue.empty()) out += " DEFAULT (" + defaultValue + ')';
    if (notNull) out += " NOT NULL";
    return out;
}

std::string ColumnSpec::fillExpression() const {
    return defaultValue.empty() ? fillValue : defaultValue;
}

std::string TableSpec::createSql(const std::string& tableName) const {
    std::string out = "CREATE TABLE " + quoteIdentifier(tableName) + " (";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out += ", ";
        out += columns[i].declaration();
    }
    out += ')';
    return out;
}

std::string TableSpec::columnList() const {
    std::string out;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out += ", ";
        out += quoteIdentifier(columns[i].name);
    }
    return out;
}

const ColumnSpec* TableSpec::find(const std::string& column) const {
    for (const auto& c : columns)
        if (c.name == column) return &c;
    return nullptr;
}

}  // namespace db
