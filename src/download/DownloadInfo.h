#pragma once
// A snapshot of one download task as the download manager's signals carry it across threads.
// A plain value: any thread may copy it.

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <vector>

// One part of a task (one of its items), as the download history keeps it.
struct DownloadPart {
    int32_t type = 0;  // TaskItemType
    int32_t sourceId = 0;
    int64_t totalSize = 0;  // over the part's addresses; 0 while unknown
    bool finished = false;
};

struct DownloadInfo {
    uint64_t id = 0;
    QString icon;
    QString title;  // the task's title, or its name when the title is empty
    QString name;
    int64_t totalSize = 0;       // over every address of every item
    int64_t downloadedSize = 0;  // received by the current transfers
    int32_t status = 0;          // TaskStatus
    QString reason;
    int64_t startTime = 0;  // Unix seconds at which the worker took the task
    int64_t cacheSize = 0;  // what the partial files held when the run began
    QString filePath;
    int32_t itemType = 0;             // type of the first item, 0 without items
    int32_t sourceId = 0;             // sourceId of the first item, 0 without items
    std::vector<DownloadPart> parts;  // every item, in the task's order

    // (downloaded + cached) * 100 / total in whole percent; 0 while the total is unknown.
    int progress() const {
        return totalSize > 0 ? static_cast<int>((downloadedSize + cacheSize) * 100 / totalSize) : 0;
    }
};

Q_DECLARE_METATYPE(DownloadInfo)
