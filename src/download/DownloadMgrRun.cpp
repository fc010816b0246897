// The run of one download task on the worker: mirror choice and sizes, the transfers into partial
// files (DownloadTransfer), the digest check, unpacking and the completion of each item.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/TaskWait.h"
#include "base/TimeUtil.h"
#include "base/Uri.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTaskBuilder.h"
#include "download/DownloadTransfer.h"
#include "download/ModuleUtil.h"
#include "download/PartialRecord.h"
#include "download/ZipUtil.h"
#include "emulator/GameUtil.h"
#include "platform/DiskRoom.h"
#include "webapi/NetError.h"
#include "webapi/ZQHttp.h"

namespace {

// How long the worker waits for the GUI thread to write a finished item's library row.
constexpr int kGuiWaitMs = 60000;

// The reason a run that the program's shutdown ended carries (not a failure the user should read).
bool isShutdownReason(const QString& reason) {
    return reason.compare(QLatin1String("Shutdown"), Qt::CaseInsensitive) == 0;
}

// The first volume missing from a split archive's file names ("x.zip.001", "x.zip.003": "x.zip.002"),
// sorted or not; empty when none is, or when the names are not volumes of one archive.
QString missingVolume(const QStringList& names) {
    QString base;
    std::vector<int> numbers;
    for (const QString& name : names) {
        const int dot = name.size() - 4;
        bool numeric = false;
        const int n = dot > 0 && name.at(dot) == QLatin1Char('.') ? name.mid(dot + 1).toInt(&numeric) : 0;
        if (!numeric || n <= 0) return {};
        if (base.isEmpty()) base = name.left(dot + 1);
        if (name.left(dot + 1) != base) return {};
        numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    int expected = 1;
    for (const int n : numbers) {
        if (n > expected) return base + QStringLiteral("%1").arg(expected, 3, 10, QLatin1Char('0'));
        expected = n + 1;
    }
    return {};
}

// What could never be put in place, refused before any request: a file name longer than the item's
// folder's file system takes, a split archive whose addresses lack a volume between others (the
// task's partial files of it go, as nothing of it can be used). The reason; empty when nothing is.
QString refusedTargets(const tagDownloadTaskItem& copy, int64_t taskId) {
    const std::optional<platform::DiskRoom> room = platform::diskRoom(copy.saveDir);
    const int nameMax = room ? room->nameMax : 255;
    QStringList names;
    for (const tagDownloadTaskItemUrl& url : copy.urls) {
        if (url.url.isEmpty()) continue;
        // An unsafe or missing name is refused where it is measured, with its own reason.
        const QString target = DownloadMgr::getFilePath(copy, url);
        if (target.isEmpty()) continue;
        const QString name = FileUtil::fileName(target);
        names.append(name);
        // The file would be fetched whole and then fail to take its name.
        const qsizetype bytes = QFile::encodeName(name).size();
        if (bytes <= nameMax) continue;
        LOG_ERROR("download fail. task {}: the name {} has {} bytes, {} takes {}", taskId, name, bytes,
                  copy.saveDir, nameMax);
        return DownloadMgr::tr(
                   "文件名太长：%1 所在的文件系统最多允许 %2 字节的文件名，这个文件名有 %3 字节（%4）")
            .arg(QDir::toNativeSeparators(copy.saveDir))
            .arg(nameMax)
            .arg(bytes)
            .arg(name);
    }
    if (!copy.multiVolume) return {};
    const QString missing = missingVolume(names);
    if (missing.isEmpty()) return {};
    // Without it the others cannot be unpacked: none is fetched, and what an earlier run began of
    // them goes.
    for (const tagDownloadTaskItemUrl& url : copy.urls) {
        const QString partial = PartialRecord::partialPath(copy, url);
        if (partial.isEmpty()) continue;
        for (const QString& path : {partial, PartialRecord::recordPath(partial)})
            if (QFileInfo::exists(path)) FileUtil::remove(path);
    }
    LOG_ERROR("download fail. task {}: the split archive has no volume {}", taskId, missing);
    return Status::cause(Status::Code::MissingVolume, {missing}).text();
}

bool isRunStatus(int status) {
    return status == READY || status == READY_OK || status == DOWNLOADING || status == UNZIPING ||
           status == INSTALLING;
}

// Whether the run whose mirrors and sizes are being probed was paused, removed, restarted or told to
// stop (it is READY until then). Asked from the probe's watcher thread: atomics only.
ZQHttp::StopCheck measureEnded(const DownloadMgr& mgr) {
    return [&mgr] { return mgr.stop.load() || mgr.runningStatus.load() != READY; };
}

}  // namespace

std::function<bool(const std::string& address)> DownloadMgr::hopCheckOf(const tagDownloadTaskItem& item) {
    // The program's own package is taken only from the service's hosts, at every hop.
    if (item.type == ITEM_UPDATE) return &ZQHttp::isServiceAddress;
    return {};
}

QString DownloadMgr::getFilePath(const tagDownloadTaskItem& item, const tagDownloadTaskItemUrl& url) {
    return PartialRecord::targetPath(item, url);
}

bool DownloadMgr::advance(const std::shared_ptr<DownloadTask>& task, std::initializer_list<int> from, int to,
                          const QString& reason, bool signal) {
    DownloadInfo info;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::find(from.begin(), from.end(), task->status) == from.end()) return false;
        setTaskStatusLocked(task, to, reason);
        info = snapshotLocked(*task);
    }
    if (signal) {
        if (to == DOWNLOADING) LOG_DEBUG("name {}, progress {}", info.name, info.progress());
        emit taskStatusChanged(info);
    }
    return true;
}

