// The making of a Wine prefix: its preparation before a start, its check, the mark of a made one.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <utility>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "platform/ProcessTable.h"
#include "platform/ProgramRunner.h"
#include "platform/WineEnvironment.h"

namespace platform {
namespace {

// One preparation of a prefix at a time: two launches must not both run wineboot into it.
std::mutex g_prepareMutex;
// Left in the program's own prefix once it was made and a Windows program ran in it; an older
// mark without the text was left without that check and is checked on the next start.
const QString kMadeMark = QStringLiteral("/.zoqari-made");
const QByteArray kCheckedText = QByteArrayLiteral("checked\n");
// Lies in a prefix the program makes until the making ended with a prefix that works: a making
// broken off (the program quit, wineboot was killed) is begun anew on the next start.
const QString kMakingMark = QStringLiteral("/.zoqari-making");
// Wine's stamp of a complete installation. Wine writes it before its installation has run, so a
// making broken off leaves it behind and the next wineboot would skip the installation.
const QString kWineStamp = QStringLiteral("/.update-timestamp");
// The exit code the check's Windows program ends with: only a program that really ran gives it
// (a prefix without its system libraries ends every program with 53).
constexpr int kCheckCode = 37;

// Tells the watcher that a prefix is being made, and when it goes, on every way out, that it is over.
class MakingNotice {
public:
    explicit MakingNotice(WineEnvironment::PrefixWatcher watcher) : m_watcher(std::move(watcher)) {
        if (m_watcher) m_watcher(true);
    }
    ~MakingNotice() {
        if (m_watcher) m_watcher(false);
    }
    MakingNotice(const MakingNotice&) = delete;
    MakingNotice& operator=(const MakingNotice&) = delete;

private:
    const WineEnvironment::PrefixWatcher m_watcher;
};

// The running processes started in the prefix (their environment names it). In the program's own
// prefix nothing else is started with it; a prefix the user named may be in every environment of the
// user's session, so there only Wine's own programs (its loaders and its server) count.
std::vector<ProcessInfo> prefixProcesses(const QString& pfx, bool own) {
    std::vector<ProcessInfo> found = ProcessTable::withEnvironmentEntry("WINEPREFIX=" + QFile::encodeName(pfx));
    if (!own) {
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [](const ProcessInfo& p) {
                                       return !QFileInfo(p.exePath).fileName().startsWith(QLatin1String("wine"));
                                   }),
                    found.end());
    }
    return found;
}

}  // namespace

Status WineEnvironment::preparePrefix(int timeoutMs) {
    const QString pfx = prefix();
    if (pfx.isEmpty())
        return Status::cause(Status::Code::Failed)
            .withLogWords(QStringLiteral("no Wine prefix: neither WINEPREFIX nor the data folder is known"));
    std::lock_guard<std::mutex> lock(g_prepareMutex);
    bool made = prefixIsMade();
    // A mark left before the program checked its prefixes may stand on a prefix whose making was
    // broken off: it is checked once, and made again when no program runs in it.
    if (made && isOwnPrefix() && readMark(pfx) != kCheckedText) {
        if (const Status check = checkPrefix(pfx, timeoutMs); check) {
            writeMark(pfx);
        } else {
            if (ProgramRunner::closed()) return Status::cause(Status::Code::Cancelled).withLogWords(check.logWords());
            LOG_WARN("the Wine prefix {} does not work ({}): it is made again", pfx, check.logWords());
            made = false;
        }
    }
    if (!made) {
        if (Status making = makePrefix(pfx, timeoutMs); !making) return making;
    }
    // The links of a prefix the user named are the user's own setup.
    if (isOwnPrefix() && !makeUserFoldersPlain(pfx))
        return Status::cause(Status::Code::Failed)
            .withLogWords(QStringLiteral("the Wine prefix's user folders lead outside it: ") + pfx);
    return Status::success();
}

