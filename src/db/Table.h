#pragma once
// The mapping of one record type onto its table: the table's shape (TableSpec) plus, per column,
// how the member is bound as a statement parameter and read back. Statements built here splice
// only the fixed, quoted identifiers of the description into SQL; every value goes in as a bound
// parameter. Const after construction, so a description may be shared; statements belong to the
// caller's connection.
// Threads: any thread; a description is shared read-only, a statement stays on its connection's
// thread.

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QString>
#include <cstdint>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/TableSpec.h"

namespace db {

// How one member type travels through SQLite (ColumnCodec). Its read checks the stored value
// against what this program writes into the column before it takes it: a value of another storage
// type, a missing one (SQL NULL: every column is NOT NULL, and the schema sync fills the rows of
// older shapes), a text holding a NUL byte or a list that is not a JSON array of texts is a row this
// program did not write (a damaged file). The read then returns why, a short text for the log,
// instead of taking a made-up value; nullptr when the value fits. The checks shared by the codecs:
namespace fault {

inline const char* integer(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER:
            return nullptr;
        case SQLITE_NULL:
            return "no value";
        default:
            return "not an integer";
    }
}

inline const char* text(sqlite3_stmt* s, int i) {
    const int type = sqlite3_column_type(s, i);
    if (type == SQLITE_NULL) return "no value";
    if (type != SQLITE_TEXT) return "not a text";
    const void* bytes = sqlite3_column_text(s, i);
    if (bytes && std::memchr(bytes, 0, size_t(sqlite3_column_bytes(s, i)))) return "a text with a NUL byte";
    return nullptr;
}

}  // namespace fault

template <class M, class = void>
struct ColumnCodec;

template <>
struct ColumnCodec<int64_t> {
    static constexpr ColumnType type = ColumnType::Integer;
    static const char* fill() { return "0"; }
    static void bind(SQLite::Statement& s, int i, const int64_t& v) { s.bind(i, v); }
    static const char* read(sqlite3_stmt* s, int i, int64_t& v) {
        if (const char* why = fault::integer(s, i)) return why;
        v = sqlite3_column_int64(s, i);
        return nullptr;
    }
};

template <>
struct ColumnCodec<int32_t> {
    static constexpr ColumnType type = ColumnType::Integer;
    static const char* fill() { return "0"; }
    static void bind(SQLite::Statement& s, int i, const int32_t& v) { s.bind(i, v); }
    static const char* read(sqlite3_stmt* s, int i, int32_t& v) {
        if (const char* why = fault::integer(s, i)) return why;
        const int64_t stored = sqlite3_column_int64(s, i);
        if (stored < INT32_MIN || stored > INT32_MAX) return "an integer out of range";
        v = int32_t(stored);
        return nullptr;
    }
};

// Flags go out as 0 and 1; any other integer reads as set.
template <>
struct ColumnCodec<bool> {
    static constexpr ColumnType type = ColumnType::Integer;
    static const char* fill() { return "0"; }
    static void bind(SQLite::Statement& s, int i, const bool& v) { s.bind(i, int32_t(v ? 1 : 0)); }
    static const char* read(sqlite3_stmt* s, int i, bool& v) {
        if (const char* why = fault::integer(s, i)) return why;
        v = sqlite3_column_int64(s, i) != 0;
        return nullptr;
    }
};

template <>
struct ColumnCodec<std::string> {
    static constexpr ColumnType type = ColumnType::Text;
    static const char* fill() { return "''"; }
    static void bind(SQLite::Statement& s, int i, const std::string& v) { s.bind(i, v); }
    static const char* read(sqlite3_stmt* s, int i, std::string& v) {
        if (const char* why = fault::text(s, i)) return why;
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        v.assign(text ? text : "", size_t(sqlite3_column_bytes(s, i)));
        return nullptr;
    }
};

// Stored as UTF-8 text.
template <>
struct ColumnCodec<QString> {
    static constexpr ColumnType type = ColumnType::Text;
    static const char* fill() { return "''"; }
    static void bind(SQLite::Statement& s, int i, const QString& v) { s.bind(i, v.toUtf8().toStdString()); }
    static const char* read(sqlite3_stmt* s, int i, QString& v) {
        if (const char* why = fault::text(s, i)) return why;
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        v = QString::fromUtf8(text, sqlite3_column_bytes(s, i));
        return nullptr;
    }
};

