#pragma once
// Gives the pages the allocator holds free back to the system: after the start-up's passing peaks
// (replies parsed, pictures decoded on the pool threads), each thread's free memory would otherwise
// stay resident for the life of the process. Any thread; owns nothing.

namespace platform {

void releaseFreeMemory();

}  // namespace platform
