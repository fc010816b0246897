#include "support/FakeInstaller.h"

namespace testenv {

platform::RunResult FakeInstaller::run(const QString& program, const QStringList& args,
                                       const QString& workDir, int startTimeoutMs, int finishTimeoutMs,
                                       const std::function<bool()>& /*stopRequested*/) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(Call{program, args, workDir, startTimeoutMs, finishTimeoutMs});
    platform::RunResult result;
    result.status = m_outcome == Status::Code::Ok ? Status::success() : Status::cause(m_outcome);
    if (m_outcome == Status::Code::Ok) {
        result.exitCode = m_signal != 0 ? -1 : m_exitCode;
        result.signal = m_signal;
        if (m_lookup && !m_displayName.isEmpty()) m_lookup->install(m_displayName);
    }
    return result;
}

void FakeInstaller::setOutcome(Status::Code outcome) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outcome = outcome;
}

void FakeInstaller::setEnd(qint64 exitCode, int signal) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exitCode = exitCode;
    m_signal = signal;
}

void FakeInstaller::installInto(std::shared_ptr<FakeComponentLookup> lookup, const QString& displayName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lookup = std::move(lookup);
    m_displayName = displayName;
}

std::vector<FakeInstaller::Call> FakeInstaller::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

}  // namespace testenv
