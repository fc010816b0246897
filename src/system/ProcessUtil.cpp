#include "system/ProcessUtil.h"

#include <algorithm>
#include <vector>

#include "base/Log.h"

namespace {

// Longest short name the process table keeps; longer program names are cut to it.
constexpr qsizetype kShortNameBytes = 15;

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsAsciiCaseless(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a.at(i)) != asciiLower(b.at(i))) return false;
    }
    return true;
}

QByteArray lastComponent(const QByteArray& path) {
    const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

}  // namespace

bool ProcessUtil::matchesName(const platform::ProcessInfo& process, const QString& name) {
    const QByteArray wanted = name.toUtf8();
    if (wanted.isEmpty()) return false;
    const QByteArray exeName = lastComponent(process.exePath.toUtf8());
    if (!exeName.isEmpty() && equalsAsciiCaseless(exeName, wanted)) return true;
    const QByteArray argName = lastComponent(process.argv0);
    if (!argName.isEmpty() && equalsAsciiCaseless(argName, wanted)) return true;
    return !process.comm.isEmpty() && equalsAsciiCaseless(process.comm, wanted.left(kShortNameBytes));
}

bool ProcessUtil::killByName(const QString& name) {
    if (name.isEmpty()) return false;
    std::vector<platform::ProcessInfo> processes;
    if (!platform::ProcessTable::list(processes)) return false;
    const qint64 self = platform::ProcessTable::currentPid();
    const uint uid = platform::ProcessTable::currentUid();
    bool ended = false;
    for (const platform::ProcessInfo& process : processes) {
        // Another user's programs are not ours to end, and ending ourselves would end the launch too.
        if (process.pid == self || process.uid != uid || !matchesName(process, name)) continue;
        if (platform::ProcessTable::terminate(process)) {
            LOG_INFO("ended process {} ({})", process.pid, name);
            ended = true;
        } else {
            LOG_WARN("could not end process {} ({})", process.pid, name);
        }
    }
    return ended;
}
