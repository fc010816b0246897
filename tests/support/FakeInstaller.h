#pragma once
// An installer runner that runs nothing: it records each call and answers with a set outcome; a
// finished run can "install" a display name into a fake lookup, as a real installer would write
// its Uninstall entry. Any thread may use it.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/InstallerRunner.h"
#include "support/FakeComponentLookup.h"

namespace testenv {

class FakeInstaller : public platform::InstallerRunner {
public:
    struct Call {
        QString program;
        QStringList args;
        QString workDir;
        int startTimeoutMs = 0;
        int finishTimeoutMs = 0;
    };

    platform::RunResult run(const QString& program, const QStringList& args, const QString& workDir,
                            int startTimeoutMs, int finishTimeoutMs,
                            const std::function<bool()>& stopRequested) override;

    // How a run ends: Ok (it ran to its end), or the runner's failure.
    void setOutcome(Status::Code outcome);
    // How a finished run ends: its exit code, or the signal that ended it (exit code -1 then).
    void setEnd(qint64 exitCode, int signal = 0);
    // A finished run adds `displayName` to `lookup`'s 32-bit list.
    void installInto(std::shared_ptr<FakeComponentLookup> lookup, const QString& displayName);
    std::vector<Call> calls() const;

private:
    mutable std::mutex m_mutex;
    Status::Code m_outcome = Status::Code::Ok;
    qint64 m_exitCode = 0;
    int m_signal = 0;
    std::shared_ptr<FakeComponentLookup> m_lookup;
    QString m_displayName;
    std::vector<Call> m_calls;
};

}  // namespace testenv
