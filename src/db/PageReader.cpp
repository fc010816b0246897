#include "db/PageReader.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace db {

namespace {

// The file formats' fixed numbers (sqlite.org/fileformat2.html).
constexpr char kFileMagic[] = "SQLite format 3";  // with its closing zero: 16 bytes
constexpr qsizetype kFileHeader = 100;
constexpr uint32_t kLogMagic = 0x377f0682;  // the low bit tells the checksums' byte order
constexpr uint32_t kLogVersion = 3007000;
constexpr qsizetype kLogHeader = 32;
constexpr qsizetype kFrameHeader = 24;
constexpr uint8_t kTableInterior = 0x05;
constexpr uint8_t kTableLeaf = 0x0d;
// SQLite's own bound on a b-tree's depth.
constexpr int kMaxDepth = 20;

uint32_t be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
const uint8_t* bytes(const QByteArray& data, qsizetype offset = 0) {
    return reinterpret_cast<const uint8_t*>(data.constData()) + offset;
}

// A page size SQLite accepts, from the file header's two bytes (1 stands for 65536) or the log's
// four; 0 for any other value.
int pageSizeOf(uint32_t value) {
    if (value == 1) value = 65536;
    if (value < 512 || value > 65536 || (value & (value - 1)) != 0) return 0;
    return int(value);
}

bool isFileHeader(const uint8_t* p) {
    return std::memcmp(p, kFileMagic, sizeof kFileMagic) == 0;
}

// A varint of the file format: one to nine bytes, within `available`.
bool varint(const uint8_t* p, size_t available, uint64_t& value, size_t& length) {
    value = 0;
    for (size_t i = 0; i < 8; ++i) {
        if (i >= available) return false;
        value = value << 7 | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) {
            length = i + 1;
            return true;
        }
    }
    if (available < 9) return false;
    value = value << 8 | p[8];
    length = 9;
    return true;
}

// The log's running checksum over `n` bytes (a multiple of 8), words in the log's byte order.
void checksum(const uint8_t* p, qsizetype n, bool bigEndian, uint32_t& s1, uint32_t& s2) {
    for (qsizetype i = 0; i + 8 <= n; i += 8) {
        s1 += (bigEndian ? be32(p + i) : le32(p + i)) + s2;
        s2 += (bigEndian ? be32(p + i + 4) : le32(p + i + 4)) + s1;
    }
}

// What SQLite would take from a write-ahead log: the frames of its current run, in order, while
// their salts and running checksums hold, up to the last one that ends a commit.
struct Log {
    int pageSize = 0;                                // 0: no header SQLite accepts, the log is ignored
    std::unordered_map<uint32_t, qsizetype> frames;  // page -> offset of its newest committed page image
    uint32_t pages = 0;                              // the database's size after the last commit; 0: none
};

Log parseLog(const QByteArray& data) {
    Log log;
    if (data.size() < kLogHeader) return log;
    const uint8_t* header = bytes(data);
    const uint32_t magic = be32(header);
    if ((magic & ~1u) != kLogMagic || be32(header + 4) != kLogVersion) return log;
    const int pageSize = pageSizeOf(be32(header + 8));
    if (pageSize == 0 || be32(header + 8) == 1) return log;
    const bool bigEndian = magic & 1;
    uint32_t s1 = 0, s2 = 0;
    checksum(header, 24, bigEndian, s1, s2);
    if (s1 != be32(header + 24) || s2 != be32(header + 28)) return log;
    log.pageSize = pageSize;

    std::unordered_map<uint32_t, qsizetype> pending;
    for (qsizetype at = kLogHeader; at + kFrameHeader + pageSize <= data.size();
         at += kFrameHeader + pageSize) {
        const uint8_t* frame = bytes(data, at);
        const uint32_t number = be32(frame);
        if (number == 0 || std::memcmp(frame + 8, header + 16, 8) != 0) break;
        checksum(frame, 8, bigEndian, s1, s2);
        checksum(frame + kFrameHeader, pageSize, bigEndian, s1, s2);
        if (s1 != be32(frame + 16) || s2 != be32(frame + 20)) break;
        pending[number] = at + kFrameHeader;
        if (const uint32_t size = be32(frame + 4); size != 0) {
            for (const auto& [page, offset] : pending) log.frames[page] = offset;
            pending.clear();
            log.pages = size;
        }
    }
    return log;
}

// The bytes of a payload that a table leaf's cell keeps on its own page (the rest is on overflow
// pages), for a payload of `size` bytes.
uint64_t localPayload(uint64_t size, int usable) {
    const uint64_t most = uint64_t(usable) - 35;
    if (size <= most) return size;
    const uint64_t least = uint64_t((usable - 12) * 32 / 255 - 23);
    const uint64_t local = least + (size - least) % uint64_t(usable - 4);
    return local <= most ? local : least;
}

