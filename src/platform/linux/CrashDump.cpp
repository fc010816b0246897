#include "platform/CrashDump.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace platform {
namespace {

// Everything the handler needs is prepared at install time: a crashing process may have a broken
// heap, so the handler allocates nothing and calls only async-signal-safe functions.
constexpr std::size_t kMaxPath = 4096;
char g_dumpPath[kMaxPath];
std::atomic<bool> g_installed{false};
// Threads started get an alternate stack (prepareThreads, or install).
std::atomic<bool> g_threadsPrepared{false};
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

// A stack overflow leaves no room to run the handler on the faulting stack, so every thread needs an
// alternate stack of its own: the kernel gives a new thread none. A guard page below it turns a
// handler that runs out of room into a plain fault instead of a write into someone else's memory.
class AltStack {
public:
    AltStack() {
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        m_page = pageSize > 0 ? std::size_t(pageSize) : 4096;
        long size = ::sysconf(_SC_SIGSTKSZ);
        if (size < 65536) size = 65536;
        m_size = (std::size_t(size) + m_page - 1) / m_page * m_page;
        void* mapped =
            ::mmap(nullptr, m_page + m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        ::mprotect(mapped, m_page, PROT_NONE);
        stack_t ss{};
        ss.ss_sp = static_cast<char*>(mapped) + m_page;
        ss.ss_size = m_size;
        if (::sigaltstack(&ss, nullptr) != 0) {
            ::munmap(mapped, m_page + m_size);
            return;
        }
        m_mapped = mapped;
    }

    // Leaves the stack in place unless it is still this thread's: code that set up its own in the
    // meantime keeps it.
    ~AltStack() {
        if (!m_mapped) return;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) != 0) return;
        if (current.ss_sp != static_cast<char*>(m_mapped) + m_page || (current.ss_flags & SS_ONSTACK)) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (::sigaltstack(&off, nullptr) == 0) ::munmap(m_mapped, m_page + m_size);
    }

    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;

private:
    void* m_mapped = nullptr;
    std::size_t m_page = 0;
    std::size_t m_size = 0;
};

// The installing thread's stack lives as long as the process.
void installMainAltStack() {
    static AltStack* stack = new AltStack();
    (void)stack;
}

using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

ThreadCreate realThreadCreate() {
    static const ThreadCreate real = reinterpret_cast<ThreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
    return real;
}

struct ThreadStart {
    void* (*routine)(void*);
    void* arg;
};

// The new thread's first code: its alternate stack exists before the routine (a pool's task loop,
// a QThread's run) does anything. Freed when the routine returns or the thread exits or is
// cancelled (both unwind through here).
void* startWithAltStack(void* raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    const AltStack altStack;
    return start.routine(start.arg);
}

// Never reached: it only keeps the compiler from seeing (and rejecting) an endless recursion.
volatile std::size_t g_recursionLimit = SIZE_MAX;

// Each frame hands its own buffer to the next, so no call can become a jump that reuses the frame.
[[gnu::noinline]] std::size_t recurseForTesting(std::size_t depth, volatile char* outer) {
    volatile char frame[1024];
    frame[0] = outer ? char(outer[0] + 1) : 0;
    if (depth == g_recursionLimit) return std::size_t(frame[0]);
    return recurseForTesting(depth + 1, frame) + std::size_t(frame[0]);
}

}  // namespace

void CrashDump::prepareThreads() {
    g_threadsPrepared.store(true, std::memory_order_release);
}

void CrashDump::install(const QString& dumpPath) {
    const QByteArray path = QFile::encodeName(dumpPath);
    if (path.size() >= qsizetype(kMaxPath)) return;
    std::memcpy(g_dumpPath, path.constData(), std::size_t(path.size()));
    g_dumpPath[path.size()] = '\0';
    if (g_installed.exchange(true)) return;

    // backtrace() loads the unwinder on its first call, which allocates: do it now, not in a crash.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    installMainAltStack();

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

void CrashDump::overflowStackForTesting() {
    recurseForTesting(0, nullptr);
    std::abort();
}

}  // namespace platform

// Qt's thread pools (the program's THREAD_POOL, Qt's global pool, the picture cache's) have no hook
// that runs on a new thread before its first task, and work enters them from many places. So thread
// creation itself is wrapped: this definition in the program comes before the C library's for the
// whole process, Qt included, and gives every thread started after CrashDump::install an alternate
// stack. Before that, and in processes that never install the handler, it only passes through.
extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attr,
                              void* (*routine)(void*), void* __restrict arg) noexcept {
    const platform::ThreadCreate real = platform::realThreadCreate();
    if (!real) return EAGAIN;
    if (!platform::g_threadsPrepared.load(std::memory_order_acquire) &&
        !platform::g_installed.load(std::memory_order_acquire))
        return real(thread, attr, routine, arg);
    auto* start = new (std::nothrow) platform::ThreadStart{routine, arg};
    if (!start) return real(thread, attr, routine, arg);
    const int result = real(thread, attr, platform::startWithAltStack, start);
    if (result != 0) delete start;
    return result;
}
