#include "app/ZqTasks.h"

#include <QThreadPool>
#include <algorithm>

#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/HandOff.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "platform/Gamepads.h"

ZqTasks* ZqTasks::instance = nullptr;

ZqTasks::ZqTasks(std::shared_ptr<platform::Gamepads> backend) : m_backend(std::move(backend)) {}

ZqTasks::~ZqTasks() {
    stop();
    std::unique_lock<std::mutex> lock(m_mutex);
    // A pad backend that hangs in a read must not hold up the program's end for good.
    if (!m_wake.wait_for(lock, std::chrono::milliseconds(std::max(0, m_stopWaitMs.load())),
                         [this] { return !m_running.load(); }))
        LOG_ERROR("the gamepad loop did not stop within {} ms; it is left behind", m_stopWaitMs.load());
}

void ZqTasks::init() {
    if (!instance) instance = new ZqTasks();
    installPadProbe();
}

void ZqTasks::installPadProbe() {
    if (!AppConfig::instance) return;
    AppConfig::instance->setPadProbe(
        [](int slot) { return platform::Gamepads::instance()->connected(slot); });
}

void ZqTasks::start() {
    if (!instance) {
        LOG_WARN("ZqTasks not initialized.");
        return;
    }
    instance->startOn(threadPool());
}

void ZqTasks::startOn(QThreadPool* pool) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Cleared here rather than when the task begins: a stop that comes while the task still waits
    // in the pool's queue must not be lost.
    stopFlag = false;
    if (m_running) return;  // the loop sees the cleared flag at its next check and carries on
    if (!pool) {
        LOG_WARN("ZqTasks: no thread pool");
        return;
    }
    m_running = true;
    lock.unlock();
    startOnPool(pool, [this] { doWork(); });
}

void ZqTasks::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stopFlag = true;
    }
    m_wake.notify_all();
}

void ZqTasks::setTiming(std::chrono::milliseconds pass, int probeEvery) {
    m_passMs = int(pass.count());
    m_probeEvery = std::max(1, probeEvery);
}

void ZqTasks::doWork() {
    LOG_DEBUG("doWork begin");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
    }
    for (;;) {
        // A loop that failed ends as if stopped (its reason logged): it neither spins nor leaves
        // the pool task with an exception.
        const bool ran = runCaught("pad loop", [this] { runPasses(); });
        std::lock_guard<std::mutex> lock(m_mutex);
        // A start after the stop found the loop still running and queued nothing: carry on for it.
        if (!stopFlag && ran) continue;
        // Logged before the owner is told: once it is, the owner and whatever it holds alive (the
        // log's sinks in a test) may be gone.
        LOG_DEBUG("doWork end");
        m_running = false;
        // Notified under the lock: a destructor waiting for this cannot free the object before the
        // lock is released, and nothing of the object or the log is touched after that.
        m_wake.notify_all();
        break;
    }
}

void ZqTasks::runPasses() {
    const std::shared_ptr<platform::Gamepads> backend =
        m_backend ? m_backend : platform::Gamepads::instance();
    for (int pass = 0; !stopFlag; pass = (pass + 1) % std::max(1, m_probeEvery.load())) {
        if (pass == 0) {
            int mask = 0;
            int count = 0;
            for (int slot = 0; slot < platform::Gamepads::kSlots && !stopFlag; ++slot) {
                if (backend->connected(slot)) {
                    mask |= 1 << slot;
                    ++count;
                }
            }
            // Compared as a set, not a count: a pad that moved to another slot is news too.
            if (!stopFlag && mask != m_lastMask) {
                m_lastMask = mask;
                padCount = count;
                emit gamepadsChanged(count);
            }
        }
        sleepPass();
    }
}

bool ZqTasks::sleepPass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(m_passMs.load()),
                           [this] { return stopFlag.load(); });
}
