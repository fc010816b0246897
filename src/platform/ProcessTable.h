#pragma once
// The system's table of running processes: listing them and ending one.
// Any thread may call it; it owns nothing and keeps no state between calls.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace platform {

// One running process as the table shows it. A field the system would not reveal stays empty.
struct ProcessInfo {
    qint64 pid = 0;
    uint uid = 0;            // real user id
    QString exePath;         // the program file the process runs
    QByteArray argv0;        // the first argument as the program was started with it
    QByteArray argv1;        // the second one: what a loader (Wine's) runs
    QByteArray comm;         // the system's short name of the process (at most 15 bytes)
    QByteArray commandLine;  // all its arguments joined by blanks (Wine shows a program's own there)
    qint64 pgid = 0;         // its process group
    quint64 startTime = 0;   // distinguishes a process from a later one with the same pid
};

class ProcessTable {
public:
    // Lists the running processes; false when the table cannot be read at all.
    static bool list(std::vector<ProcessInfo>& out);
    static qint64 currentPid();
    static uint currentUid();
    // Ends the process at once, but only if it is still the one that was listed (a pid may have been
    // reused in between). True when the process could be signalled.
    static bool terminate(const ProcessInfo& process);
    // The processes of the process group `pgid` that still run (an ended one not yet collected by its
    // parent does not count), `except` left out.
    static std::vector<qint64> groupMembers(qint64 pgid, qint64 except = 0);
    // The processes that `pid` is the parent of, and theirs in turn (a parent first), whatever their
    // group or session.
    static std::vector<qint64> descendants(qint64 pid);
    // The parent of `pid`; 0 when it is not running.
    static qint64 parentOf(qint64 pid);
    // The running processes of this user, ourselves left out, whose environment as they were started
    // with it holds `entry` ("NAME=value") exactly. An ended one not yet collected does not count.
    static std::vector<ProcessInfo> withEnvironmentEntry(const QByteArray& entry);
};

}  // namespace platform