bool DownloadMgr::fail(const std::shared_ptr<DownloadTask>& task, const QString& reason, bool keepReason) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!isRunStatus(task->status)) return false;
    setTaskStatusLocked(task, FAILED, keepReason && !task->reason.isEmpty() ? task->reason : reason);
    return true;
}

int DownloadMgr::statusOf(const std::shared_ptr<DownloadTask>& task) {
    std::lock_guard<std::mutex> lock(mutex);
    return task->status;
}

bool DownloadMgr::leaveRun(const std::shared_ptr<DownloadTask>& task) {
    const DownloadInfo info = snapshot(task);
    // A run also ends because the user paused, removed or restarted the task, or because the program
    // quits: those are states the user asked for, not failures.
    if (info.status == FAILED && !isShutdownReason(info.reason)) {
        LOG_WARN("download fail. task id:{}, name:{}, reason:{}", info.id, info.name, info.reason);
    } else if (info.status == PAUSE) {
        LOG_INFO("download paused. task id:{}, name:{}", info.id, info.name);
    } else if (info.status == REMOVED) {
        LOG_INFO("download removed. task id:{}, name:{}", info.id, info.name);
    } else if (info.status == FAILED) {
        LOG_INFO("download stopped at shutdown. task id:{}, name:{}", info.id, info.name);
    } else if (info.status == IDLE) {
        LOG_INFO("download restarted. task id:{}, name:{}", info.id, info.name);
    } else {
        LOG_INFO("download run ended. task id:{}, name:{}, status:{}", info.id, info.name,
                 taskStatusName(info.status));
    }
    emit taskStatusChanged(info);
    return false;
}

bool DownloadMgr::doDownloadTask(const std::shared_ptr<DownloadTask>& task) {
    if (!task) return false;
    // A reason of an earlier run goes with READY.
    if (!advance(task, {IDLE}, READY, QString(), true)) return leaveRun(task);

    std::vector<std::shared_ptr<tagDownloadTaskItem>> items;
    {
        std::lock_guard<std::mutex> lock(mutex);
        items = task->items;
    }

    for (const auto& item : items) {
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = item->finished;
        }
        if (!finished && !measureItem(task, item)) return false;
    }

    if (!advance(task, {READY}, READY_OK, QString(), true)) return leaveRun(task);
    if (!advance(task, {READY_OK}, DOWNLOADING, QString(), true)) return leaveRun(task);

    for (const auto& item : items) {
        tagDownloadTaskItem copy;
        {
            std::lock_guard<std::mutex> lock(mutex);
            copy = *item;
        }
        if (copy.finished) {
            LOG_INFO("task item {} finished", copy.fileName);
            continue;
        }
        QStringList fetched;
        if (!fetchItem(task, item, copy, fetched)) return leaveRun(task);
        LOG_INFO("download success. filename {}", copy.fileName);
        if (!completeItem(task, item, fetched)) return false;
    }

    // A run that was told to stop ends as stopped, even when its last step went through.
    if (stop.load()) {
        fail(task, QStringLiteral("Shutdown"));
        return leaveRun(task);
    }
    if (!advance(task, {DOWNLOADING}, FINISHED, QString(), true)) return leaveRun(task);
    return true;
}

