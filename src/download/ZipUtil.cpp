#include "download/ZipUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/RandomUtil.h"
#include "platform/ArchiveLibrary.h"
#include "platform/DiskRoom.h"
#include "platform/TreeWriter.h"

namespace {

// The archive library, once an entry point below has found it loaded.
const platform::ArchiveLibrary& arc() {
    return *platform::ArchiveLibrary::get();
}

// Whether the archive library can be used; logs why not, and gives the user's reason in `reason`
// when asked for.
bool archiveLibraryLoaded(QString* reason = nullptr) {
    QString why;
    if (platform::ArchiveLibrary::get(&why)) return true;
    LOG_ERROR("archives cannot be read or written: {}", why);
    if (reason)
        *reason =
            QCoreApplication::translate(
                "ZipUtil", "无法解压：系统缺少解压库 libarchive（%1）。请安装 libarchive13 软件包后重试。")
                .arg(why);
    return false;
}

// Large reads keep the compressing close to the disk's speed.
constexpr size_t kReadBlock = 1024 * 1024;
// Unpacking reads less at a time: the inflated pieces, and so the writes, then stay small enough for
// the processor's cache. With 1 MiB reads the kernel's copy into the page cache took three times
// as long.
constexpr size_t kUnpackReadBlock = 64 * 1024;
// Adding up the declared sizes reads only the entries' headers: small reads, as each is a seek.
constexpr size_t kHeaderReadBlock = 4 * 1024;

// The staging folders' names start with this; the name is reserved for them inside a target.
const QString kStagingPrefix = QStringLiteral(".zq-unpack-");
// Inside the staging folder: what the entries replace waits here until the move is complete. An
// entry can't have the name, the prefix is refused.
const QString kAsideName = kStagingPrefix + QStringLiteral("aside");

enum class Failure {
    None,
    Open,     // the archive's files cannot be opened: nothing to delete
    Data,     // the archive is damaged or no zip: delete it so it is fetched again
    Unsafe,   // an entry would leave the folder, is no plain file or folder, or has no readable name
    Space,    // the entries do not fit into the free space: the archive is fine, keep it
    Files,    // the file system cannot make as many files as the entries: keep the archive
    Volume,   // a volume between others is missing: the others are of no use, delete them
    Stopped,  // the caller stopped it: keep the archive
    Output,   // writing failed (disk full, permission): the archive is fine, keep it
};

struct ReaderDeleter {
    void operator()(struct archive* a) const { arc().read_free(a); }
};
struct WriterDeleter {
    void operator()(struct archive* a) const { arc().write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;
using Writer = std::unique_ptr<struct archive, WriterDeleter>;

void logArchiveError(struct archive* a) {
    const char* text = arc().error_string(a);
    LOG_ERROR("{}. code {}", text ? text : "unknown error", arc().errorNumber(a));
}

bool isStopped(const ZipUtil::StopCheck& stopped) {
    return stopped && stopped();
}

QString volumeName(const QString& base, int n) {
    return base + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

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

// `length` bytes from `offset` of the volumes read as one file; shorter when they end first.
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

// The name bytes of the entry whose data begins at `dataStart`, from its local header. The archive
// library keeps nothing of a name flagged as UTF-8 that is not: it is found again here as the
// header that ends exactly where the data begins (signature, then 30 bytes, the name and the extra
// field). The nearest such header is taken; whatever it yields still passes the entry checks.
QByteArray rawNameBefore(const QStringList& volumes, qint64 dataStart) {
    constexpr qint64 kHeader = 30;
    const qint64 from = std::max<qint64>(0, dataStart - kHeader - 2 * 0xFFFF);
    const QByteArray span = readSpan(volumes, from, dataStart - from);
    if (span.size() != dataStart - from) return {};
    static const QByteArray signature("PK\x03\x04", 4);
    for (qsizetype at = span.lastIndexOf(signature, span.size() - kHeader); at >= 0;
         at = at > 0 ? span.lastIndexOf(signature, at - 1) : -1) {
        const char* p = span.constData() + at;
        const qint64 name = le16(p + 26);
        const qint64 extra = le16(p + 28);
        if (at + kHeader + name + extra == span.size()) return span.mid(at + kHeader, name);
    }
    return {};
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

enum class Verdict { Write, Skip, Refuse };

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

// The staging folders in use by this process, by name: a call unpacking into the same target at the
// same time must not take another's folder for a stale one. Held while stale ones are recovered.
std::mutex g_stagingMutex;
std::set<QString> g_liveStaging;

// Where the unpackings under way are recorded (a file named as the staging folder, holding the
// target's path), so that the start after a kill finds the folders to recover. None without APP_DIR.
QString recordsFolder() {
    return APP_DIR.isEmpty() ? QString() : APP_DIR + QStringLiteral("/unpacking");
}

// A record only helps the start: the next unpacking into the folder finds its staging folder anyway.
// So failing to write one is logged, never a failure.
void writeRecord(const QString& stagingName, const QString& root) {
    const QString folder = recordsFolder();
    if (folder.isEmpty()) return;
    if (!FileUtil::createPrivateDirs(folder) ||
        !platform::TreeWriter(folder).writeDurably(stagingName, QFile::encodeName(root)))
        LOG_WARN("cannot record the unpacking into {} in {}", root, folder);
}

void removeRecord(const QString& stagingName) {
    const QString folder = recordsFolder();
    if (!folder.isEmpty()) QFile::remove(folder + QLatin1Char('/') + stagingName);
}

// A fresh hidden folder inside the target: the entries are unpacked there first, so a damaged or
// refused archive leaves the target as it was, and moving them into place is a rename on the same
// file system. Reading the archive once (instead of a test pass and then an unpacking pass) halves
// the inflating and checksumming.
QString makeStaging(const QString& root) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = kStagingPrefix + QString::fromLatin1(RandomUtil::randomString(12).c_str());
        const QString dir = root + QLatin1Char('/') + name;
        std::lock_guard<std::mutex> lock(g_stagingMutex);
        // Recorded first: a kill right after the folder is made leaves it where the start looks.
        writeRecord(name, root);
        if (QDir().mkdir(dir, FileUtil::USER_ONLY_DIR)) {
            g_liveStaging.insert(name);
            return dir;
        }
        removeRecord(name);
    }
    LOG_ERROR("cannot create a staging folder in {}", root);
    return QString();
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

// One entry as the header pass found it; `skip` marks one that writes nothing ("./").
struct PlannedEntry {
    QString path;  // below the folder, '/'-joined, checked
    bool dir = false;
    bool skip = false;
    la_int64_t size = 0;  // declared
    int mode = 0;
    qint64 atime = 0, mtime = 0;
    long atimeNsec = 0, mtimeNsec = 0;
};

struct Plan {
    std::vector<PlannedEntry> entries;  // in the archive's order
    quint64 fileBytes = 0;
    // Two entries of one path, or a file where another entry has a folder: the archive's order
    // decides what stays, so it is unpacked in that order, on one thread.
    bool overlaps = false;
};

PlannedEntry planEntry(struct archive_entry* entry, const QString& relative) {
    PlannedEntry e;
    e.path = relative;
    e.dir = arc().entry_filetype(entry) == AE_IFDIR;
    // The central directory always gives the size; what it declares is all an entry may write.
    e.size = arc().entry_size_is_set(entry) ? arc().entry_size(entry) : 0;
    // Program files keep their execute bits; set-id and sticky bits never survive.
    e.mode = int(arc().entry_perm(entry) & 0777) | (e.dir ? 0700 : 0);
    e.mtime = arc().entry_mtime_is_set(entry) ? arc().entry_mtime(entry) : std::time(nullptr);
    e.mtimeNsec = arc().entry_mtime_is_set(entry) ? arc().entry_mtime_nsec(entry) : 0;
    e.atime = arc().entry_atime_is_set(entry) ? arc().entry_atime(entry) : e.mtime;
    e.atimeNsec = arc().entry_atime_is_set(entry) ? arc().entry_atime_nsec(entry) : e.mtimeNsec;
    return e;
}

bool findOverlaps(const std::vector<PlannedEntry>& entries) {
    QSet<QString> files, dirs;
    for (const PlannedEntry& e : entries) {
        if (e.skip) continue;
        if (!e.dir && files.contains(e.path)) return true;
        (e.dir ? dirs : files).insert(e.path);
        for (qsizetype cut = e.path.lastIndexOf(QLatin1Char('/')); cut > 0;
             cut = e.path.lastIndexOf(QLatin1Char('/'), cut - 1)) {
            const QString parent = e.path.left(cut);
            if (dirs.contains(parent)) break;  // and so are its parents
            dirs.insert(parent);
        }
    }
    for (const QString& f : files)
        if (dirs.contains(f)) return true;
    return false;
}

// Reads every header, checks every entry's name and kind, and notes where each goes; nothing is
// written. Only the headers are read.
Failure planArchive(const QStringList& volumes, const ZipUtil::StopCheck& stopped, Plan* plan) {
    Failure failure = Failure::None;
    Reader reader = openReader(volumes, kHeaderReadBlock, &failure);
    if (!reader) return failure;
    struct archive* a = reader.get();
    for (;;) {
        if (isStopped(stopped)) return Failure::Stopped;
        struct archive_entry* entry = nullptr;
        const int r = arc().read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        QString name;
        failure = entryName(a, entry, r, volumes, &name);
        if (failure != Failure::None) return failure;
        QString relative;
        const Verdict verdict = checkedEntry(entry, name, &relative);
        if (verdict == Verdict::Refuse) return Failure::Unsafe;
        PlannedEntry planned = planEntry(entry, relative);
        planned.skip = verdict == Verdict::Skip;
        if (!planned.dir && planned.size > 0) plan->fileBytes += quint64(planned.size);
        plan->entries.push_back(std::move(planned));
    }
    plan->overlaps = findOverlaps(plan->entries);
    return Failure::None;
}

// What an unpacking needed and found, for the user's reason.
struct Shortfall {
    quint64 neededBytes = 0;
    qint64 availableBytes = 0;
    qint64 neededFiles = 0;
    qint64 availableFiles = 0;
    int error = 0;  // the error number of a write that failed
    // Why, told while what the unpacking made is still there: its removal gives the room back.
    WriteFailure::Cause cause = WriteFailure::Cause::None;
};

// The files and folders the unpacking makes: every entry and every folder above one, the staging
// folder, its aside folder and its journal.
qint64 filesMade(const Plan& plan) {
    QSet<QString> dirs;
    qint64 files = 0;
    for (const PlannedEntry& e : plan.entries) {
        if (e.skip) continue;
        if (e.dir)
            dirs.insert(e.path);
        else
            ++files;
        for (qsizetype cut = e.path.lastIndexOf(QLatin1Char('/')); cut > 0;
             cut = e.path.lastIndexOf(QLatin1Char('/'), cut - 1))
            dirs.insert(e.path.left(cut));
    }
    return files + dirs.size() + 3;
}

// Compares the files the entries make with what the target's file system can still make, and what
// they declare (each file in whole blocks) with its free space, before anything is written.
Failure checkSpace(const Plan& plan, const QString& root, Shortfall* shortfall) {
    const std::optional<platform::DiskRoom> room = platform::diskRoom(root);
    shortfall->neededFiles = filesMade(plan);
    if (room && room->filesFree >= 0 && room->filesFree < shortfall->neededFiles) {
        shortfall->availableFiles = room->filesFree;
        LOG_ERROR("not enough files left in {}: the archive makes {}, {} can be made", root,
                  shortfall->neededFiles, room->filesFree);
        return Failure::Files;
    }
    const QStorageInfo storage(root);
    const qint64 available = storage.bytesAvailable();
    if (!storage.isValid() || available < 0) return Failure::None;  // nothing to compare with
    const quint64 block = quint64(std::max(storage.blockSize(), 512));
    quint64 needed = 0;
    for (const PlannedEntry& e : plan.entries) {
        if (e.dir || e.size <= 0) continue;
        const quint64 size = quint64(e.size);
        const quint64 blocks = size / block + (size % block ? 1 : 0);
        // A hostile header may declare up to 2^63 bytes: saturate instead of wrapping.
        needed = blocks > (std::numeric_limits<quint64>::max() - needed) / block
                     ? std::numeric_limits<quint64>::max()
                     : needed + blocks * block;
    }
    shortfall->neededBytes = needed;
    shortfall->availableBytes = available;
    if (needed > quint64(available)) {
        LOG_ERROR("not enough space in {}: the archive unpacks to {} bytes, {} bytes are free", root, needed,
                  available);
        return Failure::Space;
    }
    return Failure::None;
}

// What the threads of one unpacking share: the caller's stop check, asked by one thread at a time
// and never again once it said stop, and the first failure, which ends every thread's share.
class Shared {
public:
    explicit Shared(const ZipUtil::StopCheck& stopped) : m_stopped(stopped) {}

    bool stopped() {
        if (m_over.load(std::memory_order_relaxed)) return true;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_over.load(std::memory_order_relaxed)) return true;
        if (isStopped(m_stopped)) fail(Failure::Stopped);
        return m_over.load(std::memory_order_relaxed);
    }
    // Whether another thread's failure or the stop ended the unpacking, without asking the caller.
    bool over() const { return m_over.load(std::memory_order_relaxed); }

    // `error`: the error number of a write that failed, kept with the first failure.
    void fail(Failure failure, int error = 0) {
        if (failure == Failure::None) return;
        std::lock_guard<std::mutex> lock(m_failMutex);
        if (m_failure == Failure::None) {
            m_failure = failure;
            m_error = error;
        }
        m_over.store(true);
    }
    Failure failure() {
        std::lock_guard<std::mutex> lock(m_failMutex);
        return m_failure;
    }
    int error() {
        std::lock_guard<std::mutex> lock(m_failMutex);
        return m_error;
    }

private:
    const ZipUtil::StopCheck& m_stopped;
    std::mutex m_mutex;
    std::mutex m_failMutex;
    std::atomic<bool> m_over{false};
    Failure m_failure = Failure::None;
    int m_error = 0;
};

// `error`, when given and not set yet, gets the writer's error number: it tells a full disk.
Failure writerFailure(const platform::TreeWriter& writer, int* error = nullptr) {
    LOG_ERROR("cannot write {}", writer.errorText());
    if (error && *error == 0) *error = writer.errorNumber();
    return Failure::Output;
}

// Copies the current entry's data from the reader into the writer's open file, no more than it
// declares, and closes the file with the entry's times.
Failure copyEntryData(struct archive* a, platform::TreeWriter& writer, const PlannedEntry& e, Shared& shared,
                      int* error) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = ARCHIVE_OK;
    // The library reports a checksum mismatch as a mere warning: anything but OK is damage.
    while ((r = arc().read_data_block(a, &buffer, &size, &offset)) == ARCHIVE_OK) {
        // The library itself notices a wrong size only at the entry's end, and only modulo 4 GiB.
        if (offset < 0 || la_int64_t(size) > e.size - offset) {
            LOG_ERROR("entry {} holds more than the {} bytes it declares", e.path, e.size);
            return Failure::Data;
        }
        if (!writer.write(buffer, size, offset)) return writerFailure(writer, error);
        if (shared.stopped()) return Failure::None;
    }
    if (r != ARCHIVE_EOF) {
        logArchiveError(a);
        return Failure::Data;
    }
    if (!writer.closeFile(e.atime, e.atimeNsec, e.mtime, e.mtimeNsec)) return writerFailure(writer, error);
    return Failure::None;
}

// Unpacks the entries [first, last) of the plan below `staging`, reading each to its end so that
// every checksum is verified. The headers before `first` are passed over without their data.
Failure stageRange(const QStringList& volumes, const Plan& plan, size_t first, size_t last,
                   const QString& staging, Shared& shared, int* error) {
    Failure failure = Failure::None;
    Reader reader = openReader(volumes, kUnpackReadBlock, &failure);
    if (!reader) return failure;
    struct archive* a = reader.get();
    platform::TreeWriter writer(staging);
    if (!writer.isOpen()) return writerFailure(writer, error);
    for (size_t index = 0; index < last; ++index) {
        if (index >= first ? shared.stopped() : shared.over()) return Failure::None;
        struct archive_entry* entry = nullptr;
        const int r = arc().read_next_header(a, &entry);
        if (r == ARCHIVE_EOF || r < ARCHIVE_WARN || index >= plan.entries.size()) {
            // The header pass read these same headers: the archive changed meanwhile.
            if (r < ARCHIVE_WARN)
                logArchiveError(a);
            else
                LOG_ERROR("the archive changed while it was unpacked");
            return Failure::Data;
        }
        const PlannedEntry& e = plan.entries[index];
        if (index < first || e.skip) continue;
        if (e.dir) {
            if (!writer.makeDir(e.path)) return writerFailure(writer, error);
            continue;
        }
        if (!writer.openFile(e.path, e.mode)) return writerFailure(writer, error);
        failure = copyEntryData(a, writer, e, shared, error);
        if (failure != Failure::None) return failure;
    }
    return Failure::None;
}

// Up to this many threads unpack one archive; each takes a run of entries holding about its share
// of the bytes, so few large files keep few threads busy.
constexpr size_t kMaxThreads = 4;
// Below this much per thread a thread costs more than it brings.
constexpr quint64 kBytesPerThread = 16 * 1024 * 1024;
constexpr size_t kEntriesPerThread = 32;

// Where each thread's run of entries ends: the runs hold about equal bytes.
std::vector<size_t> splitIntoRuns(const Plan& plan) {
    const size_t count = plan.entries.size();
    size_t threads = std::min<size_t>({kMaxThreads, size_t(std::max(1u, std::thread::hardware_concurrency())),
                                       size_t(plan.fileBytes / kBytesPerThread), count / kEntriesPerThread});
    if (plan.overlaps || threads < 2) return {count};
    std::vector<size_t> ends;
    quint64 sum = 0;
    for (size_t i = 0; i < count && ends.size() + 1 < threads; ++i) {
        const PlannedEntry& e = plan.entries[i];
        if (!e.dir && e.size > 0) sum += quint64(e.size);
        if (sum >= plan.fileBytes / threads * (ends.size() + 1)) ends.push_back(i + 1);
    }
    ends.push_back(count);
    return ends;
}

// Sets the folders' permissions and times once their content is written: a folder may be read-only.
Failure finishFolders(const Plan& plan, const QString& staging, int* error) {
    platform::TreeWriter writer(staging);
    for (const PlannedEntry& e : plan.entries) {
        if (!e.dir || e.skip) continue;
        if (!writer.setDirAttributes(e.path, e.mode, e.atime, e.atimeNsec, e.mtime, e.mtimeNsec))
            return writerFailure(writer, error);
    }
    return Failure::None;
}

// Unpacks every planned entry below `staging`, on several threads when the archive is large enough.
Failure stageArchive(const QStringList& volumes, const Plan& plan, const QString& staging,
                     const ZipUtil::StopCheck& stopped, int* error) {
    Shared shared(stopped);
    const std::vector<size_t> ends = splitIntoRuns(plan);
    std::vector<std::thread> threads;
    for (size_t k = 1; k < ends.size(); ++k)
        threads.emplace_back([&, k] {
            int own = 0;
            const Failure f = stageRange(volumes, plan, ends[k - 1], ends[k], staging, shared, &own);
            shared.fail(f, own);
        });
    int own = 0;
    const Failure first = stageRange(volumes, plan, 0, ends[0], staging, shared, &own);
    shared.fail(first, own);
    for (std::thread& t : threads) t.join();
    const Failure failure = shared.failure();
    if (failure != Failure::None) {
        *error = shared.error();
        return failure;
    }
    return finishFolders(plan, staging, error);
}

// Inside a staging folder, beside the staged tree (an entry can't have these names, the prefix is
// refused): what the entries replace waits in the aside folder until the move is complete; the
// journal lists the move's renames before the first one is made; the done mark says that all of them
// were made, so what waits aside is no longer needed.
const QString kJournalName = kStagingPrefix + QStringLiteral("journal");
const QString kDoneName = kStagingPrefix + QStringLiteral("done");
const QByteArray kJournalHead = QByteArrayLiteral("zq-unpack-journal 1\n");
const QByteArray kJournalEnd = QByteArrayLiteral("end");

// Something at the path, a dangling link included.
bool present(const QFileInfo& info) {
    return info.isSymLink() || info.exists();
}

bool isEmptyFolder(const QString& path) {
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Whether the aside folder holds anything: then a staging folder holds something of the target's.
bool holdsAside(const QString& staging) {
    const QFileInfo aside(staging + QLatin1Char('/') + kAsideName);
    return present(aside) && (!aside.isDir() || aside.isSymLink() || !isEmptyFolder(aside.filePath()));
}

// `base` followed by the relative path; `base` itself for an empty one. Either may be empty.
QString joined(const QString& base, const QString& relative) {
    if (relative.isEmpty()) return base;
    return base.isEmpty() ? relative : base + QLatin1Char('/') + relative;
}

// One rename of the move. An aside step takes something of the target (`from`, relative to the
// target) into the aside folder (`to`, relative to the staging folder); a placing step takes a
// staged entry (`from`, relative to the staging folder) to its place in the target (`to`).
struct MoveStep {
    bool aside = false;
    QString from;
    QString to;
};

QString sourceOf(const MoveStep& step, const QString& root, const QString& staging) {
    return joined(step.aside ? root : staging, step.from);
}

QString destinationOf(const MoveStep& step, const QString& root, const QString& staging) {
    return joined(step.aside ? staging : root, step.to);
}

// A relative path as the move writes them: '/'-joined names, none empty, "." or "..".
bool isPlainRelative(const QString& path) {
    if (path.isEmpty()) return false;
    for (const QString& piece : path.split(QLatin1Char('/')))
        if (piece.isEmpty() || piece == QStringLiteral(".") || piece == QStringLiteral("..")) return false;
    return true;
}

QByteArray encodeJournal(const std::vector<MoveStep>& steps) {
    QByteArray out = kJournalHead;
    for (const MoveStep& step : steps) {
        out += step.aside ? 'A' : 'P';
        out += '\0';
        out += QFile::encodeName(step.from);
        out += '\0';
        out += QFile::encodeName(step.to);
        out += '\0';
    }
    out += kJournalEnd;
    return out;
}

// The steps of a journal; false for one that is cut short or was not written by the move (its paths
// must stay inside their folders, an aside step must end in the aside folder).
bool readJournal(const QString& path, std::vector<MoveStep>* steps) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith(kJournalHead) || !bytes.endsWith(kJournalEnd)) return false;
    const QList<QByteArray> fields =
        bytes.mid(kJournalHead.size(), bytes.size() - kJournalHead.size() - kJournalEnd.size()).split('\0');
    // Every step ends with a separator: the last field is the empty rest before the end mark.
    if (fields.size() % 3 != 1 || !fields.back().isEmpty()) return false;
    const QString asidePrefix = kAsideName + QLatin1Char('/');
    for (qsizetype i = 0; i + 3 <= fields.size(); i += 3) {
        MoveStep step;
        if (fields[i] != "A" && fields[i] != "P") return false;
        step.aside = fields[i] == "A";
        step.from = QFile::decodeName(fields[i + 1]);
        step.to = QFile::decodeName(fields[i + 2]);
        const QString& staged = step.aside ? step.to : step.from;
        if (!isPlainRelative(step.from) || !isPlainRelative(step.to) ||
            (step.aside ? !staged.startsWith(asidePrefix) : staged.startsWith(kStagingPrefix)))
            return false;
        steps->push_back(std::move(step));
    }
    return true;
}

// Whether the folder of the target-relative path is a real folder below the target, reached through
// no link: a journal read after a kill must not move anything through a link made meanwhile.
class FolderCheck {
public:
    explicit FolderCheck(const QString& root)
        : m_root(root), m_realRoot(QFileInfo(root).canonicalFilePath()) {}

