#pragma once
// Keeps exceptions inside work that runs on a pool thread: one that leaves a QThreadPool task ends
// the program. Any thread.

#include <exception>
#include <utility>

// Logs that `what` ended with an exception (why: its text, or null when it was no std::exception).
// Throws nothing.
void logCaughtException(const char* what, const char* why) noexcept;

// Runs work; an exception it throws is logged with `what` and goes no further. False when it threw.
template <typename F>
bool runCaught(const char* what, F&& work) noexcept {
    try {
        std::forward<F>(work)();
        return true;
    } catch (const std::exception& e) {
        logCaughtException(what, e.what());
    } catch (...) {
        logCaughtException(what, nullptr);
    }
    return false;
}

// A pool task that runs work through runCaught: for QThreadPool::start where nothing has to be
// handed back when the work fails (a task with a hand-back calls runCaught around its work itself).
template <typename F>
auto caughtTask(const char* what, F work) {
    return [what, work = std::move(work)]() mutable { runCaught(what, work); };
}
