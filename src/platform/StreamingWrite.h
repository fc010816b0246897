#pragma once
// Writes one long file from front to back (a download's partial file) without filling the page
// cache once that has become costly. The writes go into the cache as usual while they are cheap.
// When two steps of them in a row cost the writing thread more than a set CPU time per MiB, new
// pages have become dear (memory full of others' cache that must be reclaimed first, or, in a
// virtual machine, memory the host has to back again): several times the cost of the copy, on the
// writer's own time. From then on the file goes to the disk in steps as it is written, and a step
// that is on the disk leaves the cache once the write is a few steps past it, so the writer reuses
// the same few pages and the dirty memory it leaves stays bounded. The file's bytes are exactly
// what plain writes leave, also when the process is killed at any moment (nothing more is promised
// about a power loss than plain writes promise). A file system that cannot do this is written as
// before.
// One object belongs to one thread; it does not own the descriptor.

#include <cstddef>
#include <cstdint>

namespace platform {

class StreamingWrite {
public:
    // The writes are judged, and handed to the disk, in steps of this much; what is more than
    // kWindowSteps steps behind the write leaves the cache.
    static constexpr int64_t kStep = int64_t(8) << 20;
    static constexpr int kWindowSteps = 4;
    // Plain writes into the cache cost well under this where pages are cheap to come by (a copy
    // and the page's set-up: 0.1-0.6 ms per MiB measured); several times it where they are not.
    static constexpr int64_t kCostlyNsPerMiB = 1000000;

    StreamingWrite() = default;

    // `fd` is open for appending and its end is at `start`. A step of 0 or less keeps to plain
    // writes; a costly limit of 0 hands every step to the disk from the first.
    void reset(int fd, int64_t start, int64_t step = kStep, int64_t costlyNsPerMiB = kCostlyNsPerMiB);
    // Appends all of `data`; false unless all of it was written (errno says why).
    bool append(const char* data, size_t size);
    // Whether the writes go to the disk in steps now.
    bool streaming() const { return m_streaming; }
    // The file's end as written through this object.
    int64_t end() const { return m_end; }

private:
    void stepDone();
    void handOver();

    int m_fd = -1;
    int64_t m_start = 0;
    int64_t m_step = kStep;
    int64_t m_costlyNsPerMiB = kCostlyNsPerMiB;
    bool m_streaming = false;
    int64_t m_end = 0;
    int64_t m_stepStart = 0;   // where the step being written began
    int64_t m_stepCpuNs = 0;   // the CPU time its writes took
    int m_costlySteps = 0;     // steps in a row that cost more than the limit
    int64_t m_handedOver = 0;  // given to the disk up to here
    int64_t m_dropped = 0;     // out of the cache up to here
};

}  // namespace platform