// A list of texts: declared BLOB but written as the compact JSON text of an array of strings (read
// from a text or a blob). Anything else, or an item holding a NUL byte, is no list of this program's.
template <>
struct ColumnCodec<std::vector<std::string>> {
    static constexpr ColumnType type = ColumnType::Blob;
    static const char* fill() { return "'[]'"; }
    static void bind(SQLite::Statement& s, int i, const std::vector<std::string>& v) {
        s.bind(i, nlohmann::json(v).dump());
    }
    static const char* read(sqlite3_stmt* s, int i, std::vector<std::string>& v) {
        const int stored = sqlite3_column_type(s, i);
        if (stored == SQLITE_NULL) return "no value";
        if (stored != SQLITE_TEXT && stored != SQLITE_BLOB) return "not a list";
        const char* text = static_cast<const char*>(sqlite3_column_blob(s, i));
        const size_t size = size_t(sqlite3_column_bytes(s, i));
        if (text && readPlain(text, size, v)) return nullptr;
        const char* begin = text ? text : "";
        const nlohmann::json parsed = nlohmann::json::parse(begin, begin + size, nullptr, false);
        if (!parsed.is_array()) return "not a JSON array";
        std::vector<std::string> items;
        items.reserve(parsed.size());
        for (const nlohmann::json& item : parsed) {
            if (!item.is_string()) return "a JSON array of more than texts";
            const std::string& value = item.get_ref<const std::string&>();
            if (value.find('\0') != std::string::npos) return "a text with a NUL byte";
            items.push_back(value);
        }
        v = std::move(items);
        return nullptr;
    }

private:
    // The usual case read without a JSON parser, since whole-library reads spend most of their time
    // here: compact arrays of printable ASCII strings without escapes. Anything else (blanks,
    // escapes, other characters, malformed text) is left to the parser, which reads or rejects it.
    static bool readPlain(const char* p, size_t n, std::vector<std::string>& out) {
        // Counted first, so the list is allocated once at its size.
        size_t count = 0;
        if (!walkPlain(p, n, [&count](const char*, size_t) { ++count; })) return false;
        std::vector<std::string> items;
        items.reserve(count);
        walkPlain(p, n, [&items](const char* item, size_t size) { items.emplace_back(item, size); });
        out = std::move(items);
        return true;
    }

    // Hands each item of such an array to take (its first character and length); false when the
    // text is no such array.
    template <class Take>
    static bool walkPlain(const char* p, size_t n, Take&& take) {
        if (n < 2 || p[0] != '[' || p[n - 1] != ']') return false;
        size_t i = 1;
        while (i < n - 1) {
            if (p[i] != '"') return false;
            const size_t start = ++i;
            while (i < n - 1 && p[i] != '"') {
                const unsigned char ch = static_cast<unsigned char>(p[i]);
                if (ch < 0x20 || ch >= 0x7F || ch == '\\') return false;
                ++i;
            }
            if (i >= n - 1) return false;
            take(p + start, i - start);
            ++i;  // closing quote
            if (i == n - 1) break;
            if (p[i] != ',' || i + 1 >= n - 1) return false;
            ++i;
        }
        return true;
    }
};

struct ColumnConstraints {
    bool primaryKey = false;
    std::string defaultValue;
    std::string fillValue;   // overrides the member type's fill when not empty
    bool jsonArray = false;  // a text that holds a JSON array, or nothing
};

inline ColumnConstraints primaryKey() {
    return {true, {}, {}};
}
inline ColumnConstraints defaultValue(std::string expr) {
    return {false, std::move(expr), {}};
}
// A text column that holds a JSON array: rows that predate it get an empty array, not ''. A record
// made without it writes an empty text, which its readers take for no items; any other text that
// is no JSON array is no value of the column.
inline ColumnConstraints jsonArrayText() {
    return {false, {}, "'[]'", true};
}

