#pragma once
// Runs a downloaded component installer and waits for it. The system's runner goes through
// ProgramRunner and, for a Windows installer, has the installed-programs lookup read the prefix's
// live registry afresh (ComponentLookup::refresh), so a check right after it sees what was installed
// even while another program keeps the prefix's Wine server (and its unsaved registry) up; tests
// put a fake in its place.
// Implementations may be called from any thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/ProgramRunner.h"

namespace platform {

class InstallerRunner {
public:
    virtual ~InstallerRunner() = default;
    virtual RunResult run(const QString& program, const QStringList& args, const QString& workDir,
                          int startTimeoutMs, int finishTimeoutMs,
                          const std::function<bool()>& stopRequested) = 0;

    static std::shared_ptr<InstallerRunner> system();
};

}  // namespace platform
