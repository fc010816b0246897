#include "base/TimeUtil.h"

#include <chrono>

int64_t TimeUtil::nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
