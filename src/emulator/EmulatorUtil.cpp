#include "emulator/EmulatorUtil.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <map>
#include <vector>

#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "db/DbConvert.h"
#include "db/DbUtil.h"
#include "platform/ProcessTable.h"
#include "platform/ProgramRunner.h"
#include "platform/WindowOps.h"
#include "platform/WineEnvironment.h"
#include "platform/WinePath.h"
#include "records/EmuType.h"
#include "system/ProcessUtil.h"
#include "webapi/ZQHttp.h"

namespace {

// The path with its links resolved as far as it exists; a missing file keeps its cleaned text.
QString canonicalOrClean(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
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
    // Before the start-up has set the data folder the path would begin at the file system's root.
    if (APP_DIR.isEmpty()) {
        LOG_WARN("no emulator folder for '{}': the program's data folder is not set", folder);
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

int EmulatorUtil::updateEmulators(std::shared_ptr<std::string> error) {
    auto catalogue = std::make_shared<apifox::EmulatorCatalogue>();
    // The caller (the start-up) goes on from the code and the text as they came.
    const int code = ZQHttp::getEmulators(*catalogue, error);
    if (!ZQHttp::statusOf(code, error)) return code;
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
            if (!toDbEmulator(entry, row)) {
                LOG_WARN("skipped catalogue emulator {}", entry.emulatorid);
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

namespace {

// The forms a program's path takes in a process's arguments: ours (as given and with its links
// resolved) and the Windows one Wine shows.
QStringList pathForms(const QString& folder, const QString& root, const QString& fileName) {
    QStringList forms;
    for (const QString& dir : {root, QDir::cleanPath(FileUtil::absolutePath(folder))}) {
        const QString path = dir + QLatin1Char('/') + fileName;
        if (!forms.contains(path)) forms << path << platform::WinePath::toWindows(path);
    }
    return forms;
}

bool isWineProcess(const platform::ProcessInfo& process) {
    return FileUtil::fileName(process.exePath).startsWith(QLatin1String("wine"));
}

// A running copy of `fileName` from inside `root`. Under Wine the program file is Wine's loader; the
// program shows as an argument (the first or the one after the loader), as the Windows path of the
// .exe or as its path here. Only a loader's arguments count: another program merely handed the file
// is no running copy. A script runs in cmd (or the launcher), whose arguments name its path. The
// Windows launcher names the program it started, in quotes, as long as anything of that program
// runs: it stands for the copy even when the program itself has ended and left what it started
// (ending the launcher ends all of it).
bool isRunningCopy(const platform::ProcessInfo& process, const QString& root, const QString& fileName,
                   const QStringList& scriptForms, const QStringList& forms) {
    if (ProcessUtil::matchesName(process, fileName) &&
        FileUtil::strictlyInside(root, canonicalOrClean(process.exePath)))
        return true;
    if (!isWineProcess(process)) return false;
    const QString line = QString::fromUtf8(process.commandLine);
    for (const QString& form : scriptForms)
        if (line.contains(form, Qt::CaseInsensitive)) return true;
    if (FileUtil::fileName(QString::fromUtf8(process.argv0))
            .compare(QLatin1String("zqrun.exe"), Qt::CaseInsensitive) == 0) {
        for (const QString& form : forms)
            if (line.contains(QLatin1Char('"') + form + QLatin1Char('"'), Qt::CaseInsensitive)) return true;
    }
    const QString prefix = EmulatorUtil::winePrefix();
    for (const QByteArray& arg : {process.argv0, process.argv1}) {
        const QString shown = QString::fromUtf8(arg);
        const qsizetype cut =
            std::max(shown.lastIndexOf(QLatin1Char('/')), shown.lastIndexOf(QLatin1Char('\\')));
        if (shown.mid(cut + 1).compare(fileName, Qt::CaseInsensitive) != 0) continue;
        const QString mapped =
            shown.startsWith(QLatin1Char('/')) ? shown : platform::WinePath::toUnix(shown, prefix);
        if (!mapped.isEmpty() && FileUtil::strictlyInside(root, canonicalOrClean(mapped))) return true;
    }
    return false;
}

}  // namespace

bool EmulatorUtil::killRunningCopies(const QString& folder, const QString& fileName) {
    if (folder.isEmpty() || fileName.isEmpty()) return false;
    // Nothing can run from a folder that isn't there.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return false;
    std::vector<platform::ProcessInfo> processes;
    if (!platform::ProcessTable::list(processes)) return false;
    const qint64 self = platform::ProcessTable::currentPid();
    const uint uid = platform::ProcessTable::currentUid();
    qint64 ownGroup = 0;
    for (const platform::ProcessInfo& process : processes)
        if (process.pid == self) ownGroup = process.pgid;
    const bool script =
        platform::WineEnvironment::kindOf(fileName) == platform::WineEnvironment::Kind::Script;
    const QStringList forms = pathForms(folder, root, fileName);
    const QStringList scriptForms = script ? forms : QStringList();

    // A copy's process group holds what it started: under Wine a script's cmd and the emulator it
    // runs, which is ended with it. Of a group, only Wine's processes are ended (a shell or a file
    // manager that started a copy shares its group).
    std::vector<qint64> groups, copies;
    bool ended = false;
    for (const platform::ProcessInfo& process : processes) {
        if (process.pid == self || process.uid != uid) continue;
        if (!isRunningCopy(process, root, fileName, scriptForms, forms)) continue;
        copies.push_back(process.pid);
        if (process.pgid > 0 && process.pgid != ownGroup) groups.push_back(process.pgid);
        if (platform::ProcessTable::terminate(process)) {
            LOG_INFO("ended running copy {} ({})", process.pid, fileName);
            ended = true;
        }
    }
    for (const platform::ProcessInfo& process : processes) {
        if (process.pid == self || process.uid != uid || !isWineProcess(process)) continue;
        if (std::find(groups.begin(), groups.end(), process.pgid) == groups.end()) continue;
        if (std::find(copies.begin(), copies.end(), process.pid) != copies.end()) continue;
        if (platform::ProcessTable::terminate(process)) {
            LOG_INFO("ended {} ({}), started with a running copy of {}", process.pid, process.comm, fileName);
            ended = true;
        }
    }
    return ended;
}

QString EmulatorUtil::wineLackText(const QString& program) {
    return platform::WineEnvironment::lackCause(platform::WineEnvironment::lackFor(program)).text();
}

Status EmulatorUtil::startFailure(const QString& program, const Status& failure) {
    LOG_WARN("cannot start {}: {}", program, failure.logWords());
    return failure;
}

const char* EmulatorUtil::controlModeName(int mode) {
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
