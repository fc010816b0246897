#include "platform/MemoryRelease.h"

#include <malloc.h>

#include <cstdlib>

namespace platform {

void releaseFreeMemory() {
    // Every arena, not only the main heap's top: the pool threads' arenas hold most of it.
    malloc_trim(0);
}

void limitAllocatorArenas() {
    if (std::getenv("MALLOC_ARENA_MAX")) return;  // the user's own choice stands
    mallopt(M_ARENA_MAX, kAllocatorArenas);
}

}  // namespace platform
