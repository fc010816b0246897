#include "download/DownloadMgr.h"

#include <QFileInfo>
#include <QMetaType>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <set>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/HandOff.h"
#include "base/Log.h"
#include "base/TimeUtil.h"
#include "db/DbUtil.h"
#include "db/Game.h"
#include "download/DownloadHistory.h"
#include "download/ModuleUtil.h"
#include "download/PartialRecord.h"

DownloadMgr* DownloadMgr::instance = nullptr;

namespace {

const QString kDefaultIcon = QStringLiteral(":/icon/ic_download.svg");

DownloadInfo makeInfo(const DownloadTask& task) {
    DownloadInfo info;
    info.id = uint64_t(task.id);
    info.icon = task.icon;
    info.title = task.title.isEmpty() ? task.name : task.title;
    info.name = task.name;
    info.status = task.status;
    info.reason = task.reason;
    info.startTime = task.startTime;
    info.filePath = task.filePath;
    for (const auto& item : task.items) {
        if (!item) continue;
        int64_t total = 0, downloaded = 0, cached = 0;
        for (const tagDownloadTaskItemUrl& url : item->urls) {
            total += url.totalSize;
            downloaded += url.downloadedSize;
            cached += url.cacheSize;
        }
        // A restored item that no run has measured yet: what the history kept of it.
        if (total <= 0 && item->storedSize > 0) {
            total = item->storedSize;
            downloaded = 0;
            cached = item->storedDone;
        }
        info.totalSize += total;
        info.downloadedSize += downloaded;
        info.cacheSize += cached;
        info.parts.push_back(DownloadPart{item->type, item->sourceId, total, item->finished});
    }
    if (!task.items.empty() && task.items.front()) {
        info.itemType = task.items.front()->type;
        info.sourceId = task.items.front()->sourceId;
    }
    return info;
}

}  // namespace

const char* taskStatusName(int32_t status) {
    static const char* const names[] = {"IDLE",     "READY",  "READY_OK", "DOWNLOADING", "PAUSE",
                                        "UNZIPING", "FAILED", "FINISHED", "INSTALLING",  "REMOVED"};
    if (status < 0 || status > 9) return "";
    return names[status];
}

DownloadInfo toDownloadInfo(const std::shared_ptr<DownloadTask>& task) {
    if (!task) return DownloadInfo();
    if (DownloadMgr::instance) return DownloadMgr::instance->snapshot(task);
    return makeInfo(*task);
}

DownloadMgr::DownloadMgr() : QObject(nullptr) {
    qRegisterMetaType<DownloadInfo>("DownloadInfo");
    qRegisterMetaType<uint64_t>("uint64_t");
    qRegisterMetaType<size_t>("size_t");
    // The history follows the list's status changes on the GUI thread in the order they were
    // signalled, whether or not a page shows it; queued also for emissions on the GUI thread, so the
    // row is written once the emitting call has returned. A new task's row is written by insertTask itself,
    // so that a removal that follows at once finds it.
    connect(
        this, &DownloadMgr::taskStatusChanged, this, [](DownloadInfo info) { DownloadHistory::update(info); },
        Qt::QueuedConnection);
}

DownloadMgr::~DownloadMgr() {
    setStopFlag(true);
    std::unique_lock<std::mutex> lock(workerMutex);
    // Every step of a run looks at `stop` within moments; one that does not (a stuck file system,
    // a hung library call) must not hold up the program's end for good.
    if (!workerDone.wait_for(lock, std::chrono::milliseconds(std::max(0, shutdownWaitMs.load())),
                             [this] { return !workerRunning; }))
        LOG_ERROR("the download worker did not stop within {} ms; it is left behind", shutdownWaitMs.load());
}

void DownloadMgr::setStopFlag(bool value) {
    stop.store(value);
    if (value) wakeWorker();
}

int64_t DownloadMgr::newTaskId() {
    if (!instance) {
        LOG_WARN("no download manager: task id 1 given out");
        return 1;
    }
    return ++instance->nextTaskId;
}

void DownloadMgr::seedTaskIds(int64_t lastStoredId) {
    nextTaskId = lastStoredId;
}

std::shared_ptr<DownloadTask> DownloadMgr::findLiveTask(
    const std::function<bool(const tagDownloadTaskItem&)>& requested) {
    for (const auto& task : tasks) {
        if (!task || task->items.empty() || !task->items.front()) continue;
        const int s = task->status;
        if (s != FINISHED && s != FAILED && s != REMOVED && requested(*task->items.front())) return task;
    }
    return nullptr;
}