QByteArray WineEnvironment::readMark(const QString& pfx) {
    QFile mark(pfx + kMadeMark);
    return mark.open(QIODevice::ReadOnly) ? mark.read(64) : QByteArray();
}

void WineEnvironment::writeMark(const QString& pfx) {
    QFile mark(pfx + kMadeMark);
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        mark.write(kCheckedText) != kCheckedText.size())
        LOG_WARN("cannot mark the Wine prefix {} as made", pfx);
}

bool WineEnvironment::endPrefixPrograms(const QString& pfx, int timeoutMs) {
    const WineInstall wine = install();
    if (wine.wineserver.isEmpty()) return false;
    QElapsedTimer clock;
    clock.start();
    const QStringList env{QStringLiteral("WINEPREFIX=") + pfx};
    const auto endThroughServer = [&] {
        ProgramRunner::Limits limits;
        limits.finishTimeoutMs = int(std::max<qint64>(1000, timeoutMs - clock.elapsed()));
        // "-k" kills every process the prefix's server knows, whichever session it runs in
        // (wineboot's rundll32 runs in one of its own), and the server with them; "-w" waits until
        // it is gone.
        ProgramRunner::runArgv({wine.wineserver, QStringLiteral("-k")}, QDir::tempPath(), limits, env);
        return ProgramRunner::runArgv({wine.wineserver, QStringLiteral("-w")}, QDir::tempPath(), limits, env)
            .status.ok();
    };
    bool gone = endThroughServer();
    // A program Wine was starting as the server went had not reached it yet, so the server did not
    // end it: it finds no server, brings up one of its own and runs on (an installation step of a
    // making broken off, for minutes). Such programs are found by the prefix they were started in
    // and ended one by one; the server one of them brought up goes after them.
    const bool own = qEnvironmentVariableIsEmpty("WINEPREFIX") &&
                     QDir::cleanPath(pfx) == QDir::cleanPath(prefixSeam().get());
    for (int round = 0; round < 5; ++round) {
        const std::vector<ProcessInfo> left = prefixProcesses(pfx, own);
        if (left.empty()) return gone;
        if (clock.elapsed() >= timeoutMs) break;
        for (const ProcessInfo& process : left) {
            LOG_INFO("ending {} ({}), left running in the Wine prefix {} after its server ended", process.pid,
                     QString::fromLocal8Bit(process.commandLine), pfx);
            ProcessTable::terminate(process);
        }
        gone = endThroughServer();
    }
    const std::vector<ProcessInfo> left = prefixProcesses(pfx, own);
    if (left.empty()) return gone;
    LOG_WARN("{} programs of the Wine prefix {} still run after it was ended", left.size(), pfx);
    return false;
}

Status WineEnvironment::checkPrefix(const QString& pfx, int timeoutMs) {
    const WineInstall wine = install();
    // Wine's own command interpreter, in each width that runs here: it starts only where the
    // prefix holds the system's libraries, and hands its exit code over.
    QStringList programs{QStringLiteral("C:\\windows\\system32\\cmd.exe")};
    if (wine.runs32Bit) programs << QStringLiteral("C:\\windows\\syswow64\\cmd.exe");
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = timeoutMs;
    // After a quit nothing of the prefix starts (the check would bring its Wine server up again).
    limits.refuseAtShutdown = true;
    for (const QString& program : programs) {
        const RunResult r = ProgramRunner::runArgv(
            {wine.wine, program, QStringLiteral("/c"), QStringLiteral("exit"), QString::number(kCheckCode)},
            QDir::tempPath(), limits, {QStringLiteral("WINEPREFIX=") + pfx});
        if (r.status.ok() && r.exitCode == kCheckCode) continue;
        if (r.status.ok())
            return Status::cause(Status::Code::Failed)
                .withLogWords(QStringLiteral("Windows programs do not start in the Wine prefix %1: %2 ended with "
                                             "exit code %3")
                                  .arg(pfx, program)
                                  .arg(r.exitCode));
        return r.status.withLogWords(QStringLiteral("Windows programs do not start in the Wine prefix %1: %2 %3")
                                         .arg(pfx, program, r.status.logWords()));
    }
    return Status::success();
}

