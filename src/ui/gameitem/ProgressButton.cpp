#include "ui/gameitem/ProgressButton.h"

#include <optional>

#include "base/AppConfig.h"
#include "base/Log.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"

namespace {

float percentOf(const DownloadInfo& info) {
    if (info.totalSize <= 0) return 0;
    const uint64_t done = uint64_t(info.downloadedSize) + uint64_t(info.cacheSize);
    return float(done * 100 / uint64_t(info.totalSize));
}

bool isLive(int32_t status) {
    return status != FAILED && status != FINISHED && status != REMOVED;
}

}  // namespace

ProgressButton::ProgressButton(QWidget* parent)
    : QProgressButton(parent), startText(tr("启动")), fetchText(tr("获取")) {
    setAttribute(Qt::WA_StyledBackground);
    // Before any owner connects to clicked, so this button's own slot always runs first.
    if (DownloadMgr::instance)
        connect(DownloadMgr::instance, &DownloadMgr::taskStatusChanged, this,
                &ProgressButton::onTaskStatusChanged);
    connect(this, &QPushButton::clicked, this, &ProgressButton::onClicked);
}

void ProgressButton::start(const std::shared_ptr<DownloadTask>& task) {
    if (!task) return;
    if (task->items.empty() || !task->items.front()) {
        LOG_WARN("task {} items is empty. id {}", task->name, task->id);
        return;
    }
    if (taskId != 0) {
        LOG_WARN("the task id neq 0 at start");
        return;
    }
    taskId = task->id;
    sourceId = task->items.front()->sourceId;
    itemType = task->items.front()->type;
    task->status = IDLE;
    // The manager's signal for the inserted task sets the text.
    if (DownloadMgr::instance) DownloadMgr::instance->insertTask(task);
}

void ProgressButton::bindItem(int32_t source, int32_t type) {
    if (source != sourceId || type != itemType) {
        taskId = 0;
        setProgress(0);
    }
    sourceId = source;
    itemType = type;
    adoptLiveTask();
}

bool ProgressButton::adoptLiveTask() {
    if (taskId != 0 || itemType == 0) return false;
    const std::optional<DownloadInfo> found = DownloadMgr::liveTask(itemType, sourceId);
    if (!found) return false;
    apply(*found, true);
    return true;
}

void ProgressButton::onTaskStatusChanged(DownloadInfo info) {
    if (info.sourceId != sourceId || info.itemType != itemType) return;
    apply(info, false);
}

void ProgressButton::apply(const DownloadInfo& info, bool adopting) {
    taskId = int64_t(info.id);
    if (adopting && isLive(info.status)) setProgress(percentOf(info));
    switch (info.status) {
        case IDLE:
            setProgress(0);
            setText(tr("就绪"));
            break;
        case READY:
        case READY_OK:
            if (adopting) setText(tr("就绪"));
            break;
        case DOWNLOADING:
            setProgress(percentOf(info));
            setText(tr("暂停"));
            break;
        case PAUSE:
            setText(tr("恢复"));
            break;
        case UNZIPING:
            setText(tr("解压中"));
            break;
        case INSTALLING:
            setText(tr("安装中"));
            break;
        case FAILED:
        case REMOVED:
            setProgress(0);
            setText(fetchText);
            taskId = 0;
            break;
        case FINISHED:
            setProgress(0);
            setText(startText);
            taskId = 0;
            break;
        default:
            break;
    }
}

void ProgressButton::onClicked() {
    if (taskId == 0) return;  // the owner's slot, which runs next, decides
    LOG_DEBUG("on clicked. taskId {}, text {}", taskId, text());
    const QString current = text();
    const int id = int(taskId);
    if (current == tr("暂停")) {
        DownloadMgr::pauseTask(id);
    } else if (current == tr("恢复")) {
        DownloadMgr::startTask(id);
    } else if (current == tr("就绪")) {
        DownloadMgr::removeTask(id);
        taskId = 0;
    }
}
