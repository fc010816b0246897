#include "emulator/PcEmulator.h"

bool PcEmulator::onCopyConfig(const QString&, bool, int) {
    return true;
}
