#pragma once
// What `GAME_PROCESS` holds: the process a game launch is waiting on, and whether a launch is under
// way at all. Any thread may call it (launch threads, main at shutdown); one mutex guards both.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/GameProcess.h"

class GameProcessSlot {
public:
    // Takes the launch slot; false when another launch holds it. A launch owns it from the moment
    // it is accepted until it returns, so two requests can't both pass the check.
    bool tryBeginLaunch();
    void endLaunch();
    bool launchActive() const;

    // The process being waited on, null when there is none.
    std::shared_ptr<platform::GameProcess> get() const;
    void set(std::shared_ptr<platform::GameProcess> process);
    void clear();
    // Ends a process still held (shutdown) and clears the slot; true when one was ended.
    bool terminate();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<platform::GameProcess> m_process;
    std::atomic<bool> m_launching{false};
};
