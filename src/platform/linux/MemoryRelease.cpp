#include "platform/MemoryRelease.h"

#include <malloc.h>

namespace platform {

void releaseFreeMemory() {
    // Every arena, not only the main heap's top: the pool threads' arenas hold most of it.
    malloc_trim(0);
}

}  // namespace platform