std::optional<DownloadInfo> DownloadMgr::liveTask(int32_t itemType, int32_t sourceId) {
    if (!instance) return std::nullopt;
    std::lock_guard<std::mutex> lock(instance->mutex);
    const auto found = instance->findLiveTask([itemType, sourceId](const tagDownloadTaskItem& item) {
        return item.type == itemType && item.sourceId == sourceId;
    });
    return found ? std::optional<DownloadInfo>(makeInfo(*found)) : std::nullopt;
}

std::optional<DownloadInfo> DownloadMgr::liveTaskOfItem(int32_t itemId) {
    if (!instance) return std::nullopt;
    std::lock_guard<std::mutex> lock(instance->mutex);
    const auto found =
        instance->findLiveTask([itemId](const tagDownloadTaskItem& item) { return item.id == itemId; });
    return found ? std::optional<DownloadInfo>(makeInfo(*found)) : std::nullopt;
}

bool DownloadMgr::holdsGame(int64_t gameId) {
    if (!instance) return false;
    std::lock_guard<std::mutex> lock(instance->mutex);
    for (const auto& task : instance->tasks) {
        if (!task || task->status == FINISHED) continue;
        if (task->status == REMOVED && task->id != instance->currentTaskId.load()) continue;
        for (const auto& item : task->items)
            if (item && item->type == ITEM_GAME && item->sourceId == gameId) return true;
    }
    return false;
}

std::vector<DownloadInfo> DownloadMgr::snapshots() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<DownloadInfo> out;
    out.reserve(tasks.size());
    for (const auto& task : tasks)
        if (task) out.push_back(makeInfo(*task));
    return out;
}

std::size_t DownloadMgr::restoreTasks(const std::vector<std::shared_ptr<DownloadTask>>& restored) {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t appended = 0;
    for (const auto& task : restored) {
        if (!task) continue;
        const int64_t id = task->id;
        if (std::any_of(tasks.begin(), tasks.end(), [id](const auto& t) { return t->id == id; })) continue;
        tasks.push_back(task);
        ++appended;
    }
    return appended;
}

bool DownloadMgr::hasUrls(const std::shared_ptr<tagDownloadTaskItem>& item) {
    if (!item) return false;
    const auto lock = lockInstance();
    return !item->urls.empty();
}

void DownloadMgr::setItemFinished(const std::shared_ptr<tagDownloadTaskItem>& item, bool finished) {
    if (!item) return;
    const auto lock = lockInstance();
    item->finished = finished;
}

DownloadInfo DownloadMgr::snapshot(const std::shared_ptr<DownloadTask>& task) {
    if (!task) return DownloadInfo();
    std::lock_guard<std::mutex> lock(mutex);
    return makeInfo(*task);
}

DownloadInfo DownloadMgr::snapshotLocked(const DownloadTask& task) {
    return makeInfo(task);
}

bool DownloadMgr::insertTask(std::shared_ptr<DownloadTask> task) {
    if (!task) return false;
    const auto listed = [this, id = task->id] {
        return std::any_of(tasks.begin(), tasks.end(), [id](const auto& t) { return t->id == id; });
    };
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (listed()) {
            LOG_DEBUG("task id {} existed", task->id);
            return false;
        }
    }
    task->title = task->name;
    if (task->icon.isEmpty()) task->icon = kDefaultIcon;
    // Unlisted until it is whole; the prerequisites' lookups take the lock themselves.
    expandDependencies(task);
    DownloadInfo info;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (listed()) {
            LOG_DEBUG("task id {} existed", task->id);
            return false;
        }
        tasks.push_back(task);
        info = makeInfo(*task);
    }
    LOG_INFO("insert new task. id:{}, name:{}", task->id, task->name);

    DownloadHistory::add(info);
    emit itemAdded(info);
    emit taskStatusChanged(info);
    emitItemsChanged();
    startThreadIfNeed();
    wakeWorker();
    return true;
}

void DownloadMgr::startTask(int64_t id) {
    if (!instance) return;
    instance->addressRestoredModules(id);
    instance->changeStatus(id, IDLE, QString());
    instance->startThreadIfNeed();
}

void DownloadMgr::pauseTask(int64_t id) {
    if (instance) instance->changeStatus(id, PAUSE, QString());
}

void DownloadMgr::removeTask(int64_t id) {
    if (instance) instance->changeStatus(id, REMOVED, QString());
}

std::shared_ptr<tagDownloadTaskItem> DownloadMgr::findTaskItem(int itemId) {
    if (!instance) return nullptr;
    std::lock_guard<std::mutex> lock(instance->mutex);
    for (const auto& task : instance->tasks)
        for (const auto& item : task->items)
            if (item && item->id == itemId) return item;
    return nullptr;
}

