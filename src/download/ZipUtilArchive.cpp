// Reading the archives: the archive library, split volumes, the entries' names and their checks.

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "download/ZipUtil.h"
#include "download/ZipUtilParts.h"

namespace zipunpack {

// The archive library, once an entry point below has found it loaded.
const platform::ArchiveLibrary& arc() {
    return *platform::ArchiveLibrary::get().value();
}

void logArchiveError(struct archive* a) {
    const char* text = arc().error_string(a);
    LOG_ERROR("{}. code {}", text ? text : "unknown error", arc().errorNumber(a));
}

bool isStopped(const ZipUtil::StopCheck& stopped) {
    return stopped && stopped();
}

namespace {

QString volumeName(const QString& base, int n) {
    return base + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

}  // namespace

// "x.zip.001" brings its siblings "x.zip.002", "x.zip.003", ... as far as they go. `after` gets the
// volumes that lie beyond a missing one ("x.zip.004" when "x.zip.003" is missing), and `missing`
// the first missing one's path when there are such.
QStringList volumesOf(const QString& archive, QStringList* after, QString* missing) {
    QStringList volumes{archive};
    if (!archive.endsWith(QStringLiteral(".001"))) return volumes;
    const QString base = archive.left(archive.size() - 3);
    int n = 2;
    for (; n <= 999; ++n) {
        const QString next = volumeName(base, n);
        if (!QFileInfo(next).isFile()) break;
        volumes.append(next);
    }
    for (int later = n + 1; later <= 999; ++later) {
        const QString next = volumeName(base, later);
        if (QFileInfo(next).isFile()) after->append(next);
    }
    if (!after->isEmpty()) *missing = volumeName(base, n);
    return volumes;
}

// On failure `failure` tells whether the files could not be read or their content is no zip (the
// format is recognised while opening).
Reader openReader(const QStringList& volumes, size_t block, Failure* failure) {
    Reader reader(arc().read_new());
    // Downloads are whole files: read them by their central directory. The streaming reader would
    // take an archive cut off before its directory as complete.
    arc().read_support_format_zip_seekable(reader.get());
    std::vector<QByteArray> names;
    for (const QString& v : volumes) names.push_back(QFile::encodeName(v));
    std::vector<const char*> list;
    for (const QByteArray& n : names) list.push_back(n.constData());
    list.push_back(nullptr);
    if (arc().read_open_filenames(reader.get(), list.data(), block) != ARCHIVE_OK) {
        logArchiveError(reader.get());
        *failure = Failure::Data;
        for (const QString& v : volumes) {
            QFile f(v);
            if (!f.open(QIODevice::ReadOnly)) *failure = Failure::Open;
        }
        return nullptr;
    }
    return reader;
}

namespace {

QByteArray readSpan(const QStringList& volumes, qint64 offset, qint64 length) {
    QByteArray out;
    for (const QString& v : volumes) {
        QFile f(v);
        if (!f.open(QIODevice::ReadOnly)) break;
        const qint64 size = f.size();
        if (offset >= size) {
            offset -= size;
            continue;
        }
        if (!f.seek(offset)) break;
        out += f.read(std::min(length - qint64(out.size()), size - offset));
        offset = 0;
        if (out.size() >= length) break;
    }
    return out;
}

quint16 le16(const char* p) {
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}

// The local header that ends exactly where the data at `dataStart` begins (signature, then 30
// bytes, the name and the extra field): the nearest such one. `name` gets its name bytes. -1 when
// there is none.
qint64 findLocalHeader(const QStringList& volumes, qint64 dataStart, QByteArray* name) {
    constexpr qint64 kHeader = 30;
    const qint64 from = std::max<qint64>(0, dataStart - kHeader - 2 * 0xFFFF);
    const QByteArray span = readSpan(volumes, from, dataStart - from);
    if (span.size() != dataStart - from) return -1;
    static const QByteArray signature("PK\x03\x04", 4);
    for (qsizetype at = span.lastIndexOf(signature, span.size() - kHeader); at >= 0;
         at = at > 0 ? span.lastIndexOf(signature, at - 1) : -1) {
        const char* p = span.constData() + at;
        const qint64 length = le16(p + 26);
        const qint64 extra = le16(p + 28);
        if (at + kHeader + length + extra == span.size()) {
            if (name) *name = span.mid(at + kHeader, length);
            return from + at;
        }
    }
    return -1;
}

// The name bytes of the entry whose data begins at `dataStart`, from its local header. The archive
// library keeps nothing of a name flagged as UTF-8 that is not: it is found again here as the
// header that ends exactly where the data begins. The nearest such header is taken; whatever it
// yields still passes the entry checks.
QByteArray rawNameBefore(const QStringList& volumes, qint64 dataStart) {
    QByteArray name;
    findLocalHeader(volumes, dataStart, &name);
    return name;
}

// UTF-8 where it is UTF-8; otherwise the Chinese code page, which older archivers wrote, with or
// without the UTF-8 flag. Empty when neither reads.
QString decodeName(const QByteArray& bytes) {
    if (bytes.isEmpty()) return QString();
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString name = utf8.decode(bytes);
    if (!utf8.hasError()) return name;
    QStringDecoder legacy("GB18030", QStringConverter::Flag::Stateless);
    if (!legacy.isValid()) return QString();
    name = legacy.decode(bytes);
    return legacy.hasError() ? QString() : name;
}

bool isSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// "./", "." or ".\": a relative name of nothing but "." components, the folder itself.
bool namesTheFolderItself(const QString& name) {
    if (name.isEmpty() || isSeparator(name.front())) return false;
    for (const QString& piece : name.split(QRegularExpression(QStringLiteral("[/\\\\]"))))
        if (!piece.isEmpty() && piece != QStringLiteral(".")) return false;
    return true;
}

}  // namespace

qint64 localHeaderBefore(const QStringList& volumes, qint64 dataStart) {
    return findLocalHeader(volumes, dataStart, nullptr);
}

// Whether the entry may be written, and where: `relative` gets its path below the folder
// ('/'-joined). The names alone decide: the entries are written below a fresh staging folder that
// no link leads out of, and the move into place never writes through a link of the target.
Verdict checkedEntry(struct archive_entry* entry, const QString& name, QString* relative) {
    const mode_t type = arc().entry_filetype(entry);
    if (arc().entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
        LOG_ERROR("refused entry {}: not a plain file or folder", name);
        return Verdict::Refuse;
    }
    // Some archivers list the folder they packed as "./": there is nothing to write for it.
    if (type == AE_IFDIR && namesTheFolderItself(name)) return Verdict::Skip;
    if (!FileUtil::cleanRelative(name, relative)) {
        LOG_ERROR("refused entry {}: not a name inside the folder", name);
        return Verdict::Refuse;
    }
    // It would be taken for a staging folder left by a crash and deleted by the next unpacking.
    if (relative->startsWith(kStagingPrefix)) {
        LOG_ERROR("refused entry {}: the name is reserved", name);
        return Verdict::Refuse;
    }
    return Verdict::Write;
}

// The name of the entry whose header was just read (r: what reading it returned).
Failure entryName(struct archive* a, struct archive_entry* entry, int r, const QStringList& volumes,
                  QString* name) {
    if (r == ARCHIVE_WARN && !arc().entry_pathname(entry)) {
        // Flagged as UTF-8 but no UTF-8: the library dropped the name. A name problem is no
        // damage, so it never costs the archive.
        *name = decodeName(rawNameBefore(volumes, arc().filter_bytes(a, 0)));
        if (!name->isEmpty()) return Failure::None;
        logArchiveError(a);
        LOG_ERROR("refused entry: its name cannot be read");
        return Failure::Unsafe;
    }
    if (r != ARCHIVE_OK) {
        logArchiveError(a);
        return Failure::Data;
    }
    const char* raw = arc().entry_pathname(entry);
    *name = decodeName(QByteArray(raw ? raw : ""));
    return Failure::None;
}

}  // namespace zipunpack
