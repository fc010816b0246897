#pragma once
// A snapshot of one download task as the download manager's signals carry it across threads.
// A plain value: any thread may copy it.

#include <QMetaType>
#include <QString>
#include <cstdint>

struct DownloadInfo {
    int64_t id = 0;      // the task's id in the download history
    int32_t status = 0;  // TaskStatus code
    QString name;
};

Q_DECLARE_METATYPE(DownloadInfo)
