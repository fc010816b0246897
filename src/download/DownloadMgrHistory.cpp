// The manager's side of the download history: the restore at start-up, a game's or emulator's
// removal from the library, and what a stored row shows now. The rows themselves are read and
// written by DownloadHistory.

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "base/Log.h"
#include "db/DbUtil.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "download/DownloadHistory.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTaskBuilder.h"

namespace {

// Whether the library lost what a task at rest was for: its game, its emulator, or (for a finished
// emulator task) the emulator's installation.
bool sourceGone(int32_t itemType, int32_t sourceId, int32_t status) {
    if (itemType == ITEM_GAME) {
        db::Game game;
        return !DbUtil::getById(sourceId, game);
    }
    if (itemType == ITEM_EMULATOR) {
        db::Emulator emulator;
        if (!DbUtil::getById(sourceId, emulator)) return true;
        return status == FINISHED && !emulator.installed;
    }
    return false;
}

bool atRest(int32_t status) {
    return status == PAUSE || status == FAILED || status == FINISHED;
}

}  // namespace

std::size_t DownloadMgr::restoreHistory() {
    if (historyRestored) return 0;
    historyRestored = true;
    std::vector<db::DownloadTask> stored;
    if (!DbUtil::getAll(stored)) return 0;

    // Tasks listed earlier in this run are live: they are neither reset nor listed a second time.
    std::set<int64_t> held;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& task : tasks) held.insert(task->id);
    }
    std::size_t restored = 0;
    DbUtil::Transaction transaction;
    for (db::DownloadTask& row : stored) {
        if (held.count(row.id)) continue;
        bool changed = false;
        if (row.status != REMOVED) {
            // Nothing runs after a restart: what was under way waits for the user.
            if (row.status != FAILED && row.status != FINISHED) {
                row.status = PAUSE;
                changed = true;
            }
            if (sourceGone(row.item_type, row.tid, row.status)) {
                row.status = REMOVED;
                changed = true;
            }
        }
        const std::shared_ptr<DownloadTask> task = toDownloadTask(row);
        if (row.status != REMOVED && !task->items.empty()) {
            // The bytes on disk, not those of the last status the row was written at.
            const DownloadInfo info = snapshot(task);
            const int64_t done = info.downloadedSize + info.cacheSize;
            if (info.totalSize > 0 && done != row.downloaded_size) {
                row.downloaded_size = done;
                changed = true;
            }
        }
        if (changed) DbUtil::replace(row);
        // One by one, so that a later task shares the emulator or component item of an earlier one.
        restored += restoreTasks({task});
    }
    transaction.commit();
    LOG_INFO("download history restored: {} of {} rows", restored, stored.size());
    return restored;
}

void DownloadMgr::sourceRemoved(int32_t itemType, int32_t sourceId) {
    std::vector<DownloadInfo> changed;
    const int64_t running = currentTaskId.load();
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& task : tasks) {
            if (task->id == running || task->status == REMOVED) continue;
            if (task->items.empty() || !task->items.front()) continue;
            const tagDownloadTaskItem& requested = *task->items.front();
            if (requested.type != itemType || requested.sourceId != sourceId) continue;
            setTaskStatusLocked(task, REMOVED, QString());
            changed.push_back(snapshotLocked(*task));
        }
    }
    DownloadHistory::markSourceRemoved(itemType, sourceId, running);
    LOG_INFO("source {}:{} left the library: {} listed tasks removed", itemType, sourceId, changed.size());
    for (const DownloadInfo& info : changed) emit taskStatusChanged(info);
    if (!changed.empty()) emitItemsChanged();
}

void DownloadMgr::clearHistory() {
    DownloadHistory::clear();
}

DownloadInfo DownloadMgr::shownInfo(const db::DownloadTask& row) {
    DownloadInfo info = DownloadHistory::toInfo(row);
    if (DownloadMgr* mgr = instance) {
        std::optional<DownloadInfo> live;
        {
            std::lock_guard<std::mutex> lock(mgr->mutex);
            const auto found = std::find_if(mgr->tasks.begin(), mgr->tasks.end(),
                                            [&row](const auto& task) { return task->id == row.id; });
            if (found != mgr->tasks.end()) live = snapshotLocked(**found);
        }
        if (live) {
            // A task without items (its requested item could not be rebuilt) tells neither.
            if (live->itemType == 0) {
                live->itemType = info.itemType;
                live->sourceId = info.sourceId;
                live->parts = info.parts;
            }
            if (live->totalSize <= 0) {
                live->totalSize = info.totalSize;
                live->downloadedSize = 0;
                live->cacheSize = info.cacheSize;
            }
            info = *live;
        }
    }
    if (atRest(info.status) && sourceGone(info.itemType, info.sourceId, info.status)) {
        info.status = REMOVED;
        info.reason.clear();
    }
    return info;
}

bool DownloadMgr::needsUrls(const std::shared_ptr<tagDownloadTaskItem>& item) {
    if (!item) return false;
    const auto lock = lockInstance();
    if (item->finished) return false;
    return std::none_of(item->urls.begin(), item->urls.end(),
                        [](const tagDownloadTaskItemUrl& url) { return !url.url.isEmpty(); });
}
