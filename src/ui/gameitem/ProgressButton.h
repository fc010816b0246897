#pragma once
// The get/start button of tiles, dialogs and rows: bound to one download item by (sourceId,
// itemType), it follows every task whose first item is that item, whoever started it, and shows the
// task's state in its text and its progress in its fill. GUI thread only. Owns nothing; the tasks
// belong to the download manager.

#include <QString>
#include <cstdint>
#include <memory>

#include "download/DownloadInfo.h"
#include "widgets/QProgressButton.h"

struct DownloadTask;

class ProgressButton : public QProgressButton {
    Q_OBJECT
public:
    explicit ProgressButton(QWidget* parent = nullptr);

    // Binds the button to a new task and queues it with the download manager. Refused (logged) for
    // an empty task, a task without items, or while the button already follows a task.
    void start(const std::shared_ptr<DownloadTask>& task);

    // Gives the button its item. A different item drops the task followed so far; then a live task
    // of the item (neither finished, failed nor removed), when the manager holds one, is adopted at
    // once, so a button made while its item downloads shows that download instead of its fetch text.
    void bindItem(int32_t source, int32_t type);
    // Adopts the first live task of the bound item when the button follows none; false when there is
    // none.
    bool adoptLiveTask();

    int32_t sourceId = 0;
    int32_t itemType = 0;  // TaskItemType; 0 = no item
    int64_t taskId = 0;    // the task followed; 0 = none
    QString startText;
    QString fetchText;

public slots:
    void onTaskStatusChanged(DownloadInfo info);
    void onClicked();

private:
    // The status table; `adopting` shows a task taken over mid-way as a follower that had seen it
    // from the start would (its progress, and "就绪" while the worker resolves it).
    void apply(const DownloadInfo& info, bool adopting);
};
