#pragma once
// Emulator helpers: the folder names of each platform's emulators. Any thread.

#include <QCoreApplication>
#include <QString>

class EmulatorUtil {
    Q_DECLARE_TR_FUNCTIONS(EmulatorUtil)

public:
    // The name of the platform's folder below "Emulator". It matches the EmuType name except for
    // 0 (the translated "all platforms" text) and 146 ("MAMEPLUS"). Empty for a code that is no
    // platform, so callers can refuse to form a folder from it.
    static QString getEmuTypeName(int emuType);
};
