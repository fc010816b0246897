#include "platform/Gamepads.h"

#include <mutex>

namespace platform {
namespace {

std::mutex& backendMutex() {
    static std::mutex m;
    return m;
}

// Held in a pointer that is never freed: pool threads may still ask the pads while the process's
// statics are torn down.
std::shared_ptr<Gamepads>*& installed() {
    static std::shared_ptr<Gamepads>* p = nullptr;
    return p;
}

std::shared_ptr<Gamepads>*& systemBackend() {
    static std::shared_ptr<Gamepads>* p = nullptr;
    return p;
}

}  // namespace

std::shared_ptr<Gamepads> Gamepads::instance() {
    std::lock_guard<std::mutex> lock(backendMutex());
    if (installed() && *installed()) return *installed();
    if (!systemBackend()) systemBackend() = new std::shared_ptr<Gamepads>(createSystemGamepads());
    return *systemBackend();
}

void Gamepads::setInstance(std::shared_ptr<Gamepads> backend) {
    std::lock_guard<std::mutex> lock(backendMutex());
    if (!installed()) installed() = new std::shared_ptr<Gamepads>();
    *installed() = std::move(backend);
}

}  // namespace platform