    bool holds(const QString& relative) {
        const qsizetype cut = relative.lastIndexOf(QLatin1Char('/'));
        if (cut < 0) return !m_realRoot.isEmpty();
        const QString folder = relative.left(cut);
        const auto known = m_known.constFind(folder);
        if (known != m_known.constEnd()) return *known;
        const QString real = QFileInfo(joined(m_root, folder)).canonicalFilePath();
        const bool ok = !m_realRoot.isEmpty() && real == joined(m_realRoot, folder);
        m_known.insert(folder, ok);
        return ok;
    }

private:
    QString m_root;
    QString m_realRoot;
    QHash<QString, bool> m_known;
};

// Puts back what the steps moved, newest first. A step counts as made when its destination is there
// and its source is not (renames are atomic, so a kill leaves each step made or not), so undoing is
// idempotent: steps never made and steps already undone are passed over, and a kill while undoing
// only leaves less to undo. True when no step stands made and nothing waits aside.
bool undoSteps(const std::vector<MoveStep>& steps, const QString& root, const QString& staging) {
    FolderCheck inside(root);
    bool complete = true;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const QString from = sourceOf(*step, root, staging);
        const QString to = destinationOf(*step, root, staging);
        if (!present(QFileInfo(to)) || present(QFileInfo(from))) continue;
        const QString& inTarget = step->aside ? step->from : step->to;
        if (!inside.holds(inTarget)) {
            LOG_ERROR("cannot put {} back to {}: a link or no folder is on the way", to, from);
            complete = false;
            continue;
        }
        if (std::rename(QFile::encodeName(to).constData(), QFile::encodeName(from).constData()) == 0)
            continue;
        LOG_ERROR("cannot put {} back to {}: {}", to, from, std::strerror(errno));
        complete = false;
    }
    return complete && !holdsAside(staging);
}

