#include "utils/emulator/EmulatorUtil.h"

#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <map>
#include <vector>

#include "db/DbConvert.h"
#include "db/DbUtil.h"
#include "emulator/EmuType.h"
#include "emulator/Emulator.h"
#include "platform/ProcessTable.h"
#include "platform/ProgramRunner.h"
#include "platform/WindowOps.h"
#include "platform/WineEnvironment.h"
#include "platform/WinePath.h"
#include "utils/core/AppConfig.h"
#include "utils/core/AppUtil2.h"
#include "utils/core/FileUtil.h"
#include "utils/core/Handler.h"
#include "utils/core/Log.h"
#include "utils/core/ProcessUtil.h"
#include "utils/core/ZqUtil.h"
#include "utils/net/ZQHttp.h"

GameProcessSlot GAME_PROCESS;

namespace {

// A running copy of the emulator needs a moment to let go of its files once it has been ended.
constexpr int kAfterKillPauseMs = 500;

const char* controlModeName(int mode) {
    switch (mode) {
        case 0:
            return "AUTO";
        case 1:
            return "GAMEPAD";
        case 2:
            return "KEYBOARD";
        default:
            return "";
    }
}

bool strictlyInside(const QString& root, const QString& path) {
    return !root.isEmpty() && !path.isEmpty() &&
           path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// The path with its links resolved as far as it exists; a missing file keeps its cleaned text.
QString canonicalOrClean(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A PC game's program comes from the library row (the service's play address below the game's
// folder): it must stay inside that folder.
bool programInsideGame(const db::Game& game, const QString& program) {
    const QString folder = QString::fromStdString(game.save_menu);
    if (folder.isEmpty() || program.size() <= folder.size() + 1 || !program.startsWith(folder)) return false;
    const QChar sep = program.at(folder.size());
    if (sep != QLatin1Char('/') && sep != QLatin1Char('\\')) return false;
    return FileUtil::resolveInside(folder, program.mid(folder.size() + 1), nullptr);
}

// Holds the launch slot for the length of one launch.
class LaunchSlotGuard {
public:
    ~LaunchSlotGuard() { GAME_PROCESS.endLaunch(); }
};

// Waits for the end of the process while GAME_PROCESS shows it to the rest of the program.
void waitAsGameProcess(const std::shared_ptr<platform::GameProcess>& process) {
    GAME_PROCESS.set(process);
    process->wait(-1);
    GAME_PROCESS.clear();
}

}  // namespace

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

QString EmulatorUtil::getEmulatorDir(int emuType, const std::string& name) {
    const QString platform = emuType == EmuType::ALLEMULATOR ? QString() : getEmuTypeName(emuType);
    const QString folder = QString::fromStdString(name);
    if (platform.isEmpty() || !FileUtil::isSafeName(folder)) {
        LOG_WARN("no emulator folder for platform {} and name '{}'", emuType, folder);
        return QString();
    }
    return APP_DIR + QStringLiteral("/Emulator/") + platform + QLatin1Char('/') + folder;
}

QStringList EmulatorUtil::buildLaunchParam(const db::Emulator& row, QString romPath) {
    const QString pattern = QString::fromStdString(row.execute_param);
    if (pattern.isEmpty()) return romPath.isEmpty() ? QStringList() : QStringList{romPath};

    // Where the game's value goes and what it is; with no placeholder it follows the template.
    qsizetype at = pattern.indexOf(QLatin1Char('~'));
    QString value;
    if (at >= 0) {
        value = FileUtil::baseName(romPath);
    } else {
        at = pattern.indexOf(QLatin1Char('@'));
        if (at < 0) at = pattern.size();
        value = romPath;
    }

    QStringList args;
    QString current;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i <= pattern.size(); ++i) {
        if (i == at) {
            // Inserted as it is, never re-read: its blanks and quotes belong to the value.
            current += value;
            inArg = inArg || !value.isEmpty();
            continue;
        }
        if (i == pattern.size()) break;
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inArg = true;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArg) args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args << current;
    return args;
}

void EmulatorUtil::launchGame(const db::Game& game, const QString& romPath) {
    if (!GAME_PROCESS.tryBeginLaunch()) {
        AppUtil2::warning(tr("请先关闭上个游戏"));
        return;
    }
    LaunchSlotGuard slot;
    LOG_INFO("launch game. id: {}, name: {}, emu type: {}", game.id, game.name, game.emu_type);
    if (game.emu_type == EmuType::PC) {
        if (!programInsideGame(game, romPath)) {
            LOG_WARN("refused to start {}: not inside the game's folder", romPath);
            return;
        }
        launchPcGame(romPath);
    } else {
        launchEmuGame(game, romPath);
    }
}

bool EmulatorUtil::launchPcGame(const QString& path) {
    const QString name = FileUtil::fileName(path);
    const QString folder = FileUtil::parentDir(path);
    if (!FileUtil::isSafeName(name) || folder.isEmpty()) {
        LOG_WARN("refused to start {}: not a program path", path);
        return false;
    }
    killRunningCopies(folder, name);

    platform::ProgramRunner::Request request;
    request.program = FileUtil::absolutePath(path);
    request.workDir = FileUtil::absolutePath(folder);
    QString error;
    const auto process = platform::ProgramRunner::start(request, &error);
    if (!process) {
        reportStartFailure(request.program, error);
        return false;
    }
    waitAsGameProcess(process);
    return true;
}

bool EmulatorUtil::launchEmuGame(const db::Game& game, const QString& romPath) {
    const std::shared_ptr<Emulator> launcher = Emulator::createByType(game.emu_type);
    if (!launcher) {
        LOG_WARN("not exist emu by type {}", game.emu_type);
        return false;
    }
    const int mode = AppConfig::instance ? AppConfig::instance->resolveControlMode() : 2;
    LOG_INFO("control mode: {}", controlModeName(mode));

    const QString program = launcher->executablePath(0);
    if (program.isEmpty()) return false;
    if (killRunningCopies(launcher->emuDir, FileUtil::fileName(program))) {
        platform::WindowOps::instance()->sleepMs(kAfterKillPauseMs);
    }

    if (!launcher->onCopyConfig(romPath, false, mode)) return false;
    if (!launcher->onLaunchBefore(game, romPath)) return false;
    Emulator::ProcessPtr process;
    if (!launcher->onLaunch(romPath, process, 0)) return false;
    if (!launcher->onLaunchLater(process, game, romPath)) return false;

    uint32_t exitCode = 0;
    if (process) {
        waitAsGameProcess(process);
        exitCode = process->exitCode();
    }
    if (!launcher->onCopyConfig(romPath, true, mode)) return false;
    const bool result = launcher->onLaunchFinished(game, romPath, exitCode);
    if (process) process->terminate();
    return result;
}

int EmulatorUtil::updateEmulators(std::shared_ptr<std::string> error) {
    auto catalogue = std::make_shared<apifox::EmulatorCatalogue>();
    const int code = ZQHttp::getEmulators(*catalogue, error);
    if (code != 1) return code;
    Handler::runInMain([catalogue] { mergeEmulators(*catalogue); });
    return 1;
}

void EmulatorUtil::mergeEmulators(const apifox::EmulatorCatalogue& catalogue) {
    // The whole catalogue in one transaction: one disk sync instead of one per emulator.
    DbUtil::Transaction batch;
    for (const auto& group : catalogue) {
        for (const apifox::EmulatorBase& entry : group.second) {
            db::Emulator row;
            DbUtil::getById(entry.emulatorid, row);
            const std::string storedVersion = row.version;
            const std::string storedTime = row.update_time;
            try {
                toDbEmulator(entry, row);
            } catch (const std::exception& e) {
                LOG_WARN("skipped catalogue emulator {}: {}", entry.emulatorid, e.what());
                continue;
            }
            // A changed emulator must be fetched again before a game uses it.
            if (entry.version != storedVersion || entry.updatetime != storedTime) row.installed = false;
            DbUtil::replace(row);
        }
    }
    batch.commit();
}

QString EmulatorUtil::winePrefix() {
    return platform::WineEnvironment::prefix();
}

bool EmulatorUtil::killRunningCopies(const QString& folder, const QString& fileName) {
    if (folder.isEmpty() || fileName.isEmpty()) return false;
    // Nothing can run from a folder that isn't there.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return false;
    std::vector<platform::ProcessInfo> processes;
    if (!platform::ProcessTable::list(processes)) return false;
    const qint64 self = platform::ProcessTable::currentPid();
    const uint uid = platform::ProcessTable::currentUid();
    const QString prefix = winePrefix();
    bool ended = false;
    for (const platform::ProcessInfo& process : processes) {
        if (process.pid == self || process.uid != uid) continue;
        bool inside = ProcessUtil::matchesName(process, fileName) &&
                      strictlyInside(root, canonicalOrClean(process.exePath));
        // Under Wine the program file is Wine's loader; the program shows as an argument (the first
        // or the one after the loader), as the Windows path of the .exe or as its path here. Only a
        // loader's arguments count: another program merely handed the file is no running copy.
        const bool wineLoader = FileUtil::fileName(process.exePath).startsWith(QLatin1String("wine"));
        for (const QByteArray& arg : {process.argv0, process.argv1}) {
            if (inside || !wineLoader) break;
            const QString shown = QString::fromUtf8(arg);
            const qsizetype cut =
                std::max(shown.lastIndexOf(QLatin1Char('/')), shown.lastIndexOf(QLatin1Char('\\')));
            if (shown.mid(cut + 1).compare(fileName, Qt::CaseInsensitive) != 0) continue;
            const QString mapped =
                shown.startsWith(QLatin1Char('/')) ? shown : platform::WinePath::toUnix(shown, prefix);
            inside = !mapped.isEmpty() && strictlyInside(root, canonicalOrClean(mapped));
        }
        if (!inside) continue;
        if (platform::ProcessTable::terminate(process)) {
            LOG_INFO("ended running copy {} ({})", process.pid, fileName);
            ended = true;
        }
    }
    return ended;
}

void EmulatorUtil::reportStartFailure(const QString& program, const QString& error) {
    LOG_WARN("cannot start {}: {}", program, error);
    if (!platform::ProgramRunner::isWindowsProgram(program)) return;
    const platform::WineInstall wine = platform::WineEnvironment::install();
    if (wine.wine.isEmpty()) {
        AppUtil2::warning(tr("没有安装 Wine，无法启动 Windows 程序"));
    } else if (platform::WineEnvironment::machineOf(program) == platform::WineEnvironment::Machine::X86 &&
               !wine.runs32Bit) {
        AppUtil2::warning(tr("这是 32 位 Windows 程序，需要安装 32 位 Wine（wine32:i386）"));
    }
}
