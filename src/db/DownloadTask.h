#pragma once
// One row of the download history ("DownloadTask" table); not the download manager's live task.
// A plain value.
// Threads: any thread; a value belongs to whoever holds it.

#include <QString>
#include <cstdint>

namespace db {

struct DownloadTask {
    int64_t id = 0;  // the download manager's task id
    QString name;
    int64_t downloaded_size = 0;
    int64_t total_size = 0;
    int32_t status = 0;  // TaskStatus code
    QString ico;
    int32_t item_type = 0;  // 1 game, 2 emulator, 4 runtime component
    int32_t tid = 0;        // the game or emulator the task fetches
    QString reason;         // why the task failed, as the row showed it; empty otherwise
    // The task's parts in order, the requested one first: "type:source:size:finished" each, joined
    // by ';' (DownloadHistory reads and writes it); empty in rows written before it was kept.
    QString parts;
};

}  // namespace db