Status WineEnvironment::makePrefix(const QString& pfx, int timeoutMs) {
    // Making a prefix takes half a minute; at shutdown it is not begun (and one begun was ended).
    const auto shuttingDown = [&] {
        return Status::cause(Status::Code::Cancelled)
            .withLogWords(QStringLiteral("the program is shutting down; the Wine prefix is not made: ") + pfx);
    };
    if (ProgramRunner::closed()) return shuttingDown();
    const Result<QStringList> command = wineToolCommand({QStringLiteral("wineboot"), QStringLiteral("-i")});
    if (!command) return command.status();
    const QStringList& argv = command.value();
    if (!QDir().mkpath(pfx))
        return Status::cause(Status::Code::Failed).withLogWords(QStringLiteral("cannot make the Wine prefix ") + pfx);
    QFile::setPermissions(pfx, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A making that was broken off (its mark is still there) begins again in an empty prefix.
    if (QFileInfo::exists(pfx + kMakingMark)) {
        if (Status emptied = emptyHalfMadePrefix(pfx); !emptied) return emptied;
    }
    if (Status marked = writeMakingMark(pfx); !marked) return marked;
    QFile::remove(pfx + kMadeMark);
    LOG_INFO("making the Wine prefix {}", pfx);
    const MakingNotice notice(prefixWatcherSeam().get());
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = timeoutMs;
    limits.refuseAtShutdown = true;
    Status why;
    // Whether all the prefix holds comes from this making (it had no drive_c before).
    const bool fromNothing = !QFileInfo::exists(pfx + QStringLiteral("/drive_c"));
    // A prefix that does not work after one making (one broken off before) is made once more.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // A second making after one from nothing begins in an empty prefix too: that one never worked.
        if (attempt > 1 && fromNothing) {
            if (Status emptied = emptyHalfMadePrefix(pfx); !emptied) return emptied;
            if (Status marked = writeMakingMark(pfx); !marked) return marked;
        }
        // Without its stamp Wine installs everything again, over what a broken-off making left.
        QFile::remove(pfx + kWineStamp);
        // Without their packages Wine would offer to download Mono and Gecko in a dialog.
        const RunResult made = ProgramRunner::runArgv(
            argv, pfx, limits,
            {QStringLiteral("WINEDLLOVERRIDES=mscoree,mshtml="), QStringLiteral("WINEPREFIX=") + pfx});
        if (!made.status) {
            // What wineboot started outside its process group goes with it, so nothing writes
            // into the half-made prefix any more; the mark says it is to be made anew.
            endPrefixPrograms(pfx, 30000);
            if (ProgramRunner::closed()) return shuttingDown();
            return made.status.withLogWords(
                QStringLiteral("wineboot could not make the Wine prefix %1: %2").arg(pfx, made.status.logWords()));
        }
        if (!QFileInfo::exists(pfx + QStringLiteral("/drive_c"))) {
            why = Status::cause(Status::Code::Failed)
                      .withLogWords(QStringLiteral("wineboot made no drive_c in the Wine prefix ") + pfx);
        } else {
            // The registry files, which say the prefix is made, are written when its server ends.
            // A quit meanwhile ends the wait: the making is broken off there, before the check.
            if (!waitForServer(timeoutMs)) {
                if (ProgramRunner::closed()) {
                    endPrefixPrograms(pfx, 30000);
                    return shuttingDown();
                }
                LOG_WARN("the Wine server of the prefix {} did not end in time; the prefix is checked", pfx);
            }
            why = checkPrefix(pfx, timeoutMs);
            if (why) {
                if (isOwnPrefix()) writeMark(pfx);
                QFile::remove(pfx + kMakingMark);
                return Status::success();
            }
        }
        endPrefixPrograms(pfx, 30000);
        if (ProgramRunner::closed()) return shuttingDown();
        LOG_WARN("making the Wine prefix {} (attempt {}): {}", pfx, attempt, why.logWords());
    }
    return why;
}

