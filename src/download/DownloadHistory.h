#pragma once
// The download history: table "DownloadTask", one row per task the downloads page lists. Only the
// download layer writes it (the manager's insertions, status changes, removals and restore, and a
// game's or emulator's removal from the library through DownloadMgr::sourceRemoved); the pages only
// read it. What a row keeps: the task's name, picture, status, failure reason, sizes, and its parts
// (the items: requested one first, each with its size and whether it was finished), so that a task
// restored after a restart is the task that was left. Any thread (the database keeps a connection
// per thread); the manager calls the writers on the GUI thread.

#include <QString>
#include <cstdint>
#include <vector>

#include "db/DownloadTask.h"
#include "download/DownloadInfo.h"
#include "download/DownloadTask.h"

class DownloadHistory {
public:
    // The stored form of a snapshot: the received and cached bytes together; start time and file
    // path are not kept.
    static db::DownloadTask toRow(const DownloadInfo& info);
    // A snapshot of a stored row: its bytes come back as cached bytes, its name as the title too.
    static DownloadInfo toInfo(const db::DownloadTask& row);

    // "type:source:size:finished" per part, joined by ';'. Decoding skips an entry of any other
    // shape.
    static QString encodeParts(const std::vector<DownloadPart>& parts);
    static std::vector<DownloadPart> decodeParts(const QString& text);
    // The row's parts; for a row that keeps none (written by an older version), its requested item
    // alone, with the row's size.
    static std::vector<DownloadPart> partsOf(const db::DownloadTask& row);

    // A new task's row (the update package has none).
    static void add(const DownloadInfo& info);
    // A status change of a task that has a row: what the snapshot cannot tell stays as stored (a
    // restored task's parts and sizes before a run measured them). Progress reports (DOWNLOADING)
    // and removals (REMOVED) are not written here; a task whose row is gone is not written back.
    static void update(const DownloadInfo& info);
    // The user removed the task: its row goes.
    static void forget(int64_t taskId);
    // Every row goes; the manager's tasks stay listed.
    static void clear();
    // The library lost the game or emulator: every row whose requested item it was reads REMOVED,
    // but the row of `runningTaskId` (the run's end decides on that one).
    static void markSourceRemoved(int32_t itemType, int32_t sourceId, int64_t runningTaskId);

    // The bytes of the item's partial files on disk that a resume can go on from (a file with the
    // server's validator in its record), at most the item's stored size when that is known.
    static int64_t bytesOnDisk(const tagDownloadTaskItem& item);
};