// The renames that move the staged tree into the target as the writer would have written it there: a
// folder the target lacks moves whole, one it has is merged; a file replaces a file, a link (the link
// itself, never what it points to) or an empty folder; a folder replaces a file. A link where a
// folder goes is refused, as the writer refuses to write through links, and so is a folder with
// content where a file goes. Whatever an entry replaces is first set aside. Worked out before any
// rename, so that the journal can list them all and a refusal moves nothing.
class MovePlanner {
public:
    MovePlanner(const QString& root, const QString& staging) : m_root(root), m_staging(staging) {}

    void setAside(const QString& relative) {
        if (m_setAside.contains(relative)) return;  // a downloaded file listed twice
        m_steps.push_back({true, relative, kAsideName + QLatin1Char('/') + QString::number(m_steps.size())});
        m_setAside.insert(relative);
    }

    // `relative`: the folder below both the staging folder and the target; "" for both themselves.
    Failure merge(const QString& relative) {
        const QFileInfoList entries =
            QDir(joined(m_staging, relative))
                .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& from : entries) {
            const QString name = from.fileName();
            // The staging folder's own names: checkedEntry refuses the prefix for entries.
            if (relative.isEmpty() && name.startsWith(kStagingPrefix)) continue;
            const QString path = joined(relative, name);
            const QString to = joined(m_root, path);
            const QFileInfo there(to);
            const bool occupied = !m_setAside.contains(path) && present(there);
            if (from.isDir()) {
                if (occupied && there.isSymLink()) {
                    LOG_ERROR("cannot extract through the link {}", to);
                    return Failure::Output;
                }
                if (occupied && there.isDir()) {
                    const Failure f = merge(path);
                    if (f != Failure::None) return f;
                    continue;
                }
            } else if (occupied && there.isDir() && !there.isSymLink() && !isEmptyBesidesSetAside(path)) {
                LOG_ERROR("cannot replace the folder {}: it is not empty", to);
                return Failure::Output;
            }
            if (occupied) setAside(path);
            m_steps.push_back({false, path, path});
        }
        return Failure::None;
    }

    const std::vector<MoveStep>& steps() const { return m_steps; }

