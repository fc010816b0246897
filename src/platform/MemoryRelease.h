#pragma once
// The allocator's hold on memory. releaseFreeMemory gives the pages the allocator holds free back to
// the system: after the start-up's passing peaks (replies parsed, pictures decoded on the pool
// threads), each thread's free memory would otherwise stay resident for the life of the process.
// limitAllocatorArenas bounds how many arenas hold such pages and fixes when the allocator maps and
// gives back memory of its own accord. populate makes a fresh block's pages resident in one call.
// Any thread; owns nothing.

#include <cstddef>

namespace platform {

void releaseFreeMemory();

// At most kAllocatorArenas arenas for the whole process, unless MALLOC_ARENA_MAX says otherwise.
// Without a bound each thread that allocates may get an arena of its own (up to eight per core),
// each keeping its own free pages and fragments: megabytes resident for a program whose pool
// threads mostly wait. Two keep the GUI thread and a busy pool thread off one lock; each thread's
// own cache of small blocks spares the lock most calls anyway. Call before the first thread starts.
//
// It also fixes the allocator's thresholds where it would otherwise move them only after the first
// large block was freed: until then every large block (the library's ten thousand rows read at
// start, 2 MiB and more) is mapped afresh and given back when freed, and the next one grows the
// heap afresh, each page of it a page fault the first time it is touched (several microseconds
// each in a virtual machine). Blocks below kMapThreshold come from the heap, and the heap keeps up
// to kTrimThreshold free at its top; releaseFreeMemory still gives all of it back.
constexpr int kAllocatorArenas = 2;
constexpr int kMapThreshold = 4 * 1024 * 1024;
constexpr int kTrimThreshold = 8 * 1024 * 1024;
void limitAllocatorArenas();

// Asks the system to back the whole pages inside [data, data + bytes) now, in one call, instead of
// one page fault per page as they are first written. For a large block about to be filled; does
// nothing where the system cannot.
void populate(void* data, std::size_t bytes);

}  // namespace platform
