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

Status archiveLibraryLoaded() {
    return platform::ArchiveLibrary::get().status();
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

Status ZipUtil::extract(const QString& archive, const QString& folder, const StopCheck& stopped,
                        const QStringList& downloaded) {
    if (archive.isEmpty() || folder.isEmpty()) return Status::cause(Status::Code::Failed);
    LOG_INFO("extract. zipFile {}, saveMenu {}", archive, folder);
    // Without the library the archive is kept: nothing says it is damaged.
    if (Status loaded = archiveLibraryLoaded(); !loaded) return loaded;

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
        return Status::success();
    }
    if (failure == Failure::Stopped) {
        LOG_INFO("extract stopped. zipFile {}, saveMenu {}", archive, folder);
        return Status::cause(Status::Code::Cancelled);
    }
    if (failure == Failure::Data || failure == Failure::Volume)
        for (const QString& v : volumes + later) FileUtil::remove(v);
    LOG_WARN("extract fail. zipFile {}, saveMenu {}", archive, folder);
    const QString where = QDir::toNativeSeparators(root);
    const qint64 neededBytes =
        qint64(std::min<quint64>(shortfall.neededBytes, quint64(std::numeric_limits<qint64>::max())));
    const QLocale locale;
    switch (failure) {
        case Failure::Volume:
            return Status::cause(Status::Code::MissingVolume, {FileUtil::fileName(missing)});
        case Failure::Space:
            return Status::cause(Status::Code::NoRoom, {where, locale.formattedDataSize(neededBytes),
                                                        locale.formattedDataSize(shortfall.availableBytes)});
        case Failure::Files:
            return Status::cause(Status::Code::NoMoreFiles, {where, QString::number(shortfall.neededFiles),
                                                             QString::number(shortfall.availableFiles)});
        case Failure::Output:
            if (shortfall.cause != WriteFailure::Cause::None)
                return Status::cause(
                    Status::Code::NoWrite,
                    {root, QString::number(neededBytes), QString::number(shortfall.neededFiles)},
                    int(shortfall.cause));
            break;
        default:
            break;
    }
    return Status::cause(Status::Code::Failed);
}

Status ZipUtil::compress(const QStringList& files, const QString& archive) {
    if (files.isEmpty() || archive.isEmpty()) {
        LOG_ERROR("nothing to compress into {}", archive);
        return Status::cause(Status::Code::Failed);
    }
    if (Status loaded = archiveLibraryLoaded(); !loaded) return loaded;
    Writer writer(arc().write_new());
    struct archive* w = writer.get();
    arc().write_set_format_zip(w);
    arc().write_zip_set_compression_deflate(w);
    arc().write_set_options(w, "zip:hdrcharset=UTF-8");
    arc().write_set_bytes_in_last_block(w, 1);
    const auto noWrite = [&archive] {
        return Status::cause(Status::Code::NoWrite, {FileUtil::parentDir(archive), QString(), QString()},
                             int(WriteFailure::Cause::None));
    };
    if (arc().write_open_filename(w, QFile::encodeName(archive).constData()) != ARCHIVE_OK) {
        logArchiveError(w);
        return noWrite();
    }

    const auto fail = [&](const QString& text, int code, Status status) {
        LOG_ERROR("{}. code {}", text, code);
        writer.reset();
        FileUtil::remove(archive);
        return status;
    };
    const auto failArchive = [&] {
        const char* text = arc().error_string(w);
        return fail(QString::fromUtf8(text ? text : "unknown error"), arc().errorNumber(w), noWrite());
    };
    const auto unreadable = [&](const QString& path, int code) {
        return fail(QStringLiteral("cannot read %1").arg(path), code,
                    Status::cause(Status::Code::NotFound, {QDir::toNativeSeparators(path)}));
    };

    std::vector<char> buffer(kReadBlock);
    for (const QString& path : files) {
        QFile file(path);
        const QFileInfo info(path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return unreadable(path, int(file.error()));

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
            if (n < 0) return unreadable(path, int(file.error()));
            if (n == 0) break;
            if (arc().write_data(w, buffer.data(), size_t(n)) != la_ssize_t(n)) return failArchive();
            written += n;
        }
        // A file that changed size meanwhile would leave an entry that disagrees with its header.
        if (written != info.size())
            return fail(QStringLiteral("%1 changed while read").arg(path), 0,
                        Status::cause(Status::Code::Failed));
        if (arc().write_finish_entry(w) != ARCHIVE_OK) return failArchive();
    }
    if (arc().write_close(w) != ARCHIVE_OK) return failArchive();
    return Status::success();
}