private:
    bool isEmptyBesidesSetAside(const QString& relative) const {
        const QStringList names =
            QDir(joined(m_root, relative))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (!m_setAside.contains(joined(relative, name))) return false;
        return true;
    }

    QString m_root;
    QString m_staging;
    std::vector<MoveStep> m_steps;
    QSet<QString> m_setAside;
};

// Whether the path's folder is `root` or lies below it (links resolved); `relative` gets the path
// below the root.
bool isBelow(const QString& path, const QString& root, QString* relative) {
    const QString dir = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (dir.isEmpty() || realRoot.isEmpty()) return false;
    if (dir != realRoot && !dir.startsWith(realRoot + QLatin1Char('/'))) return false;
    *relative = joined(dir.mid(realRoot.size() + 1), QFileInfo(path).fileName());
    return true;
}

// Deletes a staging folder that holds nothing of the target's any more. The journal goes first: once
// staged entries are gone, a journal left by a kill meanwhile would take what is in their places for
// their being moved there.
bool discardStaging(const QString& root, const QString& staging) {
    const QString journal = staging + QLatin1Char('/') + kJournalName;
    if (present(QFileInfo(journal)) && !QFile::remove(journal)) {
        LOG_ERROR("cannot remove {}: the unpacking's folder {} stays", journal, staging);
        return false;
    }
    return FileUtil::removeInside(root, staging);
}

