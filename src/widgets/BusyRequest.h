#pragma once
// A request a click asked for (a game's details, the contact details), run without holding up the
// window: the request goes to the pool, the window stays usable and shows that it is busy (a busy
// note at its centre and the busy pointer) until the answer is back, and the answer is handled on
// the GUI thread after the click's own handling, dropped when the window is gone or a newer request
// of the same window has started meanwhile. GUI thread only.

#include <QPointer>
#include <functional>

class QWidget;

class BusyRequest {
public:
    // What the request hands back to the GUI thread: run there once the request has ended.
    using Answer = std::function<void()>;
    // Runs on a pool thread; may block on the service.
    using Request = std::function<Answer()>;

    // Starts `request` for `window` (may be null: no busy sign, the answer is handled all the same).
    static void start(QWidget* window, Request request);
    // True while a request of `window` waits for its answer.
    static bool busy(const QWidget* window);
};
