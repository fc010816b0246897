#pragma once
// A working folder for the calling thread alone, so a library that resolves names against the working
// folder (the archive writer) can be pointed at a target without moving every other thread with it.
// One object per scope on one thread; it owns the saved folder and goes back to it when destroyed.

#include <QString>

namespace platform {

class ThreadWorkDir {
public:
    ThreadWorkDir() = default;
    ~ThreadWorkDir();
    ThreadWorkDir(const ThreadWorkDir&) = delete;
    ThreadWorkDir& operator=(const ThreadWorkDir&) = delete;

    // Detaches the calling thread's working folder from the rest of the process (once per thread) and
    // changes it to `dir`. False, with nothing changed, when the system refuses either step; the caller
    // must then work with absolute paths.
    bool enter(const QString& dir);

private:
    int m_saved = -1;
};

}  // namespace platform
