#include "utils/download/ZipUtil.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ThreadWorkDir.h"
#include "utils/core/FileUtil.h"
#include "utils/core/Log.h"
#include "utils/core/RandomUtil.h"

namespace {

// Large reads keep the compressing close to the disk's speed.
constexpr size_t kReadBlock = 1024 * 1024;
// Unpacking reads less at a time: the inflated pieces, and so the writes, then stay small enough for
// the processor's cache. With 1 MiB reads the kernel's copy into the page cache took three times
// as long.
constexpr size_t kUnpackReadBlock = 64 * 1024;

// The staging folders' names start with this; the name is reserved for them inside a target.
const QString kStagingPrefix = QStringLiteral(".zq-unpack-");

enum class Failure {
    None,
    Open,    // the archive's files cannot be opened: nothing to delete
    Data,    // the archive is damaged or no zip: delete it so it is fetched again
    Unsafe,  // an entry would leave the folder or is no plain file or folder
    Output,  // writing failed (disk full, permission): the archive is fine, keep it
};

struct ReaderDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;
using Writer = std::unique_ptr<struct archive, WriterDeleter>;

void logArchiveError(struct archive* a) {
    const char* text = archive_error_string(a);
    LOG_ERROR("{}. code {}", text ? text : "unknown error", archive_errno(a));
}

// "x.zip.001" brings its siblings "x.zip.002", "x.zip.003", ... as far as they go.
QStringList volumesOf(const QString& archive) {
    QStringList volumes{archive};
    if (!archive.endsWith(QStringLiteral(".001"))) return volumes;
    const QString base = archive.left(archive.size() - 3);
    for (int n = 2; n <= 999; ++n) {
        const QString next = base + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
        if (!QFileInfo(next).isFile()) break;
        volumes.append(next);
    }
    return volumes;
}

// On failure `failure` tells whether the files could not be read or their content is no zip (the
// format is recognised while opening).
Reader openReader(const QStringList& volumes, Failure* failure) {
    Reader reader(archive_read_new());
    // Downloads are whole files: read them by their central directory. The streaming reader would
    // take an archive cut off before its directory as complete.
    archive_read_support_format_zip_seekable(reader.get());
    std::vector<QByteArray> names;
    for (const QString& v : volumes) names.push_back(QFile::encodeName(v));
    std::vector<const char*> list;
    for (const QByteArray& n : names) list.push_back(n.constData());
    list.push_back(nullptr);
    if (archive_read_open_filenames(reader.get(), list.data(), kUnpackReadBlock) != ARCHIVE_OK) {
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

// Names flagged as UTF-8 come as UTF-8; older archivers wrote the Chinese code page without a flag.
QString entryName(struct archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    if (!raw || !*raw) return QString();
    const QByteArray bytes(raw);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString name = utf8.decode(bytes);
    if (!utf8.hasError()) return name;
    QStringDecoder legacy("GB18030", QStringConverter::Flag::Stateless);
    if (!legacy.isValid()) return QString();
    name = legacy.decode(bytes);
    return legacy.hasError() ? QString() : name;
}

// The entry's path below `root` ('/'-joined), or empty when it must not be written.
QString checkedEntry(struct archive_entry* entry, const QString& root) {
    const QString name = entryName(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
        LOG_ERROR("refused entry {}: not a plain file or folder", name);
        return QString();
    }
    QString target;
    if (name.isEmpty() || !FileUtil::resolveInside(root, name, &target)) {
        LOG_ERROR("refused entry {}: not a name inside the folder", name);
        return QString();
    }
    const QString relative = target.mid(root.endsWith(QLatin1Char('/')) ? root.size() : root.size() + 1);
    // It would be taken for a staging folder left by a crash and deleted by the next unpacking.
    if (relative.startsWith(kStagingPrefix)) {
        LOG_ERROR("refused entry {}: the name is reserved", name);
        return QString();
    }
    return relative;
}

// The staging folders in use by this process, by name: a call unpacking into the same target at the
// same time must not take another's folder for a stale one.
std::mutex g_stagingMutex;
std::set<QString> g_liveStaging;

// Deletes the staging folders that an unpacking stopped by a crash or a power cut left in the
// target. Real folders only: a link with such a name is nothing this class made.
void removeStaleStaging(const QString& root) {
    const QFileInfoList entries = QDir(root).entryInfoList({kStagingPrefix + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    std::lock_guard<std::mutex> lock(g_stagingMutex);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The wildcard filter ignores case.
        if (!name.startsWith(kStagingPrefix) || entry.isSymLink() || !entry.isDir()) continue;
        if (g_liveStaging.count(name)) continue;
        LOG_WARN("removing the unpacking left over in {}", entry.filePath());
        FileUtil::removeInside(root, entry.filePath());
    }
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
        if (QDir().mkdir(dir, FileUtil::USER_ONLY_DIR)) {
            g_liveStaging.insert(name);
            return dir;
        }
    }
    LOG_ERROR("cannot create a staging folder in {}", root);
    return QString();
}

// Unpacks every entry below `staging`, checking every name against `root` (where it will end up) and
// reading every entry to its end, so that every checksum is verified.
Failure stageArchive(const QStringList& volumes, const QString& root, const QString& staging) {
    Failure failure = Failure::None;
    Reader reader = openReader(volumes, &failure);
    if (!reader) return failure;
    struct archive* a = reader.get();

    // The writer's own guards (no "..", no absolute path, nothing through a link) judge paths as
    // relative to the working folder, so the entries are written from inside the staging folder.
    // Where the thread can't have a folder of its own, they go by absolute path below the resolved
    // staging folder, and only the entry checks stand against absolute names.
    platform::ThreadWorkDir workDir;
    const bool inside = workDir.enter(staging);
    const QString base = inside ? QString() : QFileInfo(staging).canonicalFilePath() + QLatin1Char('/');
    if (!inside && base.size() < 2) return Failure::Output;
    int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
    if (inside) flags |= ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

    // Made after entering: it samples the umask, which is the thread's own once it has a folder.
    Writer writer(archive_write_disk_new());
    struct archive* w = writer.get();
    archive_write_disk_set_options(w, flags);

    for (;;) {
        struct archive_entry* entry = nullptr;
        int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            logArchiveError(a);
            return Failure::Data;
        }
        const QString relative = checkedEntry(entry, root);
        if (relative.isEmpty()) return Failure::Unsafe;
        archive_entry_copy_pathname(entry, QFile::encodeName(base + relative).constData());
        // Program files keep their execute bits; set-id and sticky bits never survive.
        mode_t perm = archive_entry_perm(entry) & 0777;
        if (archive_entry_filetype(entry) == AE_IFDIR) perm |= 0700;
        archive_entry_set_perm(entry, perm);

        if (archive_write_header(w, entry) != ARCHIVE_OK) {
            logArchiveError(w);
            return Failure::Output;
        }
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // The library reports a checksum mismatch as a mere warning: anything but OK is damage.
        while ((r = archive_read_data_block(a, &buffer, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(w, buffer, size, offset) != ARCHIVE_OK) {
                logArchiveError(w);
                return Failure::Output;
            }
        }
        if (r != ARCHIVE_EOF) {
            logArchiveError(a);
            return Failure::Data;
        }
        if (archive_write_finish_entry(w) != ARCHIVE_OK) {
            logArchiveError(w);
            return Failure::Output;
        }
    }
    // Folder permissions and times are set here, still from inside the staging folder.
    if (archive_write_close(w) != ARCHIVE_OK) {
        logArchiveError(w);
        return Failure::Output;
    }
    return Failure::None;
}

bool moveInto(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
    LOG_ERROR("cannot move {} into place: {}", to, std::strerror(errno));
    return false;
}

// Moves the staged tree into the target as the writer would have written it there: a folder the
// target lacks moves whole, one it has is merged; a file replaces a file, a link (the link itself,
// never what it points to) or an empty folder; a file where a folder goes is replaced. A link
// where a folder goes is refused, as the writer refuses to write through links.
// The staging folder's own name cannot come up: checkedEntry refuses the prefix.
Failure mergeInto(const QString& staged, const QString& target) {
    const QFileInfoList entries =
        QDir(staged).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& from : entries) {
        const QString name = from.fileName();
        const QString to = target + QLatin1Char('/') + name;
        const QFileInfo there(to);
        if (from.isDir()) {
            if (there.isSymLink()) {
                LOG_ERROR("cannot extract through the link {}", to);
                return Failure::Output;
            }
            if (there.isDir()) {
                const Failure f = mergeInto(from.filePath(), to);
                if (f != Failure::None) return f;
                continue;
            }
            if (there.exists() && !FileUtil::remove(to)) {
                LOG_ERROR("cannot replace {}", to);
                return Failure::Output;
            }
        } else if (there.isDir() && !there.isSymLink() && !QDir().rmdir(to)) {
            LOG_ERROR("cannot replace the folder {}", to);
            return Failure::Output;
        }
        if (!moveInto(from.filePath(), to)) return Failure::Output;
    }
    return Failure::None;
}

Failure unpackArchive(const QStringList& volumes, const QString& root) {
    removeStaleStaging(root);
    const QString staging = makeStaging(root);
    if (staging.isEmpty()) return Failure::Output;
    Failure failure = stageArchive(volumes, root, staging);
    if (failure == Failure::None) failure = mergeInto(staging, root);
    FileUtil::removeInside(root, staging);
    std::lock_guard<std::mutex> lock(g_stagingMutex);
    g_liveStaging.erase(QFileInfo(staging).fileName());
    return failure;
}

}  // namespace

bool ZipUtil::extract(const QString& archive, const QString& folder) {
    if (archive.isEmpty() || folder.isEmpty()) return false;
    LOG_INFO("extract. zipFile {}, saveMenu {}", archive, folder);

    const QStringList volumes = volumesOf(archive);
    const QString root = FileUtil::absolutePath(folder);
    Failure failure = Failure::Output;
    if (FileUtil::createDirs(root) && QFileInfo(root).isDir()) {
        failure = unpackArchive(volumes, root);
    } else {
        LOG_ERROR("cannot create folder {}", root);
    }
    if (failure == Failure::None) {
        LOG_INFO("extract success. zipFile {}, saveMenu {}", archive, folder);
        return true;
    }
    if (failure == Failure::Data)
        for (const QString& v : volumes) FileUtil::remove(v);
    LOG_WARN("extract fail. zipFile {}, saveMenu {}", archive, folder);
    return false;
}

bool ZipUtil::compress(const QStringList& files, const QString& archive) {
    if (files.isEmpty() || archive.isEmpty()) {
        LOG_ERROR("nothing to compress into {}", archive);
        return false;
    }
    Writer writer(archive_write_new());
    struct archive* w = writer.get();
    archive_write_set_format_zip(w);
    archive_write_zip_set_compression_deflate(w);
    archive_write_set_options(w, "zip:hdrcharset=UTF-8");
    archive_write_set_bytes_in_last_block(w, 1);
    if (archive_write_open_filename(w, QFile::encodeName(archive).constData()) != ARCHIVE_OK) {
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
        const char* text = archive_error_string(w);
        return fail(QString::fromUtf8(text ? text : "unknown error"), archive_errno(w));
    };

    std::vector<char> buffer(kReadBlock);
    for (const QString& path : files) {
        QFile file(path);
        const QFileInfo info(path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(path), int(file.error()));

        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                                     archive_entry_free);
        archive_entry_update_pathname_utf8(entry.get(), info.fileName().toUtf8().constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), info.isExecutable() ? 0755 : 0644);
        archive_entry_set_size(entry.get(), la_int64_t(info.size()));
        archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
        if (archive_write_header(w, entry.get()) != ARCHIVE_OK) return failArchive();

        qint64 written = 0;
        for (;;) {
            const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
            if (n < 0) return fail(QStringLiteral("cannot read %1").arg(path), int(file.error()));
            if (n == 0) break;
            if (archive_write_data(w, buffer.data(), size_t(n)) != la_ssize_t(n)) return failArchive();
            written += n;
        }
        // A file that changed size meanwhile would leave an entry that disagrees with its header.
        if (written != info.size()) return fail(QStringLiteral("%1 changed while read").arg(path), 0);
        if (archive_write_finish_entry(w) != ARCHIVE_OK) return failArchive();
    }
    if (archive_write_close(w) != ARCHIVE_OK) return failArchive();
    return true;
}
