#pragma once
// A program this process started: its pid, whether it still runs and how it ended. Any thread may
// call it; every look at the child and the signal that ends it go through one mutex, so the pid
// can't be reaped (and reused by another program) between a check and the signal.

#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

class GameProcess {
public:
    // Only ProgramRunner makes these, for a child it has just started.
    explicit GameProcess(qint64 pid);
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    qint64 pid() const { return m_pid; }
    bool isRunning();
    // Waits for the end of the program: timeoutMs < 0 waits without limit. True once it has ended
    // (also when it ended before the call); false when the time ran out.
    bool wait(int timeoutMs);
    // The program's exit status once it has ended; a program ended by a signal gives 128 + the
    // signal's number. 0 while it runs.
    uint32_t exitCode();
    // Ends the program at once (SIGKILL). False when it had ended already.
    bool terminate();

private:
    // With the mutex held: collects the child's status when it has ended.
    bool reapLocked();

    const qint64 m_pid;
    int m_pidfd = -1;  // readable once the child ends; -1 where the kernel has no process descriptors
    std::mutex m_mutex;
    bool m_ended = false;
    uint32_t m_exitCode = 0;
};

}  // namespace platform
