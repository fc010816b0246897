#pragma once
// A program this process started, with everything it started in turn: the runner makes each
// program the leader of a process group of its own. A Windows program runs under the Windows
// launcher, which lives until every Windows process the program started has ended (those Wine puts
// in sessions of their own included: a script's `start`, a new console, a detached process) and
// whose end ends them all; what stays in the group (wineboot, a native program's children) is
// waited for and ended with it. Whether it still runs, how it ended and ending it all look at the
// whole. Any thread may call it; every look at the leader and every signal go through one mutex,
// and the ended leader is collected only once nothing of its group runs any more, so the group's id
// can't be taken by another program while it may still be signalled.

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class GameProcess {
public:
    // Only ProgramRunner makes these, for a child it has just started as the leader of a process
    // group. `resultFile`: where the Windows launcher writes the program's whole exit code (removed
    // with this object); empty when the program was started directly.
    explicit GameProcess(qint64 pid, QString resultFile = QString());
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    qint64 pid() const { return m_pid; }
    // True while the program, or anything of its process group, still runs.
    bool isRunning();
    // Waits until the program and everything of its group have ended: timeoutMs < 0 waits without
    // limit. True once that is so (also when it was so before the call); false when the time ran out.
    bool wait(int timeoutMs);
    // The program's exit code once it has ended: a Windows program's whole 32-bit code when it ran
    // through the launcher (else the low 8 bits Wine hands over); a program ended by a signal gives
    // 128 + the signal's number. 0 while it runs.
    uint32_t exitCode();
    // The signal that ended the program (a Windows program's own Linux process included, which
    // Wine would report as a clean exit); 0 when it exited by itself or still runs.
    int exitSignal();
    // The Windows error code when the launcher could not start the Windows program; 0 otherwise.
    uint32_t startError();
    // Ends the program and everything of it at once (SIGKILL): its group, and the processes the
    // Windows launcher holds, which wait() then waits for too. False when nothing of it ran.
    bool terminate();
    // Whether terminate() ended something.
    bool wasTerminated();

private:
    // With the mutex held: notes the leader's end (without collecting it) and its status.
    bool leaderEndedLocked();
    // With the mutex held: true once the leader has ended and no other member of its group runs;
    // the leader is collected then.
    bool allEndedLocked();
    // With the mutex held: true once every process terminate() ended outside the group is gone.
    bool membersEndedLocked();
    void readResultLocked();

    const qint64 m_pid;
    const QString m_resultFile;
    int m_pidfd = -1;  // readable once the leader ends; -1 where the kernel has no process descriptors
    std::vector<int> m_members;  // descriptors of the processes terminate() ended outside the group
    std::mutex m_mutex;
    bool m_leaderEnded = false;
    bool m_reaped = false;
    bool m_resultRead = false;
    bool m_terminated = false;
    uint32_t m_exitCode = 0;
    int m_signal = 0;
    uint32_t m_startError = 0;
};

}  // namespace platform