Status WineEnvironment::writeMakingMark(const QString& pfx) {
    QFile making(pfx + kMakingMark);
    if (making.open(QIODevice::WriteOnly)) return Status::success();
    return Status::cause(Status::Code::Failed)
        .withLogWords(QStringLiteral("cannot write into the Wine prefix ") + pfx);
}

Status WineEnvironment::emptyHalfMadePrefix(const QString& pfx) {
    // A prefix the user named keeps what it holds: Wine installs over it.
    if (!isOwnPrefix()) return Status::success();
    // What a making left never ran a program, so it holds nothing of the user's; but a server it left
    // running, or files it half wrote, can keep the next installation from ever ending. The server
    // goes first, then everything in the folder.
    endPrefixPrograms(pfx, 30000);
    LOG_INFO("emptying the half-made Wine prefix {} before it is made again", pfx);
    if (FileUtil::clearDir(pfx)) return Status::success();
    return Status::cause(Status::Code::Failed)
        .withLogWords(QStringLiteral("cannot empty the half-made Wine prefix ") + pfx);
}

bool WineEnvironment::prefixIsMade() {
    const QString pfx = prefix();
    // A making that was broken off leaves the registry behind (and Wine's own stamp, which it
    // writes early) and its own mark: such a prefix is made anew. The program's own prefix counts
    // as made once its making ran to the end; Wine completes a prefix of the user's own itself.
    return !pfx.isEmpty() && QFileInfo::exists(pfx + QStringLiteral("/system.reg")) &&
           !QFileInfo::exists(pfx + kMakingMark) && (!isOwnPrefix() || QFileInfo::exists(pfx + kMadeMark));
}

bool WineEnvironment::makeUserFoldersPlain(const QString& pfx) {
    const QString realPrefix = QFileInfo(pfx).canonicalFilePath();
    if (realPrefix.isEmpty()) return true;  // nothing made yet, so nothing links out
    const QDir users(pfx + QStringLiteral("/drive_c/users"));
    bool clean = true;
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QDir profile(users.filePath(user));
        for (const QFileInfo& entry :
             profile.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!entry.isSymLink()) continue;
            const QString target = entry.canonicalFilePath();
            if (!target.isEmpty() && (target == realPrefix || FileUtil::strictlyInside(realPrefix, target)))
                continue;
            // Only the link goes; the folder it pointed at (the user's own) stays as it is.
            const QString path = entry.absoluteFilePath();
            if (!QFile::remove(path) || !QDir().mkdir(path)) {
                LOG_WARN("cannot replace the Wine user folder link {}", path);
                clean = false;
                continue;
            }
            LOG_INFO("made the Wine user folder {} a plain folder", path);
        }
    }
    return clean;
}

bool WineEnvironment::waitForServer(int timeoutMs) {
    const WineInstall wine = install();
    if (wine.wineserver.isEmpty()) return false;
    // The server ends once its last program has (and writes the registry then); while other programs
    // keep it up, its next save of the changed registry will do as well.
    const QString registry = prefix() + QStringLiteral("/system.reg");
    const QDateTime before = QFileInfo(registry).lastModified();
    bool saved = false;
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = timeoutMs;
    limits.refuseAtShutdown = true;
    limits.stopRequested = [&] {
        saved = QFileInfo(registry).lastModified() != before;
        return saved;
    };
    const RunResult r =
        ProgramRunner::runArgv({wine.wineserver, QStringLiteral("-w")}, QDir::tempPath(), limits);
    // Stopped by a quit (endAll ended the wait) is no end of the server.
    return r.status.ok() || (r.status.code() == Status::Code::Cancelled && saved);
}

}  // namespace platform
