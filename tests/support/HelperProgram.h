#pragma once
// A program the tests start for their own setup (cp, mount, chattr, Xvfb), started with posix_spawn,
// never with QProcess. Qt starts a program from a child that shares this process's memory until it
// runs the program (clone with CLONE_VM|CLONE_VFORK); the ThreadSanitizer build takes that child for
// a fork and does its after-fork bookkeeping in it, that is in the test program's own memory: from
// then on it holds the test program for the child of a multi-threaded fork (a new thread dies with
// "starting new threads after multi-threaded fork" unless die_after_fork=0), stops watching the
// thread that started the program, and no longer sees that thread's locks order anything, so it
// misses races and reports ones that are not. The C library's posix_spawn keeps its child out of the
// sanitizer's sight. The program's standard error goes to /dev/null; its standard output too, or to
// a pipe read by readOutput(). Any thread; one object is used by one thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testenv {

class HelperProgram {
public:
    enum class Output { Discard, Read };

    // Starts argv[0] (looked up in PATH when it has no '/') with argv.
    explicit HelperProgram(const QStringList& argv, Output output = Output::Discard);
    // Ends the program (SIGKILL) if it still runs, and collects it.
    ~HelperProgram();
    HelperProgram(const HelperProgram&) = delete;
    HelperProgram& operator=(const HelperProgram&) = delete;

    bool started() const { return m_pid > 0; }
    // Waits at most timeoutMs for the program's end; true once it has ended.
    bool wait(int timeoutMs);
    // Its exit code once it has ended by itself; -1 while it runs or when a signal ended it.
    int exitCode() const { return m_exitCode; }
    // Sends SIGTERM, or SIGKILL.
    void terminate();
    void kill();
    // What the program wrote to its standard output until it ended or timeoutMs passed, whichever
    // comes first, or until `until` appears in it (Output::Read).
    QByteArray readOutput(int timeoutMs, char until);

    // Runs the program to its end within timeoutMs (killed after it): its exit code, -1 when it
    // could not start, did not end in time or a signal ended it.
    static int run(const QStringList& argv, int timeoutMs);

private:
    int m_pid = -1;
    int m_pidfd = -1;
    int m_out = -1;  // the read end of the output pipe
    int m_exitCode = -1;
    bool m_ended = false;
};

}  // namespace testenv