bool DownloadMgr::fetchItem(const std::shared_ptr<DownloadTask>& task,
                            const std::shared_ptr<tagDownloadTaskItem>& item, const tagDownloadTaskItem& copy,
                            QStringList& fetched) {
    if (copy.urls.empty()) {
        // Only when the item lost its addresses after they were measured.
        fail(task, tr("无效地址(-2)"));
        return false;
    }
    for (std::size_t i = 0; i < copy.urls.size(); ++i) {
        if (stop.load()) {
            fail(task, QStringLiteral("Shutdown"));
            return false;
        }
        if (statusOf(task) != DOWNLOADING) return false;
        const QString target = getFilePath(copy, copy.urls[i]);
        if (target.isEmpty()) {
            fail(task, tr("无效文件名"));
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            task->filePath = target;
            task->title = copy.fileName == task->name
                              ? task->name
                              : QStringLiteral("%1 - %2").arg(task->name, copy.fileName);
        }
        if (!download(task, item, i, target)) return false;
        fetched.append(target);
    }
    return true;
}

bool DownloadMgr::measureItem(const std::shared_ptr<DownloadTask>& task,
                              const std::shared_ptr<tagDownloadTaskItem>& item) {
    tagDownloadTaskItem copy;
    QString taskName;
    int64_t taskId = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        copy = *item;
        taskName = task->name;
        taskId = task->id;
    }
    // A game restored from the history comes without addresses.
    if (copy.type == ITEM_GAME && copy.restored && needsUrls(item)) {
        if (!fetchGameUrls(task, item)) return leaveRun(task);
        std::lock_guard<std::mutex> lock(mutex);
        copy = *item;
    }
    const QString refused = refusedTargets(copy, taskId);
    if (!refused.isEmpty()) {
        fail(task, refused);
        return leaveRun(task);
    }
    if (!copy.multiVolume && !pickMirror(task, item, copy)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto& urls = item->urls;
        urls.erase(std::remove_if(urls.begin(), urls.end(), [](const auto& u) { return u.url.isEmpty(); }),
                   urls.end());
        // Puts the volumes of a split archive in order.
        std::sort(urls.begin(), urls.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
        copy.urls = urls;
    }
    if (copy.urls.empty()) {
        LOG_ERROR("download fail. id:{}, name:{}, urls is empty", taskId, taskName);
        fail(task, tr("无效地址(-2)"));
        return leaveRun(task);
    }
    for (std::size_t i = 0; i < copy.urls.size(); ++i)
        if (!measureUrl(task, item, copy, i, taskName)) return false;
    return true;
}

bool DownloadMgr::pickMirror(const std::shared_ptr<DownloadTask>& task,
                             const std::shared_ptr<tagDownloadTaskItem>& item, tagDownloadTaskItem& copy) {
    // The mirror a partial file was begun from is asked first, so that it can be resumed.
    if (!copy.urls.empty()) {
        const std::optional<PartialRecord> begun =
            PartialRecord::read(PartialRecord::partialPath(copy, copy.urls.front()));
        if (begun) {
            const auto from = std::find_if(copy.urls.begin(), copy.urls.end(),
                                           [&](const auto& u) { return u.url == begun->url; });
            if (from != copy.urls.end()) std::rotate(copy.urls.begin(), from, from + 1);
        }
    }
    // The first mirror that answers; one at a time, so a shutdown is not held up by the rest.
    QString chosen;
    QString failure;  // why the last mirror asked did not answer
    for (const tagDownloadTaskItemUrl& url : copy.urls) {
        if (stop.load()) {
            fail(task, QStringLiteral("shutdown"));
            return false;
        }
        if (statusOf(task) != READY) return leaveRun(task);
        if (url.url.isEmpty()) continue;
        const ZQHttp::Probe probe =
            ZQHttp::head(url.url.toStdString(), hopCheckOf(copy), measureEnded(*this));
        // A probe the user or the quit ended: the item keeps its mirrors for the next run.
        if (stop.load()) {
            fail(task, QStringLiteral("shutdown"));
            return false;
        }
        if (statusOf(task) != READY) return leaveRun(task);
        if (probe.answered && probe.status == 200) {
            chosen = url.url;
            break;
        }
        failure = probe.failureText();
        LOG_WARN("mirror {} did not answer: {}", shownAddress(url.url), failure);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        item->urls.clear();
        if (!chosen.isEmpty()) {
            tagDownloadTaskItemUrl url;
            url.url = chosen;
            item->urls.push_back(url);
        }
    }
    if (!chosen.isEmpty() || failure.isEmpty()) return true;
    // Mirrors were asked and none answered: a network failure (or the server's), not an address
    // fault; the user reads what went wrong.
    const DownloadInfo info = snapshot(task);
    LOG_ERROR("download fail. id:{}, name:{}, no mirror answered: {}", info.id, info.name, failure);
    fail(task, failure);
    return leaveRun(task);
}

