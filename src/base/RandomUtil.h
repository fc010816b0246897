#pragma once
// Random numbers and texts. Any thread may call it: every call seeds a generator of its own, so
// nothing is shared.

#include <string>

class RandomUtil {
public:
    // Uniform in the closed range between a and b (the bounds may come in either order).
    static int randomInt(int a, int b);
    // n characters drawn from a-z and 0-9; empty for n of 0 or less.
    static std::string randomString(int n);
};
