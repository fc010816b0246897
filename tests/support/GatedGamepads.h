#pragma once
// Fake pads whose state reads can be counted and held: a test knows that a poll has read the state it
// set, and can keep a poll inside its read while it acts (say, closes the window that started it).
// Any thread may call it.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/FakeGamepads.h"
#include "support/Wait.h"

namespace testenv {

class GatedGamepads : public FakeGamepads {
public:
    // The number of state() calls so far.
    int reads() const {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        return m_reads;
    }
    // Blocks until reads() reaches n; false when it has not after the bound.
    bool waitForReads(int n, int timeoutMs = kWaitMs) {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_reads >= n; });
    }
    // From now on, state() stops before it answers until open() is called; held() tells it waits.
    void close() {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_closed = true;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_gateMutex);
            m_closed = false;
        }
        m_changed.notify_all();
    }
    // Blocks until a state() call waits at the closed gate; false when none has after the bound.
    bool waitUntilHeld(int timeoutMs = kWaitMs) {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held; });
    }

    bool state(int slot, platform::GamepadState& out) override {
        {
            std::unique_lock<std::mutex> lock(m_gateMutex);
            if (m_closed) {
                m_held = true;
                m_changed.notify_all();
                // Bounded too: a test that failed before it opened the gate must not hang its poll.
                m_changed.wait_for(lock, std::chrono::milliseconds(4 * kWaitMs), [&] { return !m_closed; });
                m_held = false;
            }
        }
        const bool found = FakeGamepads::state(slot, out);
        {
            std::lock_guard<std::mutex> lock(m_gateMutex);
            ++m_reads;
        }
        m_changed.notify_all();
        return found;
    }

private:
    mutable std::mutex m_gateMutex;
    std::condition_variable m_changed;
    int m_reads = 0;
    bool m_closed = false;
    bool m_held = false;
};

}  // namespace testenv
