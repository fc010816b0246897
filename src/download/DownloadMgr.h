#pragma once
// The download manager: the task list, its one worker on THREAD_POOL, the signals the pages
// follow, and the download history that it keeps in step with the list (DownloadHistory: a row is
// stored when a task is added and on each of its status changes but progress, and deleted when the
// user removes the task). Made once on the GUI thread by ZqUtil::initEnv and never deleted. Every
// operation but the worker loop, the run and the lookups marked "any thread" is called on the GUI
// thread. The list and the fields of its tasks and items are the manager's own: they are touched
// only under its lock, which nothing outside the manager takes; the pages ask through the calls
// below and get copies. `stop` may be set and read from any thread. The lock is a plain mutex: no
// call takes it twice, and no signal is emitted while it is held (a receiver may call back in).

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Status.h"
#include "db/DownloadTask.h"
#include "download/DownloadInfo.h"
#include "download/DownloadTask.h"
#include "platform/StreamingWrite.h"
#include "records/DownloadUrl.h"

class DownloadMgr : public QObject {
    Q_OBJECT
public:
    // The process-wide manager; null before ZqUtil::initEnv.
    static DownloadMgr* instance;

    // No parent and no thread: the worker starts with the first task.
    DownloadMgr();
    // Sets `stop` and waits for a started worker to leave, so no run outlives the manager; after
    // shutdownWaitMs it logs the worker as left behind and returns.
    ~DownloadMgr() override;

    // Lists a new task with its prerequisites, stores its history row, signals it and wakes the
    // worker; false for an id the list holds already.
    bool insertTask(std::shared_ptr<DownloadTask> task);
    // These act on `instance`. A start gives a restored component part its address from the
    // component list first; a removal also deletes the task's history row, listed or not.
    static void startTask(int64_t id);
    static void pauseTask(int64_t id);
    static void removeTask(int64_t id);
    static std::shared_ptr<tagDownloadTaskItem> findTaskItem(int itemId);

    // REMOVED: the user's removal (the history row goes, the task leaves the list once no run holds it).
    void changeStatus(int64_t id, int status, const QString& reason);
    void setTaskStatus(const std::shared_ptr<DownloadTask>& task, int status, const QString& reason);
    // Sets the status and emits the new snapshot, after the lock is let go.
    void emitTaskStatusChanged(const std::shared_ptr<DownloadTask>& task, int status, const QString& reason);
    void emitItemsChanged();
    // Deletes the partial files of the task's items (every volume's, also of an item whose addresses
    // are not known), and the whole files of the game items the task fetched but did not finish (a
    // file in place whose unpacking or completion the removal stopped), unless the library has the
    // game installed; a file that an item of another listed task resolves to stays, and nothing
    // else in a shared folder is touched. Takes the lock to read the list, and deletes after letting
    // it go: call it without the lock.
    void delCache(const std::shared_ptr<DownloadTask>& task);
    void startThreadIfNeed();
    void workThread();
    // The snapshot the signals carry, taken under `mutex`.
    DownloadInfo snapshot(const std::shared_ptr<DownloadTask>& task);

    // Task ids, GUI thread. A new task takes one more than the last id given out or stored (1,
    // logged, without a manager); the main window seeds the count with the largest stored id before
    // anything can make a task, so a new task never takes the id of a stored one.
    static int64_t newTaskId();
    void seedTaskIds(int64_t lastStoredId);
    int64_t lastTaskId() const { return nextTaskId; }

