#pragma once
// The signals that ask the program to end (SIGTERM: a desktop logout, `kill PID`; SIGINT: Ctrl+C in
// its terminal; SIGHUP: its terminal gone) turned into a call on the GUI thread, so the program can
// end as its own quit does (the library closed, downloads paused) instead of at once. GUI thread:
// installed once, after the application object exists. Owns the signal handlers and their pipe for
// the rest of the process.

#include <functional>

namespace platform {

class EndSignals {
public:
    // Called on the GUI thread with the signal's number, once for each signal received.
    using Handler = std::function<void(int signal)>;

    // Catches the three signals from now on and hands each to `handler` from the GUI thread's event
    // loop, a nested one (a dialog's) included; one that comes while no loop runs (the start-up's
    // steps, the end after the loop) waits for the next loop, and is dropped when none comes. False
    // (logged) when they could not be caught: they then end the program at once. A signal the
    // program was started with ignored (nohup) stays ignored.
    static bool install(Handler handler);
    // "SIGTERM", "SIGINT", "SIGHUP", else "another signal": for the log.
    static const char* name(int signal);
};

}  // namespace platform
