#pragma once
// The download manager's task model: a task holds items (files or archives), an item holds its
// mirror or volume addresses. Listed tasks and their items are read and written only under
// DownloadMgr::mutex; an item may be shared by several tasks (an emulator two games need).
// Threads: a listed task's fields on any thread under DownloadMgr::mutex; a task not yet listed
// belongs to the thread that builds it (the GUI thread).

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TaskStatus : int32_t {
    IDLE = 0,         // waiting for the worker
    READY = 1,        // taken by the worker, addresses and sizes being resolved
    READY_OK = 2,     // addresses and sizes resolved
    DOWNLOADING = 3,  // transferring (also between items)
    PAUSE = 4,
    UNZIPING = 5,
    FAILED = 6,  // reason holds the text
    FINISHED = 7,
    INSTALLING = 8,  // a runtime component's installer runs
    REMOVED = 9,     // leaves the list
};

// The status's name for log lines; empty outside 0-9.
const char* taskStatusName(int32_t status);

enum TaskItemType : int32_t {
    ITEM_GAME = 1,
    ITEM_EMULATOR = 2,
    ITEM_UPDATE = 3,
    ITEM_MODULE = 4,
};

struct tagDownloadTaskItemUrl {
    QString url;
    int64_t totalSize = 0;       // measured at the start of each run
    int64_t downloadedSize = 0;  // received by the current transfer
    int64_t cacheSize = 0;       // what the partial file held when the run began
};

struct tagDownloadTaskItem {
    // The game id; the emulator's platform code + 1000; the component id + 10000; 1 for the update.
    int32_t id = 0;
    bool multiVolume = false;  // one address per volume instead of mirrors of one file
    std::vector<tagDownloadTaskItemUrl> urls;
    QString saveDir;
    bool finished = false;  // a later run of any task holding the item skips it
    QString fileName;       // multi-volume items name each volume after its address
    bool unzip = false;     // unpack into saveDir, then delete the downloaded files
    std::string md5;        // expected lower-case hex digest of saveDir/fileName, or empty
    int32_t type = 0;       // TaskItemType
    int32_t sourceId = 0;   // game id, db::Emulator id, component id; 0 for the update
    // A task restored from the history: the item's size as the history kept it and the bytes of it
    // on disk then, shown until a run measures the item's addresses (a finished item keeps them).
    int64_t storedSize = 0;
    int64_t storedDone = 0;
    // Rebuilt from the history: a game item then has no addresses, and its run asks the service
    // for them when nothing gave them before.
    bool restored = false;
};

struct DownloadTask {
    int64_t id = 0;
    QString name;
    QString title;  // what the task shows while it runs: the current item's name
    int32_t status = IDLE;
    QString icon;
    std::vector<std::shared_ptr<tagDownloadTaskItem>> items;  // requested item first
    QString reason;
    int64_t lastProgressTime = 0;  // Unix seconds
    int64_t startTime = 0;         // Unix seconds
    QString filePath;              // the file being transferred, the last one after the run
};
