#include "platform/CrashDump.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace platform {
namespace {

// Everything the handler needs is prepared at install time: a crashing process may have a broken
// heap, so the handler allocates nothing and calls only async-signal-safe functions.
constexpr std::size_t kMaxPath = 4096;
char g_dumpPath[kMaxPath];
std::atomic<bool> g_installed{false};
// Only the first crash writes; a second thread crashing meanwhile must not truncate the report.
std::atomic_flag g_writing = ATOMIC_FLAG_INIT;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;

void put(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        text += n;
        left -= std::size_t(n);
    }
}

void putNumber(int fd, unsigned long long value, int base) {
    char buf[32];
    char* p = buf + sizeof buf - 1;
    *p = '\0';
    do {
        *--p = "0123456789abcdef"[value % unsigned(base)];
        value /= unsigned(base);
    } while (value != 0);
    if (base == 16) {
        *--p = 'x';
        *--p = '0';
    }
    put(fd, p);
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

int openDump() {
    return ::open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void putBacktrace(int fd) {
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    put(fd, "backtrace:\n");
    ::backtrace_symbols_fd(frames, count, fd);
}

void onSignal(int sig, siginfo_t* info, void*) {
    if (!g_writing.test_and_set()) {
        const int fd = openDump();
        if (fd >= 0) {
            put(fd, "crashed!\nsignal: ");
            putNumber(fd, unsigned(sig), 10);
            put(fd, " (");
            put(fd, signalName(sig));
            put(fd, ")\ncode: ");
            putNumber(fd, unsigned(info ? info->si_code : 0), 10);
            put(fd, "\nfault address: ");
            putNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
            put(fd, "\npid: ");
            putNumber(fd, unsigned(::getpid()), 10);
            put(fd, "\n");
            putBacktrace(fd);
            ::close(fd);
        }
    }
    // SA_RESETHAND already put the default action back; the signal is blocked while we are here, so
    // the re-raised one is delivered (and ends the process) as soon as the handler returns.
    ::raise(sig);
}

[[noreturn]] void onTerminate() {
    if (!g_writing.test_and_set()) {
        const int fd = openDump();
        if (fd >= 0) {
            put(fd, "crashed!\nterminate called");
            // The type's mangled name lives in the binary; reading it allocates nothing.
            if (const std::type_info* type = abi::__cxa_current_exception_type()) {
                put(fd, " after an uncaught exception of type ");
                put(fd, type->name());
            }
            put(fd, "\npid: ");
            putNumber(fd, unsigned(::getpid()), 10);
            put(fd, "\n");
            putBacktrace(fd);
            ::close(fd);
        }
    }
    // The report is written; abort must not run our handler again and replace it.
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void installAltStack() {
    // A stack overflow leaves no room to run the handler on the faulting stack.
    static bool done = false;
    if (done) return;
    long size = ::sysconf(_SC_SIGSTKSZ);
    if (size < 65536) size = 65536;
    stack_t ss{};
    ss.ss_sp = std::malloc(std::size_t(size));
    if (!ss.ss_sp) return;
    ss.ss_size = std::size_t(size);
    if (::sigaltstack(&ss, nullptr) == 0) done = true;
}

}  // namespace

void CrashDump::install(const QString& dumpPath) {
    const QByteArray path = QFile::encodeName(dumpPath);
    if (path.size() >= qsizetype(kMaxPath)) return;
    std::memcpy(g_dumpPath, path.constData(), std::size_t(path.size()));
    g_dumpPath[path.size()] = '\0';
    if (g_installed.exchange(true)) return;

    // backtrace() loads the unwinder on its first call, which allocates: do it now, not in a crash.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    installAltStack();

    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
    std::set_terminate(onTerminate);
}

void CrashDump::crashForTesting() {
    // A real fault rather than raise(), so the report carries a true fault address (0x10). Not a
    // null pointer: the compiler may turn a provable null access into a trap instruction.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
    std::abort();
}

void CrashDump::throwForTesting() {
    throw std::runtime_error("test hook");
}

}  // namespace platform
