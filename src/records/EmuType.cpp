#include "records/EmuType.h"

namespace {
int indexOf(int code) {
    for (int i = 0; i < EmuType::kCount; ++i) {
        if (EmuType::kCodes[size_t(i)] == code) return i;
    }
    return -1;
}
}  // namespace

QString EmuType::name(int code) {
    const int i = indexOf(code);
    return i < 0 ? QString() : QString::fromLatin1(kNames[size_t(i)]);
}

bool EmuType::contains(int code) {
    return indexOf(code) >= 0;
}