bool DownloadMgr::measureUrl(const std::shared_ptr<DownloadTask>& task,
                             const std::shared_ptr<tagDownloadTaskItem>& item,
                             const tagDownloadTaskItem& copy, std::size_t i, const QString& taskName) {
    if (stop.load()) {
        fail(task, QStringLiteral("shutdown"));
        return false;
    }
    if (statusOf(task) != READY) return leaveRun(task);
    const QString address = copy.urls[i].url;
    const QString target = getFilePath(copy, copy.urls[i]);
    if (target.isEmpty()) {
        LOG_ERROR("download fail. name:{}, no safe file name in folder {} for {}", taskName, copy.saveDir,
                  shownAddress(address));
        fail(task, tr("无效文件名"));
        return leaveRun(task);
    }
    std::string origin, path;
    const uint64_t length =
        Uri::splitUrl(address.toStdString(), origin, path)
            ? ZQHttp::getContentLength(origin, path, hopCheckOf(copy), measureEnded(*this))
            : 0;
    if (stop.load()) {
        fail(task, QStringLiteral("shutdown"));
        return false;
    }
    if (statusOf(task) != READY) return leaveRun(task);
    if (length == 0) {
        LOG_ERROR("download fail. name:{}, invalid url:{}", taskName, shownAddress(address));
        fail(task, tr("无效地址(-3)"));
        return leaveRun(task);
    }
    LOG_DEBUG("url {} total size {}", shownAddress(address), length);
    // Only a partial file that this address began, that has the file's length and that the server
    // gave a validator for counts.
    const QString partial = PartialRecord::partialPath(copy, copy.urls[i]);
    if (PartialRecord::removeOrphan(partial)) LOG_INFO("removed the record of a finished file: {}", partial);
    const std::optional<PartialRecord> begun = PartialRecord::read(partial);
    const int64_t cached = begun && begun->url == address && begun->length == int64_t(length) &&
                                   !begun->resumeValidator().empty()
                               ? PartialRecord::fileSize(partial)
                               : 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (i < item->urls.size() && item->urls[i].url == address) {
            item->urls[i].totalSize = int64_t(length);
            item->urls[i].cacheSize = cached;
            item->urls[i].downloadedSize = 0;
        }
    }
    LOG_DEBUG("url {} cache size {}", shownAddress(address), cached);
    return true;
}

bool DownloadMgr::download(const std::shared_ptr<DownloadTask>& task,
                           const std::shared_ptr<tagDownloadTaskItem>& item, std::size_t urlIndex,
                           const QString& target) {
    // A resume answered with a part of another file (a server that ignores If-Range) starts over
    // from the first byte, once.
    for (int attempt = 0;; ++attempt) {
        DownloadTransfer t(*this, task, item, urlIndex, target);
        if (!t.begin()) return false;
        if (attempt == 0) {
            LOG_INFO("save filepath {}, url {}", target, shownAddress(t.url.url));
            FileUtil::createDirs(t.copy.saveDir);
            if (t.targetMatchesDigest()) return true;
        }
        if (t.chooseOffset()) return t.finishFile();
        if (!t.roomForRest() || !t.openPartial()) return false;
        CURLcode result = CURLE_OK;
        if (const Status ran = t.perform(result); !ran) {
            // A library to install the user can act on; any other failure is the transfer's own.
            fail(task,
                 ran.code() == Status::Code::MissingLibrary ? ran.text() : netErrorText(NetError::Unknown));
            return false;
        }
        if (t.settle(result)) return t.finishFile();
        if (t.abort != DownloadTransfer::Abort::Changed || attempt > 0) return t.failed(result);
        t.discardPartial();
    }
}