// A record's values; false when its header and body do not fill `record` exactly.
bool decodeRecord(const std::string& record, std::vector<PageReader::Value>& values) {
    using Kind = PageReader::Value::Kind;
    const auto* p = reinterpret_cast<const uint8_t*>(record.data());
    const size_t size = record.size();
    uint64_t headerSize = 0;
    size_t length = 0;
    if (!varint(p, size, headerSize, length) || headerSize < length || headerSize > size) return false;
    size_t at = length;
    size_t body = size_t(headerSize);
    while (at < headerSize) {
        uint64_t type = 0;
        if (!varint(p + at, size_t(headerSize) - at, type, length)) return false;
        at += length;
        PageReader::Value v;
        static constexpr int kIntegerBytes[] = {0, 1, 2, 3, 4, 6, 8};
        if (type == 0) {
            v.kind = Kind::Null;
        } else if (type <= 7) {
            const size_t n = type == 7 ? 8 : size_t(kIntegerBytes[type]);
            if (body + n > size) return false;
            uint64_t raw = 0;
            for (size_t i = 0; i < n; ++i) raw = raw << 8 | p[body + i];
            body += n;
            if (type == 7) {
                v.kind = Kind::Real;
                std::memcpy(&v.real, &raw, sizeof raw);
            } else {
                // Sign-extended from its n bytes.
                const int shift = int(64 - 8 * n);
                v.kind = Kind::Integer;
                v.integer = int64_t(raw << shift) >> shift;
            }
        } else if (type == 8 || type == 9) {
            v.kind = Kind::Integer;
            v.integer = int64_t(type - 8);
        } else if (type >= 12) {
            const uint64_t n = (type - 12) / 2;
            if (n > size - body) return false;
            v.kind = type % 2 ? Kind::Text : Kind::Blob;
            v.bytes.assign(record, body, size_t(n));
            body += size_t(n);
        } else {
            return false;  // 10 and 11 are reserved
        }
        values.push_back(std::move(v));
    }
    return at == headerSize && body == size;
}

}  // namespace

PageReader::PageReader(const QString& file, bool withLog) {
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) m_file = in.readAll();
    Log log;
    if (withLog) {
        QFile logFile(file + QStringLiteral("-wal"));
        if (logFile.open(QIODevice::ReadOnly)) m_log = logFile.readAll();
        log = parseLog(m_log);
    }
    if (m_file.size() >= kFileHeader && isFileHeader(bytes(m_file)))
        m_pageSize = pageSizeOf(be16(bytes(m_file, 16)));
    else if (m_file.size() < kFileHeader)
        m_pageSize = log.pageSize;  // the whole database is in the log
    if (m_pageSize == 0) return;
    // Frames of another page size are no pages of this file: SQLite could not use them either.
    if (log.pageSize == m_pageSize) {
        m_frames = std::move(log.frames);
        m_lastPage = log.pages;
    }
    const uint32_t filePages = uint32_t(m_file.size() / m_pageSize);
    const uint8_t* first = page(1);
    if (!first || !isFileHeader(first)) {
        m_usable = m_pageSize;
        if (m_lastPage == 0) m_lastPage = filePages;
        return;
    }
    m_usable = m_pageSize - first[20];
    if (m_usable < 480) {
        m_pageSize = 0;
        return;
    }
    m_encoding = int(be32(first + 56));
    if (m_lastPage == 0) {
        // The header's size counts when it is valid (written by a version that keeps it) and does
        // not reach past the file; pages beyond it are no part of the database.
        const uint32_t stated = be32(first + 28);
        const bool current = stated != 0 && be32(first + 24) == be32(first + 92);
        m_lastPage = current && stated < filePages ? stated : filePages;
    }
}

const uint8_t* PageReader::page(uint32_t number) const {
    if (number == 0 || m_pageSize == 0) return nullptr;
    if (m_lastPage != 0 && number > m_lastPage) return nullptr;
    if (const auto it = m_frames.find(number); it != m_frames.end()) return bytes(m_log, it->second);
    const qsizetype at = qsizetype(number - 1) * m_pageSize;
    if (at + m_pageSize > m_file.size()) return nullptr;
    return bytes(m_file, at);
}

bool PageReader::cellRow(const uint8_t* p, uint32_t at, Row& row, std::set<uint32_t>* pages) const {
    const size_t usable = size_t(m_usable);
    uint64_t size = 0, rowid = 0;
    size_t length = 0;
    if (at >= usable || !varint(p + at, usable - at, size, length)) return false;
    at += uint32_t(length);
    if (!varint(p + at, usable - at, rowid, length)) return false;
    at += uint32_t(length);
    // No record of the library comes near this; a larger size is damage.
    if (size > (uint64_t(1) << 30)) return false;
    const uint64_t local = localPayload(size, m_usable);
    if (at + local + (local < size ? 4 : 0) > usable) return false;
    std::string record(reinterpret_cast<const char*>(p + at), size_t(local));
    if (local < size) {
        std::set<uint32_t> chain;
        uint32_t next = be32(p + at + local);
        while (record.size() < size) {
            const uint8_t* overflow = page(next);
            if (!overflow || !chain.insert(next).second) return false;
            const size_t take = std::min<size_t>(size_t(size) - record.size(), usable - 4);
            record.append(reinterpret_cast<const char*>(overflow + 4), take);
            next = be32(overflow);
        }
        if (pages) pages->insert(chain.begin(), chain.end());
    }
    row.rowid = int64_t(rowid);
    row.values.clear();
    return decodeRecord(record, row.values);
}

