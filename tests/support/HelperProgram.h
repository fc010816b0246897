#pragma once
// A program a test starts: its own helpers (cp, mount, chattr, mkfifo, sleep, Xvfb) and this test
// program again at a child entry (ChildEntry.h), started with posix_spawn, never with QProcess. Qt
// starts a program from a child that shares this process's memory until it runs the program (clone
// with CLONE_VM|CLONE_VFORK); the ThreadSanitizer build takes that child for a fork and does its
// after-fork bookkeeping in it, that is in the test program's own memory: from then on it holds the
// test program for the child of a multi-threaded fork (a new thread dies with "starting new threads
// after multi-threaded fork" unless die_after_fork=0), stops watching the thread that started the
// program, and no longer sees that thread's locks order anything, so it misses races and reports ones
// that are not. The C library's posix_spawn keeps its child out of the sanitizer's sight.
//
// The program reads /dev/null. Its standard output goes to /dev/null or to a pipe read here
// (Output::Read); its standard error to /dev/null or to the test program's own (Errors::Forward, so
// that a child's complaint shows in the test's log). It gets the test program's environment with
// the variables of Options::environment added or changed. Any thread; one object is used by one
// thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace testenv {

class HelperProgram {
public:
    enum class Output { Discard, Read };
    enum class Errors { Discard, Forward };
    // Variables given to the program on top of the test program's environment (name, value).
    using Environment = std::vector<std::pair<QByteArray, QString>>;
    struct Options {
        Output output = Output::Discard;
        Errors errors = Errors::Discard;
        Environment environment;
    };

    // Starts argv[0] (looked up in PATH when it has no '/') with argv.
    explicit HelperProgram(const QStringList& argv, Output output = Output::Discard);
    HelperProgram(const QStringList& argv, const Options& options);
    // Ends the program (SIGKILL) if it still runs, and collects it.
    ~HelperProgram();
    HelperProgram(const HelperProgram&) = delete;
    HelperProgram& operator=(const HelperProgram&) = delete;

    bool started() const { return m_pid > 0; }
    // Its process id (kept after its end), or -1 when it did not start.
    qint64 pid() const { return m_pid; }
    // Waits at most timeoutMs for the program's end; true once it has ended.
    bool wait(int timeoutMs);
    // Whether it has started and not ended yet (collected if it has).
    bool running() { return started() && !wait(0); }
    // Its exit code once it has ended by itself; -1 while it runs or when a signal ended it.
    int exitCode() const { return m_exitCode; }
    // The signal that ended it; 0 while it runs or when it ended by itself.
    int endSignal() const { return m_endSignal; }
    // Sends SIGTERM, or SIGKILL.
    void terminate();
    void kill();
    // SIGTERM, then SIGKILL when it has not ended termMs later; true once it ended within killMs more.
    bool end(int termMs, int killMs);

    // Output::Read: the next whole line of its standard output, white space trimmed; nothing once it
    // closed its output (it ended) or timeoutMs passed first.
    std::optional<QByteArray> readLine(int timeoutMs);
    // Reads its lines until one that starts with `start` (waitForLineStarting) or is `line`
    // (waitForLine) and gives it; empty when it closed its output or timeoutMs passed first.
    QByteArray waitForLineStarting(const QByteArray& start, int timeoutMs);
    bool waitForLine(const QByteArray& line, int timeoutMs);
    // What it writes to its standard output from here until it closes it or timeoutMs passes.
    QByteArray readAll(int timeoutMs);

    // Runs the program to its end within timeoutMs (killed after it): its exit code, -1 when it
    // could not start, did not end in time or a signal ended it.
    static int run(const QStringList& argv, int timeoutMs);

private:
    // Reads into m_unread until `done` holds for it, the output closes, or timeoutMs passes; whether
    // `done` held.
    bool readUntil(const std::function<bool()>& done, int timeoutMs);
    std::optional<QByteArray> waitForLineWhere(const std::function<bool(const QByteArray&)>& wanted,
                                               int timeoutMs);

    int m_pid = -1;
    int m_pidfd = -1;
    int m_out = -1;  // the read end of the output pipe
    QByteArray m_unread;  // output read from the pipe and not handed out yet
    int m_exitCode = -1;
    int m_endSignal = 0;
    bool m_ended = false;
};

}  // namespace testenv
