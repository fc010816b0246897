#pragma once
// The registry editor of the Wine prefix the emulators run in ("wine regedit"): imports .reg files
// and exports keys into them. Any thread may call it (a call blocks until regedit ended or its time
// ran out); the process-wide instance sits in a slot and kept alive by its users.

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/ProgramRunner.h"
#include "base/Seam.h"

namespace platform {

class RegistryEditor {
public:
    virtual ~RegistryEditor();

    // False when there is no Wine to run regedit with.
    virtual bool available() = 0;
    // Runs regedit with `args` (its switches and Windows paths, e.g. "/S", "Z:\x\y.reg") in the
    // emulators' prefix and waits up to timeoutMs for it to end; an overrun is killed.
    virtual RunResult run(const QStringList& args, int timeoutMs) = 0;

    // The process-wide instance: the one in the slot, by default the platform's own.
    static std::shared_ptr<RegistryEditor> instance();
    static Seam<std::shared_ptr<RegistryEditor>>& seam();

private:
    static std::shared_ptr<RegistryEditor> createDefault();
};

}  // namespace platform
