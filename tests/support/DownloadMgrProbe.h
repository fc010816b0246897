#pragma once
// The tests' window on the download manager's own state: list a task exactly as given (no
// insertion, no signal), read or empty the list, and look at a listed task's fields under the
// manager's lock. The program reaches the list only through the manager's calls. Test thread only.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"

struct DownloadMgrProbe {
    static void list(DownloadMgr& mgr, std::shared_ptr<DownloadTask> task) {
        std::lock_guard<decltype(mgr.mutex)> lock(mgr.mutex);
        mgr.tasks.push_back(std::move(task));
    }
    static std::vector<std::shared_ptr<DownloadTask>> tasks(DownloadMgr& mgr) {
        std::lock_guard<decltype(mgr.mutex)> lock(mgr.mutex);
        return mgr.tasks;
    }
    static void clear(DownloadMgr& mgr) {
        std::lock_guard<decltype(mgr.mutex)> lock(mgr.mutex);
        mgr.tasks.clear();
    }
    // Whether the manager's lock is held at this moment, asked from another thread (on the caller's
    // own thread a recursive lock would say it is free).
    static bool heldNow(DownloadMgr& mgr) {
        return std::async(std::launch::async,
                          [&mgr] {
                              if (!mgr.mutex.try_lock()) return true;
                              mgr.mutex.unlock();
                              return false;
                          })
            .get();
    }
    // Runs f under the manager's lock (to read or change a listed task's fields).
    static void locked(DownloadMgr& mgr, const std::function<void()>& f) {
        std::lock_guard<decltype(mgr.mutex)> lock(mgr.mutex);
        f();
    }
};