bool DownloadMgr::completeItem(const std::shared_ptr<DownloadTask>& task,
                               const std::shared_ptr<tagDownloadTaskItem>& item, const QStringList& fetched) {
    tagDownloadTaskItem copy;
    int64_t taskId = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        copy = *item;
        taskId = task->id;
    }
    if ((copy.multiVolume || copy.unzip) && !fetched.isEmpty() && !unpackItem(task, copy, fetched, taskId))
        return leaveRun(task);

    // A pause, removal or restart that came during the last transfer or the unpacking.
    const int now = statusOf(task);
    if (now != DOWNLOADING && now != UNZIPING) return leaveRun(task);

    if (stop.load()) {
        fail(task, QStringLiteral("Shutdown"));
        return leaveRun(task);
    }
    const bool done = copy.type == ITEM_GAME || copy.type == ITEM_EMULATOR ? recordItem(task, copy, taskId)
                      : copy.type == ITEM_MODULE                           ? installItem(task, copy, taskId)
                                                                           : true;
    if (!done) return leaveRun(task);

    {
        std::lock_guard<std::mutex> lock(mutex);
        item->finished = true;
    }
    advance(task, {UNZIPING, INSTALLING}, DOWNLOADING, QString(), false);
    return true;
}

bool DownloadMgr::unpackItem(const std::shared_ptr<DownloadTask>& task, const tagDownloadTaskItem& copy,
                             const QStringList& fetched, int64_t taskId) {
    if (!advance(task, {DOWNLOADING}, UNZIPING, QString(), true)) return false;
    // A split archive is read from its first volume; it is unpacked once.
    const QString first = fetched.first();
    LOG_DEBUG("extract file {}", first);
    // Stops at shutdown, pause, removal or restart with the folder untouched and the archive
    // kept; it deletes the downloaded files itself, never an entry unpacked under their name.
    const auto stopped = [this, &task] {
        if (stop.load()) fail(task, QStringLiteral("Shutdown"));
        return statusOf(task) != UNZIPING;
    };
    const Status unpacked =
        ZipUtil::extract(first, copy.saveDir, stopped, copy.unzip ? fetched : QStringList());
    if (!unpacked) {
        // Stopped by a pause, removal, restart or the shutdown: the run's end says which.
        if (statusOf(task) != UNZIPING) return false;
        LOG_ERROR("id {} unzip{} {} fail.", taskId, copy.multiVolume ? 1 : 2, first);
        // A cause the user can act on is named; any other is the unpacking's own failure.
        const bool named =
            unpacked.code() != Status::Code::Failed && unpacked.code() != Status::Code::Cancelled;
        fail(task, named ? unpacked.text() : copy.multiVolume ? tr("解压缩失败1") : tr("解压缩失败2"));
        return false;
    }
    return statusOf(task) == UNZIPING;
}

bool DownloadMgr::recordItem(const std::shared_ptr<DownloadTask>& task, const tagDownloadTaskItem& copy,
                             int64_t taskId) {
    // On the GUI thread, and waited for: a row that could not be written fails the item, and the
    // game is completed before FINISHED is signalled.
    const int32_t id = copy.sourceId;
    const bool game = copy.type == ITEM_GAME;
    // The completion may still be running on the GUI thread when the wait gives up: its reason is
    // handed over under a lock of its own, in a state both sides keep alive.
    struct Handover {
        std::mutex mutex;
        Status finished;
    };
    const auto handover = std::make_shared<Handover>();
    if (runOnGuiAndWait([this, id, game, handover, task] {
            // A task the user removed meanwhile completes nothing: what it fetched goes with it.
            if (statusOf(task) == REMOVED) return false;
            const Status finished = game ? finishGame(id) : finishEmulator(id);
            std::lock_guard<std::mutex> lock(handover->mutex);
            handover->finished = finished;
            return finished.ok();
        }))
        return true;
    Status finished;
    {
        std::lock_guard<std::mutex> lock(handover->mutex);
        finished = handover->finished;
    }
    if (statusOf(task) == REMOVED) return false;
    LOG_ERROR("id {} cannot complete {} {} in the library", taskId, game ? "game" : "emulator", id);
    if (stop.load())
        fail(task, QStringLiteral("Shutdown"));
    else
        fail(task, finished.ok() ? tr("写入游戏库失败") : finished.text());
    return false;
}

