#pragma once
// Writes a crash report to a fixed file when the process dies of a fatal signal or an uncaught
// exception. install and crashForTesting run on the GUI thread during start-up; the handler runs on
// whichever thread crashed and touches nothing but the dump file. Owns the dump path's bytes and
// the alternate signal stacks: the installing thread's, and one for every thread started after
// install or prepareThreads (pool threads included), made before that thread runs anything and freed when it
// ends.

#include <QString>

namespace platform {

class CrashDump {
public:
    // From now on a fatal signal (SEGV, BUS, ILL, FPE, ABRT) or std::terminate writes the signal,
    // the fault address and a backtrace to dumpPath (replacing an older dump, user-only), then lets
    // the process die as it would have without the handler. A later call replaces the path. A stack
    // overflow is reported too, on the installing thread and on every thread started afterwards.
    static void install(const QString& dumpPath);
    // Every thread started from now on gets its alternate signal stack, as after install: a thread
    // started before the handler is installed (a pool's, reused later) can still report a stack
    // overflow. Called first thing in main, before any thread exists.
    static void prepareThreads();
    // Test hook: dies at once of an invalid memory access, so tests can see a dump being written.
    [[noreturn]] static void crashForTesting();
    // Test hook: dies of an exception that nobody catches.
    [[noreturn]] static void throwForTesting();
    // Test hook: recurses until the calling thread's stack is exhausted.
    [[noreturn]] static void overflowStackForTesting();
};

}  // namespace platform
