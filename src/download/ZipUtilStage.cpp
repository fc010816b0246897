// The unpacking itself: the header pass that plans every entry, the space check, and the unpacking
// of the entries into a staging folder on a few threads.

#include <QFile>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <mutex>
#include <thread>

#include "base/Log.h"
#include "download/ZipUtil.h"
#include "download/ZipUtilParts.h"
#include "platform/DiskRoom.h"
#include "platform/Processors.h"
#include "platform/TreeWriter.h"

namespace zipunpack {

namespace {

// Unpacking reads less at a time: the inflated pieces, and so the writes, then stay small enough for
// the processor's cache. With 1 MiB reads the kernel's copy into the page cache took three times
// as long.
constexpr size_t kUnpackReadBlock = 64 * 1024;
// Adding up the declared sizes reads only the entries' headers: small reads, as each is a seek.
constexpr size_t kHeaderReadBlock = 4 * 1024;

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

}  // namespace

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
        planned.dataStart = arc().filter_bytes(a, 0);
        planned.skip = verdict == Verdict::Skip;
        if (!planned.dir && planned.size > 0) plan->fileBytes += quint64(planned.size);
        plan->entries.push_back(std::move(planned));
    }
    plan->overlaps = findOverlaps(plan->entries);
    return Failure::None;
}

namespace {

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

}  // namespace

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

namespace {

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

    void countHeader() { m_headers.fetch_add(1, std::memory_order_relaxed); }
    qint64 headersRead() const { return m_headers.load(); }

private:
    const ZipUtil::StopCheck& m_stopped;
    std::mutex m_mutex;
    std::mutex m_failMutex;
    std::atomic<bool> m_over{false};
    std::atomic<qint64> m_headers{0};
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

// The volumes read as one stream from a given offset on, for the streaming reader.
class VolumeStream {
public:
    VolumeStream(const QStringList& volumes, qint64 offset) : m_volumes(volumes), m_offset(offset) {
        m_buffer.resize(kUnpackReadBlock);
    }

    static la_ssize_t read(struct archive*, void* self, const void** buffer) {
        return static_cast<VolumeStream*>(self)->next(buffer);
    }

private:
    la_ssize_t next(const void** buffer) {
        for (;;) {
            if (!m_file.isOpen()) {
                if (m_index >= m_volumes.size()) return 0;
                m_file.setFileName(m_volumes[m_index]);
                if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return ARCHIVE_FATAL;
                const qint64 size = m_file.size();
                if (m_offset >= size) {
                    m_offset -= size;
                    m_file.close();
                    ++m_index;
                    continue;
                }
                if (!m_file.seek(m_offset)) return ARCHIVE_FATAL;
                m_offset = 0;
            }
            const qint64 n = m_file.read(m_buffer.data(), qint64(m_buffer.size()));
            if (n < 0) return ARCHIVE_FATAL;
            if (n > 0) {
                *buffer = m_buffer.data();
                return la_ssize_t(n);
            }
            m_file.close();
            ++m_index;
        }
    }