bool DownloadMgr::installItem(const std::shared_ptr<DownloadTask>& task, const tagDownloadTaskItem& copy,
                              int64_t taskId) {
    if (!advance(task, {DOWNLOADING, UNZIPING}, INSTALLING, QString(), true)) return false;
    const int64_t moduleId = int64_t(copy.id) - kModuleItemIdBase;
    std::optional<apifox::Module> module = ModuleUtil::findModule(moduleId);
    if (!module) {
        LOG_ERROR("id {} not exist module id {}", taskId, moduleId);
        fail(task, tr("安装组件失败：%1").arg(tr("组件列表里没有这个组件，请重新启动程序后重试")));
        return false;
    }
    if (module->exe_name && !FileUtil::isSafeName(QString::fromStdString(*module->exe_name))) {
        LOG_ERROR("id {} module {}: refused program name {}", taskId, module->name, *module->exe_name);
        fail(task, tr("无效文件名"));
        return false;
    }
    // The last chance to honour a pause or removal: an installer is not stopped halfway.
    if (stop.load()) {
        fail(task, QStringLiteral("Shutdown"));
        return false;
    }
    if (statusOf(task) != INSTALLING) return false;
    const auto stopped = [this] { return stop.load(); };
    const Status installed = ModuleUtil::installModule(*module, stopped);
    if (installed) return true;
    if (stop.load())
        LOG_INFO("id {} install module {} stopped at shutdown", taskId, module->name);
    else
        LOG_ERROR("id {} install module {} fail: {}", taskId, module->name, installed.text());
    // Why, in the user's words, and what to do; the runner's own words are in the log. A refused
    // installer name has nothing the user could act on.
    fail(task, stop.load()                                 ? QStringLiteral("Shutdown")
               : installed.code() == Status::Code::Refused ? tr("安装组件失败2")
                                                           : tr("安装组件失败：%1").arg(installed.text()));
    return false;
}

bool DownloadMgr::runOnGuiAndWait(std::function<bool()> f) {
    if (!Handler::instance) return f();
    const auto ok = std::make_shared<std::atomic<bool>>(false);
    // The GUI thread no longer runs events once `stop` is set; the wait then gives up.
    const TaskWait::Outcome outcome = TaskWait::forGui([ok, f = std::move(f)] { *ok = f(); }, kGuiWaitMs,
                                                       [this] { return stop.load(); }, this);
    return outcome == TaskWait::Outcome::Done && ok->load();
}

Status DownloadMgr::finishGame(int32_t gameId) {
    db::Game game;
    if (!DbUtil::getById(gameId, game)) {
        // The game would be on disk but never in the library.
        LOG_ERROR("finished game {} has no row", gameId);
        return Status::failure(Status::Code::NotFound, tr("游戏库中没有该游戏"));
    }
    game.update_time = TimeUtil::nowSeconds();
    game.installed = true;
    GameUtil::fillGameNames(game);
    if (!DbUtil::replace(game)) return Status::failure(Status::Code::Failed, tr("写入游戏库失败"));
    emit dbGameFinished(uint64_t(game.id));
    return Status::success();
}

Status DownloadMgr::finishEmulator(int32_t emulatorId) {
    db::Emulator emulator;
    if (!DbUtil::getById(emulatorId, emulator)) return Status::success();
    emulator.installed = true;
    if (!DbUtil::replace(emulator)) return Status::failure(Status::Code::Failed, tr("写入游戏库失败"));
    return Status::success();
}
