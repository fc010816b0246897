#include "emulator/GameProcessSlot.h"

bool GameProcessSlot::tryBeginLaunch() {
    bool expected = false;
    return m_launching.compare_exchange_strong(expected, true);
}

void GameProcessSlot::endLaunch() {
    m_launching.store(false);
}

bool GameProcessSlot::launchActive() const {
    return m_launching.load();
}

std::shared_ptr<platform::GameProcess> GameProcessSlot::get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_process;
}

void GameProcessSlot::set(std::shared_ptr<platform::GameProcess> process) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_process = std::move(process);
}

void GameProcessSlot::clear() {
    set(nullptr);
}

bool GameProcessSlot::terminate() {
    std::shared_ptr<platform::GameProcess> process;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        process.swap(m_process);
    }
    return process && process->terminate();
}
