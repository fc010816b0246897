#pragma once
// The allocator's hold on memory. releaseFreeMemory gives the pages the allocator holds free back to
// the system: after the start-up's passing peaks (replies parsed, pictures decoded on the pool
// threads), each thread's free memory would otherwise stay resident for the life of the process.
// limitAllocatorArenas bounds how many arenas hold such pages. Any thread; owns nothing.

namespace platform {

void releaseFreeMemory();

// At most kAllocatorArenas arenas for the whole process, unless MALLOC_ARENA_MAX says otherwise.
// Without a bound each thread that allocates may get an arena of its own (up to eight per core),
// each keeping its own free pages and fragments: megabytes resident for a program whose pool
// threads mostly wait. Two keep the GUI thread and a busy pool thread off one lock; each thread's
// own cache of small blocks spares the lock most calls anyway. Call before the first thread starts.
constexpr int kAllocatorArenas = 2;
void limitAllocatorArenas();

}  // namespace platform