template <class T>
struct Column {
    ColumnSpec spec;
    std::function<void(SQLite::Statement&, int, const T&)> bind;
    // Why the stored value is no value of the column (ColumnCodec); nullptr when it was taken.
    std::function<const char*(sqlite3_stmt*, int, T&)> read;
};

// A NOT NULL column mapped onto a member; the SQL type follows from the member's type.
template <class T, class M>
Column<T> column(std::string name, M T::*member, ColumnConstraints constraints = {}) {
    using Codec = ColumnCodec<M>;
    Column<T> c;
    c.spec.name = std::move(name);
    c.spec.type = Codec::type;
    c.spec.primaryKey = constraints.primaryKey;
    c.spec.notNull = true;
    c.spec.defaultValue = std::move(constraints.defaultValue);
    c.spec.fillValue = constraints.fillValue.empty() ? std::string(Codec::fill()) : constraints.fillValue;
    c.bind = [member](SQLite::Statement& s, int i, const T& r) { Codec::bind(s, i, r.*member); };
    c.read = [member, jsonArray = constraints.jsonArray](sqlite3_stmt* s, int i, T& r) -> const char* {
        if (const char* why = Codec::read(s, i, r.*member)) return why;
        if constexpr (std::is_same_v<M, std::string>) {
            const std::string& text = r.*member;
            if (jsonArray && !text.empty() && !nlohmann::json::parse(text, nullptr, false).is_array())
                return "not a JSON array";
        }
        return nullptr;
    };
    return c;
}

template <class T>
class Table {
public:
    Table(std::string name, std::vector<Column<T>> columns) : m_columns(std::move(columns)) {
        m_spec.name = std::move(name);
        for (size_t i = 0; i < m_columns.size(); ++i) {
            m_spec.columns.push_back(m_columns[i].spec);
            if (!m_columns[i].spec.primaryKey) continue;
            m_key = m_columns[i].spec.name;
            m_keyPlace = int(i);
        }
        if (m_key.empty()) throw std::logic_error("table " + m_spec.name + " has no primary key");
        const std::string table = quoteIdentifier(m_spec.name);
        m_select = "SELECT " + m_spec.columnList() + " FROM " + table;
        std::string params;
        for (size_t i = 0; i < m_columns.size(); ++i) params += i ? ", ?" : "?";
        m_replace = "REPLACE INTO " + table + " (" + m_spec.columnList() + ") VALUES (" + params + ")";
    }

    const TableSpec& spec() const { return m_spec; }
    const std::string& name() const { return m_spec.name; }
    std::string quotedName() const { return quoteIdentifier(m_spec.name); }
    std::string quotedKey() const { return quoteIdentifier(m_key); }

    // SELECT of every column in declaration order, no condition; callers append WHERE/ORDER/LIMIT.
    const std::string& selectSql() const { return m_select; }
    // REPLACE of a whole row; bind() fills its parameters.
    const std::string& replaceSql() const { return m_replace; }

    // Binds every column of the record to parameters 1..n in declaration order.
    void bind(SQLite::Statement& statement, const T& record) const {
        for (size_t i = 0; i < m_columns.size(); ++i) m_columns[i].bind(statement, int(i) + 1, record);
    }

    // Reads the current row of a statement made from selectSql() into record, straight from SQLite
    // (whole-library reads call this for every row), checking every value as it is taken
    // (ColumnCodec): the one test of whether a stored row is a row of this program's. False at the
    // first value that is not, with the column and the reason in `fault`; record is then partly
    // overwritten. Members that are no columns keep their values.
    bool read(sqlite3_stmt* statement, T& record, std::string& fault) const {
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (const char* why = m_columns[i].read(statement, int(i), record)) {
                fault = m_columns[i].spec.name + ": " + why;
                return false;
            }
        }
        return true;
    }
    // The key of the current row of such a statement (a row that cannot be read is named by it).
    int64_t keyOf(sqlite3_stmt* statement) const { return sqlite3_column_int64(statement, m_keyPlace); }

private:
    TableSpec m_spec;
    std::vector<Column<T>> m_columns;
    std::string m_key;
    int m_keyPlace = 0;
    std::string m_select;
    std::string m_replace;
};

}  // namespace db