void DownloadMgr::changeStatus(int64_t id, int status, const QString& reason) {
    if (id == 0) return;
    if (status == REMOVED) DownloadHistory::forget(id);
    bool waiting = false;
    std::optional<DownloadInfo> changed;
    std::shared_ptr<DownloadTask> dropped;  // left the list: its files go
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int64_t key = id;
        const auto found =
            std::find_if(tasks.begin(), tasks.end(), [key](const auto& task) { return task->id == key; });
        if (found != tasks.end()) {
            const std::shared_ptr<DownloadTask> task = *found;
            if (status != task->status || task->status == REMOVED) {
                setTaskStatusLocked(task, status, reason);
                changed = makeInfo(*task);
            }
            waiting = status == IDLE;
            // A running task stays listed: the worker drops it once its run has ended.
            if (status == REMOVED && key != currentTaskId.load()) {
                dropped = task;
                tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                                           [key](const auto& listed) { return listed->id == key; }),
                            tasks.end());
            }
        }
    }
    if (changed) {
        if (status == DOWNLOADING) LOG_DEBUG("name {}, progress {}", changed->name, changed->progress());
        emit taskStatusChanged(*changed);
    }
    if (dropped) delCache(dropped);
    if (waiting) wakeWorker();
    emitItemsChanged();
}

void DownloadMgr::setTaskStatus(const std::shared_ptr<DownloadTask>& task, int status,
                                const QString& reason) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(mutex);
    setTaskStatusLocked(task, status, reason);
}

void DownloadMgr::setTaskStatusLocked(const std::shared_ptr<DownloadTask>& task, int status,
                                      const QString& reason) {
    if (!task) return;
    if (task->status == status && task->reason == reason) return;
    LOG_DEBUG("status changed. name {},status {}->{}, reason: {}->{}", task->name,
              taskStatusName(task->status), taskStatusName(status), task->reason, reason);
    task->status = status;
    task->reason = reason;
    if (task->id == currentTaskId.load()) runningStatus.store(status);
}

void DownloadMgr::emitTaskStatusChanged(const std::shared_ptr<DownloadTask>& task, int status,
                                        const QString& reason) {
    if (!task) return;
    DownloadInfo info;
    {
        std::lock_guard<std::mutex> lock(mutex);
        setTaskStatusLocked(task, status, reason);
        info = makeInfo(*task);
    }
    if (status == DOWNLOADING) LOG_DEBUG("name {}, progress {}", info.name, info.progress());
    emit taskStatusChanged(info);
}

void DownloadMgr::emitItemsChanged() {
    size_t active = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& task : tasks) {
            const int s = task->status;
            if (s != PAUSE && s != FAILED && s != FINISHED && s != REMOVED) ++active;
        }
    }
    emit itemsChanged(active);
}

namespace {

// The whole files an item's transfers put in place: its file, or each volume whose address is known.
QStringList targetsOf(const tagDownloadTaskItem& item) {
    QStringList targets;
    if (!item.multiVolume)
        targets.append(DownloadMgr::getFilePath(item, tagDownloadTaskItemUrl()));
    else
        for (const tagDownloadTaskItemUrl& url : item.urls)
            targets.append(DownloadMgr::getFilePath(item, url));
    targets.removeAll(QString());
    return targets;
}

// Whether the library has the item's game installed: its files are then the library's.
bool installedInLibrary(const tagDownloadTaskItem& item) {
    db::Game game;
    return DbUtil::getById(item.sourceId, game) && game.installed;
}

}  // namespace