// Deletes the staging folder of a move that is complete, with what waits aside. The done mark goes
// last: while it is there, a kill meanwhile finishes this again instead of undoing.
bool finishStaging(const QString& root, const QString& staging) {
    const QString journal = staging + QLatin1Char('/') + kJournalName;
    if (present(QFileInfo(journal)) && !QFile::remove(journal)) {
        LOG_ERROR("cannot remove {}: the unpacking's folder {} stays", journal, staging);
        return false;
    }
    const QString aside = staging + QLatin1Char('/') + kAsideName;
    if (present(QFileInfo(aside))) FileUtil::removeInside(root, aside);
    const QStringList names =
        QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (name != kDoneName) FileUtil::removeInside(root, staging + QLatin1Char('/') + name);
    return FileUtil::removeInside(root, staging);
}

// Finishes or undoes what an unpacking stopped by a kill or a power cut left in `staging`: a move
// that was complete is finished, one under way is undone from its journal, and a staging folder
// whose move never began is deleted. Nothing of the target's that waits aside is ever deleted
// unless the move was complete: a staging folder whose journal can't be read keeps it, and says so.
// True when the staging folder is gone.
bool recoverStaging(const QString& root, const QString& staging) {
    if (present(QFileInfo(staging + QLatin1Char('/') + kDoneName))) {
        LOG_WARN("finishing the unpacking that was interrupted in {}", staging);
        return finishStaging(root, staging);
    }
    const QString journal = staging + QLatin1Char('/') + kJournalName;
    if (present(QFileInfo(journal))) {
        std::vector<MoveStep> steps;
        if (!readJournal(journal, &steps)) {
            if (holdsAside(staging)) {
                LOG_ERROR("cannot read {}: what the unpacking replaced is kept in {}", journal, staging);
                return false;
            }
        } else {
            LOG_WARN("undoing the unpacking that was interrupted in {}", staging);
            if (!undoSteps(steps, root, staging)) {
                LOG_ERROR("the unpacking could not be undone completely; what is missing is in {}", staging);
                return false;
            }
        }
    } else if (holdsAside(staging)) {
        LOG_ERROR("{} holds what an unpacking replaced, with no record of where it was: kept", staging);
        return false;
    } else {
        LOG_WARN("removing the unpacking left over in {}", staging);
    }
    return discardStaging(root, staging);
}

