#include "utils/emulator/EmulatorUtil.h"

#include <map>

#include "emulator/EmuType.h"

QString EmulatorUtil::getEmuTypeName(int emuType) {
    // Built on first use so the translation of code 0 is the one loaded by then; it is kept for the
    // life of the process even if the language changes later. Static init is thread-safe.
    static const std::map<int, QString> folders = [] {
        std::map<int, QString> m;
        for (int i = 0; i < EmuType::kCount; ++i) {
            m.emplace(EmuType::kCodes[size_t(i)], QString::fromLatin1(EmuType::kNames[size_t(i)]));
        }
        m[EmuType::ALLEMULATOR] = tr("全部机种");
        m[EmuType::MAMEPlus] = QStringLiteral("MAMEPLUS");
        return m;
    }();
    const auto it = folders.find(emuType);
    return it == folders.end() ? QString() : it->second;
}
