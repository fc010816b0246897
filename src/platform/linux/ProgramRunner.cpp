#include "platform/ProgramRunner.h"

#include <spawn.h>
#include <sys/types.h>

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::mutex g_locatorMutex;
ProgramRunner::WineLocator g_locator;

bool endsWithCaseless(const QString& text, const QString& suffix) {
    if (text.size() < suffix.size()) return false;
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        QChar a = text.at(text.size() - suffix.size() + i);
        if (a >= QLatin1Char('A') && a <= QLatin1Char('Z')) a = QChar(a.unicode() + 32);
        if (a != suffix.at(i)) return false;
    }
    return true;
}

// Owns the encoded strings for as long as the pointer array handed to the system is in use.
class CStringList {
public:
    explicit CStringList(const QStringList& items) {
        for (const QString& s : items) m_data.push_back(QFile::encodeName(s));
        for (QByteArray& b : m_data) m_ptrs.push_back(b.data());
        m_ptrs.push_back(nullptr);
    }
    char* const* get() { return m_ptrs.data(); }

private:
    std::vector<QByteArray> m_data;
    std::vector<char*> m_ptrs;
};

void fail(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

bool ProgramRunner::isWindowsProgram(const QString& path) {
    return endsWithCaseless(path, QStringLiteral(".exe")) || endsWithCaseless(path, QStringLiteral(".bat"));
}

void ProgramRunner::setWineLocator(WineLocator locator) {
    std::lock_guard<std::mutex> lock(g_locatorMutex);
    g_locator = std::move(locator);
}

QString ProgramRunner::findWine() {
    WineLocator locator;
    {
        std::lock_guard<std::mutex> lock(g_locatorMutex);
        locator = g_locator;
    }
    if (locator) return locator();
    return QStandardPaths::findExecutable(QStringLiteral("wine"));
}

std::shared_ptr<GameProcess> ProgramRunner::start(const Request& request, QString* error) {
    const QFileInfo program(request.program);
    if (!program.isFile()) {
        fail(error, QStringLiteral("no such program: ") + request.program);
        return nullptr;
    }
    if (!QFileInfo(request.workDir).isDir()) {
        fail(error, QStringLiteral("no such working folder: ") + request.workDir);
        return nullptr;
    }

    QStringList argv;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString executable = request.program;
    if (isWindowsProgram(request.program)) {
        const QString wine = findWine();
        if (wine.isEmpty()) {
            fail(error, QStringLiteral("Wine is not installed, so the Windows program %1 cannot run")
                            .arg(request.program));
            return nullptr;
        }
        executable = wine;
        argv << wine;
        // A batch file is a script for the Windows command interpreter, not a program.
        if (endsWithCaseless(request.program, QStringLiteral(".bat")))
            argv << QStringLiteral("cmd") << QStringLiteral("/c");
        argv << request.program;
        if (!request.winePrefix.isEmpty()) env.insert(QStringLiteral("WINEPREFIX"), request.winePrefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    } else {
        if (!program.isExecutable()) {
            fail(error, QStringLiteral("not an executable program: ") + request.program);
            return nullptr;
        }
        argv << request.program;
    }
    argv << request.args;

    CStringList args(argv);
    CStringList envp(env.toStringList());
    const QByteArray exe = QFile::encodeName(executable);
    const QByteArray dir = QFile::encodeName(request.workDir);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    // The child starts with no blocked signals and default handlers, whatever our threads set up.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.constData(), &actions, &attr, args.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        fail(
            error,
            QStringLiteral("cannot start %1: %2").arg(executable, QString::fromLocal8Bit(std::strerror(rc))));
        return nullptr;
    }
    return std::make_shared<GameProcess>(qint64(pid));
}

}  // namespace platform