void DownloadMgr::delCache(const std::shared_ptr<DownloadTask>& task) {
    if (!task) return;
    // The partial and whole files other listed tasks' items resolve to (the same game listed twice,
    // a shared emulator or component): they stay. A task removed with its game holds nothing.
    QSet<QString> claimed;
    // Copies of the task's items: the worker may be writing a shared one's fields meanwhile, and
    // the files are deleted without the lock.
    std::vector<std::optional<tagDownloadTaskItem>> items;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& other : tasks) {
            if (other == task || (other->status == REMOVED && other->id != currentTaskId.load())) continue;
            for (const auto& item : other->items) {
                if (!item) continue;
                if (!item->multiVolume)
                    claimed.insert(PartialRecord::partialPath(*item, tagDownloadTaskItemUrl()));
                else
                    for (const tagDownloadTaskItemUrl& url : item->urls)
                        claimed.insert(PartialRecord::partialPath(*item, url));
                for (const QString& target : targetsOf(*item)) claimed.insert(target);
            }
        }
        for (const auto& item : task->items)
            items.push_back(item ? std::optional<tagDownloadTaskItem>(*item) : std::nullopt);
    }
    for (const auto& item : items) {
        if (!item || item->saveDir.isEmpty()) continue;
        // Listed rather than rebuilt from the addresses: a restored item has none, and the volumes of
        // a split archive are named after theirs. Every partial file of the item carries its type and id.
        const QString suffix = QStringLiteral(".%1-%2.cache").arg(item->type).arg(item->id);
        const QString infoSuffix = suffix + QStringLiteral(".info");
        for (const QString& path : FileUtil::listFiles(item->saveDir)) {
            const QString name = FileUtil::fileName(path);
            QString partial;
            if (name.endsWith(suffix))
                partial = item->saveDir + QLatin1Char('/') + name;
            else if (name.endsWith(infoSuffix))
                partial = item->saveDir + QLatin1Char('/') + name.left(name.size() - 5);
            if (partial.isEmpty() || claimed.contains(partial)) continue;
            LOG_DEBUG("del cache {}", path);
            FileUtil::removeInside(item->saveDir, path);
        }
        // A game file in place that the task never completed (the removal came between its transfer
        // and its unpacking or its library row): left there, a later scan of the library would take
        // it for an installed game.
        if (item->type != ITEM_GAME || item->finished || installedInLibrary(*item)) continue;
        for (const QString& target : targetsOf(*item)) {
            if (claimed.contains(target) || !QFileInfo(target).isFile()) continue;
            LOG_INFO("removed task {}: deletes {}, fetched but not completed", task->id, target);
            FileUtil::removeInside(item->saveDir, target);
        }
    }
}

void DownloadMgr::startThreadIfNeed() {
    if (threadStarted.load()) return;
    if (threadStarted.exchange(true)) return;
    LOG_DEBUG("startThreadIfNeed");
    {
        std::lock_guard<std::mutex> lock(workerMutex);
        workerRunning = true;
    }
    startOnPool(threadPool(), [this] {
        workThread();
        std::lock_guard<std::mutex> lock(workerMutex);
        workerRunning = false;
        workerDone.notify_all();
    });
}

void DownloadMgr::wakeWorker() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        wakeRequested = true;
    }
    wakeCondition.notify_all();
}

void DownloadMgr::waitForWork() {
    std::unique_lock<std::mutex> lock(wakeMutex);
    const int interval = std::max(1, pollIntervalMs.load());
    idleWaitMs = interval;
    // Bounded: `stop` set by a plain store (not through setStopFlag) is still seen.
    wakeCondition.wait_for(lock, std::chrono::milliseconds(interval),
                           [this] { return wakeRequested || stop.load(); });
    idleWaitMs = 0;
}

std::shared_ptr<DownloadTask> DownloadMgr::takeWaitingTask() {
    // Cleared before the look: a task queued after it wakes the wait that follows a fruitless look.
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        wakeRequested = false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& listed : tasks) {
        if (listed->status != IDLE) continue;
        // Under the same hold as the pick, so a removal in between cannot erase a task the worker is
        // about to run.
        currentTaskId.store(listed->id);
        runningStatus.store(listed->status);
        listed->startTime = TimeUtil::nowSeconds();
        return listed;
    }
    return nullptr;
}

void DownloadMgr::workThread() {
    LOG_DEBUG("begin");
    currentTaskId.store(0);
    while (!stop.load()) {
        const std::shared_ptr<DownloadTask> task = takeWaitingTask();
        if (!task) {
            waitForWork();
            continue;
        }
        LOG_DEBUG("download task id {}, name {}", task->id, task->name);

        try {
            doDownloadTask(task);
        } catch (const std::exception& e) {
            // The worker serves every later task too: one broken run must not end it.
            LOG_ERROR("download task id {} aborted: {}", task->id, e.what());
            fail(task, QString::fromUtf8(e.what()));
            leaveRun(task);
        }

        bool removed = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            removed = task->status == REMOVED;
        }
        // Its files go while it is still listed as the running task, before anyone hears of its end.
        if (removed) delCache(task);
        std::optional<DownloadInfo> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (task->status == REMOVED) {
                const int64_t key = task->id;
                LOG_DEBUG("erase task->id:{}", key);
                dropped = makeInfo(*task);
                tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                                           [key](const auto& listed) { return listed->id == key; }),
                            tasks.end());
            }
            currentTaskId.store(0);
        }
        if (dropped) emit itemRemoved(*dropped);
        emitItemsChanged();
    }
    LOG_DEBUG("worker stopped");
}
