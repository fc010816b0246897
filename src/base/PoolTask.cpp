#include "base/PoolTask.h"

#include "base/Log.h"

void logCaughtException(const char* what, const char* why) noexcept {
    try {
        LOG_ERROR("{} ended with an exception: {}", what, why ? why : "not a standard exception");
    } catch (...) {
    }
}