    // What the pages ask of the list (any thread; none of them without a manager). The snapshot of
    // the first listed task that is still live (neither finished, failed nor removed) whose requested
    // item, its first, is of this type and source...
    static std::optional<DownloadInfo> liveTask(int32_t itemType, int32_t sourceId);
    // ... or has this item id, of any type (an emulator's item id stands for its platform).
    static std::optional<DownloadInfo> liveTaskOfItem(int32_t itemId);
    // Whether a listed task that is not finished holds an item of the game (a failed one may be
    // retried: its files are still the download's), or a removed one whose run has not ended yet
    // (what it fetched is deleted only then).
    static bool holdsGame(int64_t gameId);
    // Snapshots of every listed task, in list order.
    std::vector<DownloadInfo> snapshots();
    // Appends tasks rebuilt from the stored history, in their order and with the status they bring,
    // skipping ids the list holds already; no prerequisites are added, nothing is emitted and no
    // worker starts. Returns how many were appended. GUI thread.
    std::size_t restoreTasks(const std::vector<std::shared_ptr<DownloadTask>>& restored);
    // The history at start-up, once per manager (later calls do nothing): every stored row that the
    // list does not hold yet is listed as the task that was left (toDownloadTask: its parts, sizes
    // and bytes on disk); a task that was under way is paused, one whose game or emulator the
    // library lost reads REMOVED (so does a finished emulator's that is no longer installed), and
    // each row takes the bytes on disk. Returns how many tasks were listed. GUI thread.
    std::size_t restoreHistory();
    // The library lost a game (ITEM_GAME) or an emulator (ITEM_EMULATOR): every listed task whose
    // requested item it was, but the one the worker runs, reads REMOVED (signalled, and kept listed
    // until the user removes its row), and so do their history rows. GUI thread.
    void sourceRemoved(int32_t itemType, int32_t sourceId);
    // Deletes every history row; the listed tasks stay. GUI thread.
    static void clearHistory();
    // What a history row shows now: the listed task's state when the manager lists it (the row's
    // item, source and sizes where the task cannot tell them), else the row's; a task at rest
    // (paused, failed or finished) whose game or emulator the library lost, or whose finished
    // emulator is no longer installed, reads REMOVED. GUI thread.
    static DownloadInfo shownInfo(const db::DownloadTask& row);
    // Whether the item still needs its addresses before it can run: it is not finished and has no
    // address (a game restored from the history). Any thread.
    static bool needsUrls(const std::shared_ptr<tagDownloadTaskItem>& item);
    // A listed item's fields, read or set under the manager's lock (the worker may read the item at
    // the same time); plain access without a manager. Any thread.
    static bool hasUrls(const std::shared_ptr<tagDownloadTaskItem>& item);
    static void setItemFinished(const std::shared_ptr<tagDownloadTaskItem>& item, bool finished);

    // Fills a game item's addresses from the store's reply; false when none remains.
    static bool setItemUrls(const std::shared_ptr<tagDownloadTaskItem>& item,
                            const apifox::DownloadUrl& urls);
    // Appends the emulator and component items a new task still needs. The task is not listed yet
    // (it is the caller's alone); the listed items it may share are looked up through findTaskItem,
    // which takes the lock: call it without the lock.
    void expandDependencies(const std::shared_ptr<DownloadTask>& task);

    // The run of one task (DownloadMgrRun.cpp); worker thread only.
    //
    // Measures, transfers, checks, unpacks and completes every unfinished item; true when the task
    // ends FINISHED. A pause, removal, restart or `stop` that arrives meanwhile ends the run at the
    // next step with the status the user set (or FAILED "shutdown"/"Shutdown").
    bool doDownloadTask(const std::shared_ptr<DownloadTask>& task);
    // One transfer of the item's address urlIndex into target (through target + ".cache"); true when
    // the complete file is at target (and matches the item's digest, when it has one).
    bool download(const std::shared_ptr<DownloadTask>& task, const std::shared_ptr<tagDownloadTaskItem>& item,
                  std::size_t urlIndex, const QString& target);
    // saveDir + "/" + the item's fileName, or for a volume of a multi-volume item the address's last
    // segment. Empty when saveDir is empty or the name is not one safe path component.
    static QString getFilePath(const tagDownloadTaskItem& item, const tagDownloadTaskItemUrl& url);
    // Where the item's requests may go at each hop (probe, measure, transfer): the update package
    // only to the service's own hosts; any other item anywhere (an empty check).
    static std::function<bool(const std::string& address)> hopCheckOf(const tagDownloadTaskItem& item);

