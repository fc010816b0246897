#pragma once
// A program started for a test through the program runner: the process, or null when it could not
// be started (the test asserts on that as on any missing value).

#include <memory>

#include "platform/GameProcess.h"
#include "platform/ProgramRunner.h"

namespace testenv {

inline std::shared_ptr<platform::GameProcess> startOrNull(const platform::ProgramRunner::Request& request) {
    Result<std::shared_ptr<platform::GameProcess>> started = platform::ProgramRunner::start(request);
    return started ? std::move(started).value() : nullptr;
}

}  // namespace testenv
