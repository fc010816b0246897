#pragma once
// Plays the user of real modal dialogs: every few milliseconds, also inside a dialog's own event
// loop, it hands `step` the active modal widget (null while none is open) until `step` says it is
// done. Once the bound has run out, it closes every modal widget that is open or opens while it
// lives, so a test fails instead of hanging in a loop nobody ends. Test thread only; header-only.
//
//     ModalDriver driver([&](QWidget* modal) {
//         auto* box = qobject_cast<MessageBox2*>(modal);
//         if (!box) return false;            // not open yet: asked again on the next pass
//         box->messageBox()->button(QMessageBox::Ok)->click();
//         return true;                       // done: the driver stops
//     });

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "support/Wait.h"

class ModalDriver {
public:
    using Step = std::function<bool(QWidget* modal)>;

    explicit ModalDriver(Step step, int boundMs = testenv::kWaitMs) : m_state(std::make_shared<State>()) {
        m_state->step = std::move(step);
        m_state->clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [state = m_state, timer = &m_timer, boundMs] {
            QWidget* modal = QApplication::activeModalWidget();
            if (state->expired) {
                if (modal) modal->close();
                return;
            }
            if (state->running) return;  // a step that itself waits is not entered again
            state->running = true;
            if (state->step(modal)) {
                state->done = true;
                timer->stop();
            } else if (state->clock.elapsed() > boundMs) {
                state->expired = true;
                if (modal) modal->close();
            }
            state->running = false;
        });
        m_timer.start();
    }
    ~ModalDriver() { m_timer.stop(); }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // The step said it was done before the bound ran out.
    bool done() const { return m_state->done; }

private:
    struct State {
        Step step;
        QElapsedTimer clock;
        bool done = false;
        bool running = false;
        bool expired = false;
    };
    std::shared_ptr<State> m_state;
    QTimer m_timer;
};