bool PageReader::readLeaf(uint32_t number, std::vector<Row>& rows, std::set<uint32_t>* pages) const {
    const uint8_t* p = page(number);
    if (!p) return false;
    const uint32_t h = number == 1 ? kFileHeader : 0;
    if (p[h] != kTableLeaf) return false;
    const uint32_t cells = be16(p + h + 3);
    const uint32_t pointers = h + 8;
    if (pointers + 2 * cells > uint32_t(m_usable)) return false;
    // All or nothing: a page one of whose cells makes no sense is damaged, and so are its others.
    std::vector<Row> found(cells);
    std::set<uint32_t> overflow;
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t at = be16(p + pointers + 2 * i);
        if (at < pointers + 2 * cells || !cellRow(p, at, found[i], &overflow)) return false;
    }
    for (Row& row : found) rows.push_back(std::move(row));
    if (pages) pages->insert(overflow.begin(), overflow.end());
    return true;
}

bool PageReader::walk(uint32_t number, int depth, Table& table) const {
    const uint8_t* p = page(number);
    if (!p || depth > kMaxDepth || !table.pages.insert(number).second) {
        ++table.lostPages;
        return false;
    }
    const uint32_t h = number == 1 ? kFileHeader : 0;
    if (p[h] == kTableLeaf) {
        if (readLeaf(number, table.rows, &table.pages)) return true;
        ++table.lostPages;
        return false;
    }
    if (p[h] != kTableInterior) {
        ++table.lostPages;
        return false;
    }
    const uint32_t cells = be16(p + h + 3);
    const uint32_t pointers = h + 12;
    if (pointers + 2 * cells > uint32_t(m_usable)) {
        ++table.lostPages;
        return false;
    }
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t at = be16(p + pointers + 2 * i);
        if (at < pointers + 2 * cells || at + 4 > uint32_t(m_usable)) {
            ++table.lostPages;
            continue;
        }
        walk(be32(p + at), depth + 1, table);
    }
    walk(be32(p + h + 8), depth + 1, table);
    return true;
}

PageReader::Table PageReader::readTable(uint32_t root) const {
    Table table;
    if (valid()) walk(root, 0, table);
    return table;
}

std::set<uint32_t> PageReader::freePages() const {
    std::set<uint32_t> out;
    const uint8_t* first = page(1);
    if (!first || !isFileHeader(first)) return out;
    const uint32_t perTrunk = uint32_t(m_usable) / 4 - 2;
    for (uint32_t trunk = be32(first + 32); trunk != 0;) {
        const uint8_t* p = page(trunk);
        if (!p || !out.insert(trunk).second) break;
        const uint32_t count = be32(p + 4);
        if (count > perTrunk) break;
        for (uint32_t i = 0; i < count; ++i) out.insert(be32(p + 8 + 4 * i));
        trunk = be32(p);
    }
    return out;
}

PageReader::LogCheck PageReader::checkLog(const QString& file) {
    LogCheck check;
    QFile in(file + QStringLiteral("-wal"));
    if (!in.open(QIODevice::ReadOnly)) return check;
    const QByteArray data = in.readAll();
    const Log log = parseLog(data);
    check.replays = log.pageSize != 0 && log.pages != 0;
    if (!check.replays) return check;
    QFile db(file);
    const QByteArray header = db.open(QIODevice::ReadOnly) ? db.read(kFileHeader) : QByteArray();
    // Without a header of its own the file has nothing the log could overwrite.
    if (header.size() < kFileHeader || !isFileHeader(bytes(header))) return check;
    const int pageSize = pageSizeOf(be16(bytes(header, 16)));
    if (pageSize == 0) return check;
    if (log.pageSize != pageSize) {
        check.foreign =
            QStringLiteral("its pages are %1 bytes, the file's %2").arg(log.pageSize).arg(pageSize);
        return check;
    }
    const auto newestFirst = log.frames.find(1);
    if (newestFirst == log.frames.end()) return check;
    const uint8_t* logged = bytes(data, newestFirst->second);
    const uint8_t* own = bytes(header);
    // Page size, bytes kept free at the end of each page, text encoding: fixed for a file's life.
    if (!isFileHeader(logged) || std::memcmp(logged + 16, own + 16, 2) != 0 || logged[20] != own[20] ||
        be32(logged + 56) != be32(own + 56)) {
        check.foreign = QStringLiteral("its database header is another file's");
    } else if (be32(logged + 24) < be32(own + 24)) {
        check.foreign =
            QStringLiteral(
                "its newest database header is older than the file's (change counter %1, the file's %2)")
                .arg(be32(logged + 24))
                .arg(be32(own + 24));
    }
    return check;
}

}  // namespace db
