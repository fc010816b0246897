// The entry points: unpacking an archive (the header pass, the staging, the move into place, each in
// its own file; see ZipUtilParts.h) and writing one.

#include "download/ZipUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "download/ZipUtilParts.h"
#include "platform/DiskRoom.h"

using namespace zipunpack;

namespace {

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
