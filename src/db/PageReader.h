#pragma once
// A database file's pages as SQLite reads them (the file, overlaid with the committed frames of the
// write-ahead log beside it), read without SQLite: for what SQLite cannot be asked. Whether a log
// found beside the file at start-up may belong to it, and the rows of a damaged file's table page
// by page, where SQLite stops at the first page it cannot read. Any thread; holds its own copy of
// the bytes and nothing else.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace db {

class PageReader {
public:
    struct Value {
        enum class Kind { Null, Integer, Real, Text, Blob };
        Kind kind = Kind::Null;
        int64_t integer = 0;
        double real = 0;
        std::string bytes;  // text in the file's encoding, or a blob
    };
    struct Row {
        int64_t rowid = 0;
        // In the table's column order; fewer than its columns for a row written before the last
        // columns were added (they take their default).
        std::vector<Value> values;
    };

    // Reads the file and, when withLog, the frames of its "-wal" that SQLite would take (those of
    // the log's current run whose checksums hold, up to the last commit).
    PageReader(const QString& file, bool withLog);

    // There is a database header with a page size SQLite accepts.
    bool valid() const { return m_pageSize > 0; }
    // 1 UTF-8, 2 UTF-16le, 3 UTF-16be.
    int textEncoding() const { return m_encoding; }
    // The largest page number page() may give.
    uint32_t lastPage() const { return m_lastPage; }
    // The page as SQLite would read it; null when neither the file nor the log holds it.
    const uint8_t* page(uint32_t number) const;

    struct Table {
        std::vector<Row> rows;
        // Every page of the tree that was read (its overflow pages too).
        std::set<uint32_t> pages;
        // Pages of the tree that could not be read or made no sense: their rows, and those of the
        // pages below them, are not in `rows`.
        int lostPages = 0;
    };
    // The rows of the table b-tree at `root`. A page that cannot be read or makes no sense costs
    // its own rows (and those of the pages below it), never the others'.
    Table readTable(uint32_t root) const;
    // The pages on the free list, as far as it can be read.
    std::set<uint32_t> freePages() const;
    // The rows of a page that is a sound table leaf; false for any other page.
    bool readLeaf(uint32_t number, std::vector<Row>& rows, std::set<uint32_t>* pages = nullptr) const;

    struct LogCheck {
        // SQLite would replay frames of the log into the file (it has a commit SQLite accepts).
        bool replays = false;
        // Why the log cannot belong to the file; empty when it may.
        QString foreign;
    };
    // The write-ahead log beside `file`. Told apart as another file's: a log whose pages differ in
    // size from the file's, whose newest first page (the database header) differs from the file's in
    // what stays fixed for a file's life, or is older than the file's by its change counter. A
    // connection writes that page with the counter it last read plus one, and a checkpoint copies
    // the page into the file unchanged, so a log of the file never holds a lower one.
    static LogCheck checkLog(const QString& file);

private:
    bool walk(uint32_t number, int depth, Table& table) const;
    bool cellRow(const uint8_t* page, uint32_t cellOffset, Row& row, std::set<uint32_t>* pages) const;

    QByteArray m_file;
    QByteArray m_log;
    // Page number -> offset of its newest committed frame's page in m_log.
    std::unordered_map<uint32_t, qsizetype> m_frames;
    int m_pageSize = 0;
    int m_usable = 0;
    int m_encoding = 1;
    uint32_t m_lastPage = 0;
};

}  // namespace db