    // Set by main once the event loop has ended; the worker and a running transfer give up at their
    // next check, so the pool wait at shutdown is not spent on downloads.
    void setStopFlag(bool value);
    bool stopFlag() const { return stop.load(); }

    std::atomic<bool> threadStarted{false};
    std::atomic<int64_t> currentTaskId{0};
    std::atomic<bool> stop{false};
    // The status of the task `currentTaskId` names, kept beside the task's own field (under `mutex`)
    // so that the transfer looks at it for every received block without taking the lock.
    std::atomic<int32_t> runningStatus{IDLE};

    // The longest the idle worker waits before it looks at `stop` again (a task queued or started
    // wakes it at once), and the least time between two progress reports of one transfer (its last
    // report is never held back). Tests change them.
    std::atomic<int> pollIntervalMs{100};
    // The length of the idle wait the worker is in now; 0 while it is not waiting. Tests read it.
    std::atomic<int> idleWaitMs{0};
    std::atomic<int> progressIntervalMs{1000};
    // The longest the destructor waits for the worker.
    std::atomic<int> shutdownWaitMs{20000};
    // How a transfer writes its file (platform::StreamingWrite): judged in steps of this much
    // (0: plain writes), handed to the disk step by step once a step costs more CPU than this
    // per MiB (0: from the first step). Tests make the step small and hand over at once.
    std::atomic<int64_t> writeStepBytes{platform::StreamingWrite::kStep};
    std::atomic<int64_t> writeCostlyNsPerMiB{platform::StreamingWrite::kCostlyNsPerMiB};

signals:
    void taskStatusChanged(DownloadInfo info);
    void itemAdded(DownloadInfo info);
    void itemRemoved(DownloadInfo info);
    void dbGameFinished(uint64_t dbGameId);
    void itemsChanged(size_t num);

private:
    // The tests' window on the list (tests/support/DownloadMgrProbe.h).
    friend struct DownloadMgrProbe;

    // The manager's lock when there is a manager (a listed item may be read by the worker at the
    // same time), else no lock: early in start-up or in a test without one there is nothing to guard.
    static std::unique_lock<std::mutex> lockInstance();
    // The status change and the snapshot, for a caller that holds the lock.
    void setTaskStatusLocked(const std::shared_ptr<DownloadTask>& task, int status, const QString& reason);
    static DownloadInfo snapshotLocked(const DownloadTask& task);
    // The first listed live task whose requested item matches; the caller holds the lock.
    std::shared_ptr<DownloadTask> findLiveTask(
        const std::function<bool(const tagDownloadTaskItem&)>& requested);
    // The first listed IDLE task, marked as the one the worker runs; null when none waits.
    std::shared_ptr<DownloadTask> takeWaitingTask();
    // Tells the idle worker to look for a task now.
    void wakeWorker();
    // The idle worker's wait: until woken, `stop` is set, or pollIntervalMs have passed.
    void waitForWork();

