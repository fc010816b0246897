#pragma once
// The download manager. Made once on the GUI thread by ZqUtil::initEnv and never deleted; the stop
// flag may be set and read from any thread. Owns the download tasks (none yet) and their worker.

#include <QObject>
#include <atomic>

class DownloadMgr : public QObject {
    Q_OBJECT
public:
    // The process-wide manager; null before ZqUtil::initEnv.
    static DownloadMgr* instance;

    // No parent and no thread: the worker starts with the first task.
    DownloadMgr();

    // Set by main once the event loop has ended; the worker and a running transfer give up at their
    // next check, so the pool wait at shutdown is not spent on downloads.
    void setStopFlag(bool stop) { m_stopFlag.store(stop); }
    bool stopFlag() const { return m_stopFlag.load(); }

private:
    std::atomic<bool> m_stopFlag{false};
    std::atomic<bool> m_threadStarted{false};
};
