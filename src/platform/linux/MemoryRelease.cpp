#include "platform/MemoryRelease.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace platform {

void releaseFreeMemory() {
    // Every arena, not only the main heap's top: the pool threads' arenas hold most of it.
    malloc_trim(0);
}

void limitAllocatorArenas() {
    // The user's own choices stand.
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, kAllocatorArenas);
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    if (!std::getenv("MALLOC_TRIM_THRESHOLD_")) mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void populate(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = (std::uintptr_t(data) + page - 1) / page * page;
    const auto end = (std::uintptr_t(data) + bytes) / page * page;
    // Older kernels refuse the advice: the pages then come one fault at a time, as without it.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace platform
