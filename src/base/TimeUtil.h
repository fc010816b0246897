#pragma once
// The wall clock. Any thread may call it; it owns nothing.

#include <cstdint>

class TimeUtil {
public:
    // Whole seconds since 1970-01-01 00:00 UTC by the system clock, the fraction cut off.
    static int64_t nowSeconds();
};