    // Status changes the run makes itself: applied only while the task is still in one of the
    // statuses the run expects, so a pause, removal or restart the user made in between is kept.
    // Emits the new snapshot when `signal`; false when the task had left the expected statuses.
    bool advance(const std::shared_ptr<DownloadTask>& task, std::initializer_list<int> from, int to,
                 const QString& reason, bool signal);
    // FAILED with the reason, without a signal, while the run still owns the status; with
    // `keepReason` a reason already set stays. False when the user changed the status first.
    bool fail(const std::shared_ptr<DownloadTask>& task, const QString& reason, bool keepReason = false);
    int statusOf(const std::shared_ptr<DownloadTask>& task);
    // The run's way out: signals the status and reason the task has now; false.
    bool leaveRun(const std::shared_ptr<DownloadTask>& task);
    // Unpacks an item whose files are all fetched, completes it by its type and marks it finished;
    // false when the run ends (signalled).
    bool completeItem(const std::shared_ptr<DownloadTask>& task,
                      const std::shared_ptr<tagDownloadTaskItem>& item, const QStringList& fetched);
    // Picks a single file's mirror and measures every address of the item and its partial file;
    // false when the run ends.
    bool measureItem(const std::shared_ptr<DownloadTask>& task,
                     const std::shared_ptr<tagDownloadTaskItem>& item);
    // Steps of the run. False when the run ends; those of completeItem and fetchItem leave the
    // signal to their caller (leaveRun), those of measureItem signal themselves.
    // Keeps the first of the item's mirrors that answers, the one a partial file was begun from
    // asked first.
    bool pickMirror(const std::shared_ptr<DownloadTask>& task,
                    const std::shared_ptr<tagDownloadTaskItem>& item, tagDownloadTaskItem& copy);
    // Measures the address copy.urls[i] and the partial file it would resume.
    bool measureUrl(const std::shared_ptr<DownloadTask>& task,
                    const std::shared_ptr<tagDownloadTaskItem>& item, const tagDownloadTaskItem& copy,
                    std::size_t i, const QString& taskName);
    // Transfers every file of the item, appending each to fetched.
    bool fetchItem(const std::shared_ptr<DownloadTask>& task,
                   const std::shared_ptr<tagDownloadTaskItem>& item, const tagDownloadTaskItem& copy,
                   QStringList& fetched);
    // Unpacks the fetched archive into the item's folder.
    bool unpackItem(const std::shared_ptr<DownloadTask>& task, const tagDownloadTaskItem& copy,
                    const QStringList& fetched, int64_t taskId);
    // Marks the game's or emulator's library row installed.
    bool recordItem(const std::shared_ptr<DownloadTask>& task, const tagDownloadTaskItem& copy,
                    int64_t taskId);
    // Runs the component's installer.
    bool installItem(const std::shared_ptr<DownloadTask>& task, const tagDownloadTaskItem& copy,
                     int64_t taskId);
    // The completions on the GUI thread: the library row becomes installed. Failed when the row
    // could not be written; a game's missing row is NotFound, an emulator's no failure.
    Status finishGame(int32_t gameId);
    Status finishEmulator(int32_t emulatorId);
    // Runs f on the GUI thread and waits for its result; false, maybe without running it, once
    // `stop` is set.
    bool runOnGuiAndWait(std::function<bool()> f);
    // Gives the task's component parts restored without an address theirs from the component list,
    // where it has them now.
    void addressRestoredModules(int64_t id);
    // Asks the service for the addresses of a game item restored from the history, which has none,
    // and gives them to the item; false with the task failed when none comes. Worker thread.
    bool fetchGameUrls(const std::shared_ptr<DownloadTask>& task,
                       const std::shared_ptr<tagDownloadTaskItem>& item);
    // The HTTP transfer of one address into its partial file (DownloadTransfer.h).
    friend class DownloadTransfer;

    std::vector<std::shared_ptr<DownloadTask>> tasks;
    int64_t nextTaskId = 0;        // last task id given out or stored; GUI thread only
    bool historyRestored = false;  // GUI thread only
    std::mutex mutex;

    std::mutex workerMutex;  // guards workerRunning, for the destructor's wait
    std::condition_variable workerDone;
    bool workerRunning = false;

    std::mutex wakeMutex;  // guards wakeRequested; taken after `mutex`, never before it
    std::condition_variable wakeCondition;
    bool wakeRequested = false;
};

// The snapshot the signals carry; takes the mutex of `DownloadMgr::instance` (none without one).
DownloadInfo toDownloadInfo(const std::shared_ptr<DownloadTask>& task);
