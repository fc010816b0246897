#include "platform/EndSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "base/Log.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe the handler writes each signal's number into; its read end is watched on the GUI thread.
// Set once, before the handlers are, and never closed: a signal may come at any moment until the
// process ends.
int s_pipe[2] = {-1, -1};

EndSignals::Handler& handlerSlot() {
    static auto* handler = new EndSignals::Handler();
    return *handler;
}

// Async-signal-safe: one write, errno kept. A full pipe (a flood of signals the GUI thread has not
// read yet) drops the signal; the ones in the pipe already end the program.
void onSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &number, 1);
    errno = saved;
}

void readSignals(int fd) {
    unsigned char numbers[64];
    for (;;) {
        const ssize_t got = ::read(fd, numbers, sizeof numbers);
        if (got <= 0) return;  // empty (EAGAIN) or an error: nothing more to hand over now
        for (ssize_t i = 0; i < got; ++i)
            if (handlerSlot()) handlerSlot()(int(numbers[i]));
    }
}

}  // namespace

bool EndSignals::install(Handler handler) {
    if (!QCoreApplication::instance()) {
        LOG_WARN("end signals not caught: no application yet");
        return false;
    }
    if (s_pipe[0] >= 0) {
        handlerSlot() = std::move(handler);
        return true;
    }
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        LOG_WARN("end signals not caught: no pipe ({})", std::strerror(errno));
        return false;
    }
    handlerSlot() = std::move(handler);
    auto* notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = s_pipe[0]] { readSignals(fd); });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A system call the signal interrupts goes on: the rest of the program never sees EINTR for it.
    action.sa_flags = SA_RESTART;
    bool all = true;
    for (const int signal : kSignals) {
        // One the program was started with ignored (nohup's SIGHUP, a background job's SIGINT) stays
        // ignored: whoever started it asked for that.
        struct sigaction before;
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            LOG_INFO("end signal {} stays ignored, as the program was started", name(signal));
            continue;
        }
        if (::sigaction(signal, &action, nullptr) == 0) continue;
        LOG_WARN("end signal {} not caught ({})", name(signal), std::strerror(errno));
        all = false;
    }
    return all;
}

const char* EndSignals::name(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "another signal";
    }
}

}  // namespace platform
