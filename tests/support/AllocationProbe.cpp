#include "support/AllocationProbe.h"

#include <cstdlib>
#include <new>

// Under ThreadSanitizer the global allocation functions stay the sanitizer's own: replaced here,
// every block Qt's threads allocate and free would come through this file's instrumented code,
// outside the sanitizer's view of Qt (its suppressions by library no longer apply to the block), and
// a block Qt hands from one of its threads to another under a lock of its own would be reported as
// ours. The probe then watches nothing; the tests that need it are left out of that run (label
// core-no-tsan, tests/CMakeLists.txt).
#if defined(__SANITIZE_THREAD__)
#define ZQ_PROBE_OFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZQ_PROBE_OFF 1
#endif
#endif

namespace {

// Constant-initialised, so operator new can use it before anything else of this file ran.
struct ProbeState {
    bool armed = false;
    bool refused = false;
    std::size_t refuseAbove = SIZE_MAX;
    std::size_t largest = 0;
};
thread_local ProbeState probe;

}  // namespace

#ifndef ZQ_PROBE_OFF
namespace {

void* allocate(std::size_t size) {
    if (probe.armed) {
        if (size > probe.largest) probe.largest = size;
        if (size > probe.refuseAbove) {
            probe.refused = true;
            throw std::bad_alloc();
        }
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// The replaced global allocation functions; the nothrow forms of the library call these.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace testenv {

AllocationProbe::AllocationProbe(std::size_t refuseAbove) {
    probe = ProbeState();
    probe.refuseAbove = refuseAbove;
    probe.armed = true;
}

AllocationProbe::~AllocationProbe() {
    stop();
}

void AllocationProbe::stop() {
    probe.armed = false;
}

bool AllocationProbe::refused() const {
    return probe.refused;
}

std::size_t AllocationProbe::largest() const {
    return probe.largest;
}

}  // namespace testenv
