#pragma once
// How many processors this process may run on: those its affinity allows (taskset, a container's
// cpuset), not all the machine has. Any thread; the answer is the calling thread's.

namespace platform {

// At least 1.
int usableProcessors();

}  // namespace platform