// Recovers the staging folders that unpackings stopped by a kill or a power cut left in the target
// (see recoverStaging). Real folders only: a link with such a name is nothing this class made.
void recoverFolder(const QString& root) {
    const QFileInfoList entries = QDir(root).entryInfoList({kStagingPrefix + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    std::lock_guard<std::mutex> lock(g_stagingMutex);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The wildcard filter ignores case.
        if (!name.startsWith(kStagingPrefix) || entry.isSymLink() || !entry.isDir()) continue;
        if (g_liveStaging.count(name)) continue;
        if (recoverStaging(root, entry.filePath())) removeRecord(name);
    }
    // Records of this folder whose staging folder is not there: a kill came before it was made.
    const QString records = recordsFolder();
    if (records.isEmpty()) return;
    for (const QString& name :
         QDir(records).entryList({kStagingPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        // A record cut short while it was written (records are written whole under the lock held
        // here): its unpacking never began, whichever folder it was for.
        if (name.endsWith(QStringLiteral(".tmp"))) {
            QFile::remove(records + QLatin1Char('/') + name);
            continue;
        }
        if (g_liveStaging.count(name) || present(QFileInfo(root + QLatin1Char('/') + name))) continue;
        QFile record(records + QLatin1Char('/') + name);
        if (record.open(QIODevice::ReadOnly) && QFile::decodeName(record.readAll()) == root)
            removeRecord(name);
    }
}

// The renames of one move into place, made in order; the first that fails ends it.
bool makeSteps(const std::vector<MoveStep>& steps, const QString& root, const QString& staging) {
    const ZipUtil::MoveFault fault = ZipUtil::moveFaultSeam().get();
    for (const MoveStep& step : steps) {
        const QString from = sourceOf(step, root, staging);
        const QString to = destinationOf(step, root, staging);
        int error = fault ? fault(from, to) : 0;
        if (error == 0 &&
            std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            error = errno;
        if (error != 0) {
            LOG_ERROR("cannot move {} to {}: {}", from, to, std::strerror(error));
            return false;
        }
    }
    return true;
}

enum class Outcome {
    Moved,     // everything is in place; the staging folder may go with what waits aside
    Unmoved,   // the target is as it was; the staging folder may go
    Stranded,  // the move could not be undone completely: the staging folder holds part of the target
};

// The staged tree into place as one transaction. The renames are worked out first and written to a
// journal in the staging folder, on disk before the first of them is made; then they are made, and
// a done mark written once all are. A failure undoes them at once; a kill leaves the journal for the
// next start or the next unpacking into the folder (recoverStaging). Renames keep names, contents,
// modes and links, so undoing leaves the target as it was.
//
// The downloaded files that lie in the target are set aside first, in the same transaction: an entry
// of the same name then takes their place, and their deletion after success can't hit it. Those
// elsewhere go into `removeAfter`.
Failure moveIntoPlace(const QString& staging, const QString& root, const QStringList& downloaded,
                      QStringList* removeAfter, Outcome* outcome) {
    *outcome = Outcome::Unmoved;
    MovePlanner planner(root, staging);
    for (const QString& path : downloaded) {
        const QFileInfo info(path);
        if (!present(info) || info.isDir()) continue;
        QString relative;
        if (isBelow(path, root, &relative))
            planner.setAside(relative);
        else
            removeAfter->append(path);
    }
    Failure failure = planner.merge(QString());
    if (failure != Failure::None) {
        removeAfter->clear();
        return failure;
    }
    platform::TreeWriter writer(staging);
    const std::vector<MoveStep>& steps = planner.steps();
    if (!QDir().mkdir(staging + QLatin1Char('/') + kAsideName, FileUtil::USER_ONLY_DIR) ||
        !writer.writeDurably(kJournalName, encodeJournal(steps)) ||
        !platform::TreeWriter(root).syncDir(QString())) {
        LOG_ERROR("cannot write the unpacking's journal in {}: {}", staging, writer.errorText());
        removeAfter->clear();
        return Failure::Output;
    }
    if (makeSteps(steps, root, staging) && writer.writeDurably(kDoneName, QByteArray())) {
        *outcome = Outcome::Moved;
        return Failure::None;
    }
    removeAfter->clear();
    *outcome = undoSteps(steps, root, staging) ? Outcome::Unmoved : Outcome::Stranded;
    return Failure::Output;
}

Failure unpackArchive(const QStringList& volumes, const QString& root, const ZipUtil::StopCheck& stopped,
                      const QStringList& downloaded, Shortfall* shortfall) {
    recoverFolder(root);
    Plan plan;
    Failure failure = planArchive(volumes, stopped, &plan);
    if (failure == Failure::None) failure = checkSpace(plan, root, shortfall);
    if (failure != Failure::None) return failure;
    const QString staging = makeStaging(root);
    if (staging.isEmpty()) return Failure::Output;
    failure = stageArchive(volumes, plan, staging, stopped, &shortfall->error);
    if (failure == Failure::Output) shortfall->cause = platform::fullCauseOf(shortfall->error, staging);
    // The last chance to stop: the move is quick and is not broken off.
    if (failure == Failure::None && isStopped(stopped)) failure = Failure::Stopped;
    QStringList removeAfter;
    Outcome outcome = Outcome::Unmoved;
    if (failure == Failure::None) failure = moveIntoPlace(staging, root, downloaded, &removeAfter, &outcome);
    const QString name = QFileInfo(staging).fileName();
    bool gone = false;
    if (outcome == Outcome::Stranded) {
        // Left with its journal: the next start or unpacking into this folder tries again.
        LOG_ERROR("the unpacking could not be undone completely; what is missing is in {}", staging);
    } else {
        gone = outcome == Outcome::Moved ? finishStaging(root, staging) : discardStaging(root, staging);
    }
    for (const QString& path : removeAfter) FileUtil::remove(path);
    std::lock_guard<std::mutex> lock(g_stagingMutex);
    g_liveStaging.erase(name);
    if (gone) removeRecord(name);
    return failure;
}

}  // namespace

bool ZipUtil::extract(const QString& archive, const QString& folder, const StopCheck& stopped,
                      const QStringList& downloaded, QString* reason) {
    if (archive.isEmpty() || folder.isEmpty()) return false;
    LOG_INFO("extract. zipFile {}, saveMenu {}", archive, folder);
    // Without the library the archive is kept: nothing says it is damaged.
    if (!archiveLibraryLoaded(reason)) return false;

    QStringList later;
    QString missing;
    const QStringList volumes = volumesOf(archive, &later, &missing);
    const QString root = FileUtil::absolutePath(folder);
    Failure failure = Failure::Output;
    Shortfall shortfall;
    if (!missing.isEmpty()) {
        // The volumes before the gap would read as a damaged archive, and those after it as nothing.
        LOG_ERROR("split archive {} has no volume {}", archive, missing);
        failure = Failure::Volume;
    } else if (FileUtil::createDirs(root) && QFileInfo(root).isDir()) {
        failure = unpackArchive(volumes, root, stopped, downloaded, &shortfall);
    } else {
        LOG_ERROR("cannot create folder {}", root);
    }
    if (failure == Failure::None) {
        LOG_INFO("extract success. zipFile {}, saveMenu {}", archive, folder);
        return true;
    }
    if (failure == Failure::Stopped) {
        LOG_INFO("extract stopped. zipFile {}, saveMenu {}", archive, folder);
        return false;
    }
    if (failure == Failure::Data || failure == Failure::Volume)
        for (const QString& v : volumes + later) FileUtil::remove(v);
    const QString where = QDir::toNativeSeparators(root);
    const QLocale locale;
    if (reason && failure == Failure::Volume)
        *reason = QCoreApplication::translate("ZipUtil", "分卷不全：缺少分卷 %1，无法解压")
                      .arg(FileUtil::fileName(missing));
    if (reason && failure == Failure::Space)
        *reason = QCoreApplication::translate("ZipUtil", "磁盘空间不足，无法解压到 %1：需要 %2，只剩 %3")
                      .arg(where,
                           locale.formattedDataSize(qint64(std::min<quint64>(
                               shortfall.neededBytes, quint64(std::numeric_limits<qint64>::max())))),
                           locale.formattedDataSize(shortfall.availableBytes));
    if (reason && failure == Failure::Files)
        *reason = QCoreApplication::translate(
                      "ZipUtil", "无法解压到 %1：该文件系统无法再创建这么多文件，需要 %2 个，只剩 %3 个")
                      .arg(where)
                      .arg(shortfall.neededFiles)
                      .arg(shortfall.availableFiles);
    if (failure == Failure::Output && reason && shortfall.cause != WriteFailure::Cause::None) {
        *reason = WriteFailure::text(
            shortfall.cause, root,
            qint64(std::min<quint64>(shortfall.neededBytes, quint64(std::numeric_limits<qint64>::max()))),
            shortfall.neededFiles);
    }
    LOG_WARN("extract fail. zipFile {}, saveMenu {}", archive, folder);
    return false;
}

void ZipUtil::recoverInterrupted() {
    const QString folder = recordsFolder();
    if (folder.isEmpty()) return;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString record = folder + QLatin1Char('/') + name;
        // Cut short while it was written: its unpacking had not begun.
        if (!name.startsWith(kStagingPrefix) || name.endsWith(QStringLiteral(".tmp"))) {
            QFile::remove(record);
            continue;
        }
        QFile file(record);
        const QString root = file.open(QIODevice::ReadOnly) ? QFile::decodeName(file.readAll()) : QString();
        const QFileInfo rootInfo(root);
        if (!root.isEmpty() && QDir::isAbsolutePath(root) && rootInfo.isDir()) {
            recoverFolder(root);
            // Recovered, or gone before this start; one that could not be recovered is tried again.
            if (present(QFileInfo(root + QLatin1Char('/') + name))) continue;
        } else if (!root.isEmpty() && QDir::isAbsolutePath(root) &&
                   !QFileInfo(rootInfo.absolutePath()).isDir()) {
            // A folder on a drive that is not there now: its turn comes when it is back.
            LOG_INFO("the unpacking into {} waits for its folder", root);
            continue;
        }
        QFile::remove(record);
    }
}

Seam<ZipUtil::MoveFault>& ZipUtil::moveFaultSeam() {
    static auto* slot = new Seam<MoveFault>();
    return *slot;
}

bool ZipUtil::compress(const QStringList& files, const QString& archive) {
    if (files.isEmpty() || archive.isEmpty()) {
        LOG_ERROR("nothing to compress into {}", archive);
        return false;
    }
    if (!archiveLibraryLoaded()) return false;
    Writer writer(arc().write_new());
    struct archive* w = writer.get();
    arc().write_set_format_zip(w);
    arc().write_zip_set_compression_deflate(w);
    arc().write_set_options(w, "zip:hdrcharset=UTF-8");
    arc().write_set_bytes_in_last_block(w, 1);
    if (arc().write_open_filename(w, QFile::encodeName(archive).constData()) != ARCHIVE_OK) {
        logArchiveError(w);
        return false;
    }

    const auto fail = [&](const QString& text, int code) {
        LOG_ERROR("{}. code {}", text, code);
        writer.reset();
        FileUtil::remove(archive);
        return false;
    };
    const auto failArchive = [&] {
        const char* text = arc().error_string(w);
        return fail(QString::fromUtf8(text ? text : "unknown error"), arc().errorNumber(w));
    };

    std::vector<char> buffer(kReadBlock);
    for (const QString& path : files) {
        QFile file(path);
        const QFileInfo info(path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(path), int(file.error()));

        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(arc().entry_new(),
                                                                                     arc().entry_free);
        arc().entry_update_pathname_utf8(entry.get(), info.fileName().toUtf8().constData());
        arc().entry_set_filetype(entry.get(), AE_IFREG);
        arc().entry_set_perm(entry.get(), info.isExecutable() ? 0755 : 0644);
        arc().entry_set_size(entry.get(), la_int64_t(info.size()));
        arc().entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
        if (arc().write_header(w, entry.get()) != ARCHIVE_OK) return failArchive();

        qint64 written = 0;
        for (;;) {
            const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
            if (n < 0) return fail(QStringLiteral("cannot read %1").arg(path), int(file.error()));
            if (n == 0) break;
            if (arc().write_data(w, buffer.data(), size_t(n)) != la_ssize_t(n)) return failArchive();
            written += n;
        }
        // A file that changed size meanwhile would leave an entry that disagrees with its header.
        if (written != info.size()) return fail(QStringLiteral("%1 changed while read").arg(path), 0);
        if (arc().write_finish_entry(w) != ARCHIVE_OK) return failArchive();
    }
    if (arc().write_close(w) != ARCHIVE_OK) return failArchive();
    return true;
}
