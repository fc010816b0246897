#pragma once
// The one way a thread of the program waits for another, and so the only place that runs a nested
// event loop for a wait. Every wait has a bound, and what is waited for shares nothing with the
// waiting caller but a state both hold through a shared_ptr: a wait that ends early (its bound
// passed, the program is quitting) leaves behind a task that can still finish harmlessly.
//
// Who may call what, from which thread:
// - forPool: the GUI thread hands a task to the pool and waits for its end in a nested event loop,
//   so the window keeps painting (a busy overlay is seen) and answering meanwhile. The loop is woken
//   by a queued call; the task never touches it. Called on any other thread, the task runs right
//   there: a pool thread never waits for another task of its own pool.
// - forGui: a thread other than the GUI thread (the download worker, the start-up task) hands a
//   short call to the GUI thread and blocks until it has run. Called on the GUI thread, the call
//   runs at once.
// Work that takes as long as it takes (a running game, the start-up task) is not waited for at all:
// it goes to threadPool() and its result comes back through Handler::runInMain.

#include <functional>

class QObject;

class TaskWait {
public:
    enum class Outcome {
        Done,       // the task or call ran to its end
        TimedOut,   // the bound passed first
        Abandoned,  // ended from outside: the program is quitting, the caller gave up, or there is no
                    // GUI thread to run the call
    };

    // GUI thread: runs `task` on threadPool() and waits in a nested event loop until it has ended,
    // timeoutMs have passed or the loop is told to exit (the program quitting ends every loop).
    // After TimedOut or Abandoned the task goes on running: it must keep its results in a state it
    // shares with the caller, never write the caller's locals. Other threads: runs `task` at once.
    static Outcome forPool(std::function<void()> task, int timeoutMs);

    // Not the GUI thread: hands `call` to the GUI thread (Handler::runInMain) and waits until it has
    // run, at most timeoutMs, asking `giveUp` (may be empty) several times a second; the wait also
    // gives up once the application is closing down. A call whose wait ended before the GUI thread
    // took it is dropped, never run, and so is a call whose `context` (when given: an object of the
    // GUI thread, alive at the time of the call) is gone by then. GUI thread: runs `call` at once.
    static Outcome forGui(std::function<void()> call, int timeoutMs, std::function<bool()> giveUp = {},
                          const QObject* context = nullptr);

    // The GUI thread has left its event loop for good (`main`, once the loop has returned): no call
    // handed to it runs any more, so every wait in forGui gives up at once from then on rather than
    // outlast the shutdown's own bounded wait for the pool.
    static void setGuiLoopEnded(bool ended);
};
