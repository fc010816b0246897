#pragma once
// Watches operator new on the calling thread while it lives: records the largest single allocation
// asked for and, when told to, refuses (std::bad_alloc) every allocation above a size, as when one
// oversized request cannot be met. The test program's global operator new is replaced for this;
// threads that hold no probe are not affected. Test thread only; probes do not nest.
//
// Refuse only what the code under test asks for: nlohmann::json's destructor allocates a block of
// 16 bytes per member of a container, and a refusal there ends the program.

#include <cstddef>
#include <cstdint>

namespace testenv {

class AllocationProbe {
public:
    explicit AllocationProbe(std::size_t refuseAbove = SIZE_MAX);
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // Stops watching early (so a test's own checks allocate freely).
    void stop();
    // Whether an allocation was refused.
    bool refused() const;
    // The largest allocation asked for, in bytes.
    std::size_t largest() const;
};

}  // namespace testenv