    QStringList m_volumes;
    qint64 m_offset;
    qsizetype m_index = 0;
    QFile m_file;
    std::vector<char> m_buffer;
};

// Unpacks the entries [first, last) of the plan below `staging` from `a`, whose next header is entry
// `first`'s and whose bytes begin at `base` of the volumes, reading each entry to its end so that
// every checksum is verified. Each entry's data must begin where the header pass found it: an entry
// the directory does not list, or one in another place, is damage.
Failure stageEntries(struct archive* a, qint64 base, const Plan& plan, size_t first, size_t last,
                     const QString& staging, Shared& shared, int* error) {
    platform::TreeWriter writer(staging);
    if (!writer.isOpen()) return writerFailure(writer, error);
    for (size_t index = first; index < last; ++index) {
        if (shared.stopped()) return Failure::None;
        struct archive_entry* entry = nullptr;
        const int r = arc().read_next_header(a, &entry);
        shared.countHeader();
        if (r == ARCHIVE_EOF || r < ARCHIVE_WARN || index >= plan.entries.size()) {
            // The header pass read these same headers: the archive changed meanwhile.
            if (r < ARCHIVE_WARN)
                logArchiveError(a);
            else
                LOG_ERROR("the archive changed while it was unpacked");
            return Failure::Data;
        }
        const PlannedEntry& e = plan.entries[index];
        if (base + arc().filter_bytes(a, 0) != e.dataStart) {
            LOG_ERROR("entry {} is not where the archive's directory puts it", e.path);
            return Failure::Data;
        }
        if (e.skip) continue;
        if (e.dir) {
            if (!writer.makeDir(e.path)) return writerFailure(writer, error);
            continue;
        }
        if (!writer.openFile(e.path, e.mode)) return writerFailure(writer, error);
        const Failure failure = copyEntryData(a, writer, e, shared, error);
        if (failure != Failure::None) return failure;
    }
    return Failure::None;
}

// The entries [first, last) of the plan below `staging`. The first run is read from the archive's
// start by its directory; a later one from its first entry's local header on, with the streaming
// reader, so that no thread reads another's entries.
Failure stageRange(const QStringList& volumes, const Plan& plan, size_t first, size_t last,
                   const QString& staging, Shared& shared, int* error) {
    if (first == 0) {
        Failure failure = Failure::None;
        Reader reader = openReader(volumes, kUnpackReadBlock, &failure);
        if (!reader) return failure;
        return stageEntries(reader.get(), 0, plan, first, last, staging, shared, error);
    }
    const qint64 header = localHeaderBefore(volumes, plan.entries[first].dataStart);
    if (header < 0) {
        LOG_ERROR("entry {} has no local header where the archive's directory puts it",
                  plan.entries[first].path);
        return Failure::Data;
    }
    Reader reader(arc().read_new());
    struct archive* a = reader.get();
    arc().read_support_format_zip_streamable(a);
    VolumeStream stream(volumes, header);
    if (arc().read_open(a, &stream, nullptr, &VolumeStream::read, nullptr) != ARCHIVE_OK) {
        logArchiveError(a);
        return Failure::Data;
    }
    return stageEntries(a, header, plan, first, last, staging, shared, error);
}

// Up to this many threads unpack one archive; each takes a run of entries holding about its share
// of the bytes, so few large files keep few threads busy.
constexpr size_t kMaxThreads = 4;
// Below this much per thread a thread costs more than it brings.
constexpr quint64 kBytesPerThread = 16 * 1024 * 1024;

// Where each thread's run of entries ends: the runs hold about equal bytes, and none is empty.
std::vector<size_t> splitIntoRuns(const Plan& plan) {
    const size_t count = plan.entries.size();
    // The bytes decide, not the number of entries: eight files of 128 MiB are as much work as
    // thousands of small ones. A thread needs at least a file of its own.
    size_t files = 0;
    for (const PlannedEntry& e : plan.entries) files += !e.dir && e.size > 0 ? 1 : 0;
    // The processors this process may use: two allowed out of eight make four threads queue.
    const size_t threads = std::min<size_t>(
        {kMaxThreads, size_t(platform::usableProcessors()), size_t(plan.fileBytes / kBytesPerThread), files});
    if (plan.overlaps || threads < 2) return {count};
    std::vector<size_t> ends;
    quint64 sum = 0;
    // A run ends before the last entry at the latest: the last run keeps at least that one.
    for (size_t i = 0; i + 1 < count && ends.size() + 1 < threads; ++i) {
        const PlannedEntry& e = plan.entries[i];
        if (!e.dir && e.size > 0) sum += quint64(e.size);
        if (sum >= plan.fileBytes / threads * (ends.size() + 1)) ends.push_back(i + 1);
    }
    ends.push_back(count);
    return ends;
}

// The bytes of the files in each run.
std::vector<qint64> bytesOfRuns(const Plan& plan, const std::vector<size_t>& ends) {
    std::vector<qint64> bytes;
    size_t begin = 0;
    for (const size_t end : ends) {
        qint64 sum = 0;
        for (size_t i = begin; i < end; ++i)
            if (!plan.entries[i].dir && plan.entries[i].size > 0) sum += qint64(plan.entries[i].size);
        bytes.push_back(sum);
        begin = end;
    }
    return bytes;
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

}  // namespace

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
    if (const ZipUtil::StageProbe probe = ZipUtil::stageProbeSeam().get())
        probe({int(ends.size()), shared.headersRead(), bytesOfRuns(plan, ends)});
    const Failure failure = shared.failure();
    if (failure != Failure::None) {
        *error = shared.error();
        return failure;
    }
    return finishFolders(plan, staging, error);
}

}  // namespace zipunpack

Seam<ZipUtil::StageProbe>& ZipUtil::stageProbeSeam() {
    static auto* slot = new Seam<StageProbe>();
    return *slot;
}
