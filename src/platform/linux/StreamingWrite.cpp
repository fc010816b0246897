#include "platform/StreamingWrite.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

void StreamingWrite::reset(int fd, int64_t start, int64_t step, int64_t costlyNsPerMiB) {
    m_fd = fd;
    m_step = step;
    m_costlyNsPerMiB = costlyNsPerMiB;
    m_streaming = step > 0 && costlyNsPerMiB <= 0;
    m_end = m_stepStart = m_handedOver = m_dropped = m_start = start;
    m_stepCpuNs = 0;
    m_costlySteps = 0;
}

bool StreamingWrite::append(const char* data, size_t size) {
    const int64_t before = m_streaming || m_step <= 0 ? 0 : threadCpuNs();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += size_t(n);
        m_end += n;
    }
    if (m_step <= 0) return true;
    if (!m_streaming) m_stepCpuNs += threadCpuNs() - before;
    if (m_end - m_stepStart >= m_step) stepDone();
    return true;
}

void StreamingWrite::stepDone() {
    if (!m_streaming) {
        // Two steps in a row: a file's first pages cost more anyway, and one step may have been
        // slowed by something else.
        const bool costly =
            double(m_stepCpuNs) * double(1 << 20) / double(m_end - m_stepStart) > double(m_costlyNsPerMiB);
        m_costlySteps = costly ? m_costlySteps + 1 : 0;
        m_streaming = m_costlySteps >= 2;
    }
    m_stepStart = m_end;
    m_stepCpuNs = 0;
    if (m_streaming) handOver();
}

void StreamingWrite::handOver() {
    // What came since the last step goes to the disk now, without waiting for it.
    if (sync_file_range(m_fd, m_handedOver, m_end - m_handedOver, SYNC_FILE_RANGE_WRITE) != 0) {
        m_step = 0;  // not for this file system: plain writes from here on
        return;
    }
    m_handedOver = m_end;
    // What was handed over a window ago is on the disk by now, or nearly: once it is, its clean
    // pages are given back for the next steps to reuse.
    const int64_t behind = m_end - m_step * kWindowSteps;
    if (behind - m_dropped < m_step) return;
    if (sync_file_range(m_fd, m_dropped, behind - m_dropped,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
        0) {
        m_step = 0;
        return;
    }
    // From the start: a block of pages the cache keeps as one (a large folio) goes only once the
    // range holds all of it, so one that reaches over an earlier boundary goes with a later range.
    posix_fadvise(m_fd, m_start, behind - m_start, POSIX_FADV_DONTNEED);
    m_dropped = behind;
}

}  // namespace platform
