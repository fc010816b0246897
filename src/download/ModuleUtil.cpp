#include "download/ModuleUtil.h"

#include <QFileInfo>
#include <regex>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/StringUtil.h"
#include "db/DbUtil.h"
#include "download/ModuleList.h"
#include "emulator/EmulatorUtil.h"
#include "platform/WineEnvironment.h"

namespace {

std::shared_ptr<platform::ComponentLookup> lookup() {
    return ModuleUtil::lookupSeam().get();
}

std::shared_ptr<platform::InstallerRunner> installer() {
    return ModuleUtil::installerSeam().get();
}

void setStatus(apifox::Module& module, apifox::ModuleStatus status) {
    module.status = status;
    moduleList.setStatus(module.id, status);
}

// A piece that is not a whole decimal number names no component.
std::optional<apifox::Module> componentOfPiece(const std::string& piece) {
    bool ok = false;
    const qlonglong id = QString::fromStdString(piece).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return ModuleUtil::findModule(id);
}

// Walks the emulator's dependency groups; `onUnmet` gets the component reported for each unmet
// group and returns false to stop the walk.
void forEachUnmetGroup(std::int64_t emuType, const std::function<bool(const apifox::Module&)>& onUnmet) {
    db::Emulator emulator;
    if (!DbUtil::getEmulatorByEmuType(emuType, emulator)) return;
    for (const std::string& group : emulator.dependencies) {
        const std::vector<std::string> pieces = StringUtil::split(group, "|");
        if (pieces.empty()) continue;
        bool met = false;
        for (const std::string& piece : pieces) {
            const std::optional<apifox::Module> component = componentOfPiece(piece);
            if (component && ModuleUtil::isInstalled(*component)) {
                met = true;
                break;
            }
        }
        if (met) continue;
        // Only a group whose last choice is a listed component can be fetched; otherwise it is let be.
        const std::optional<apifox::Module> last = componentOfPiece(pieces.back());
        if (last && !onUnmet(*last)) return;
    }
}

}  // namespace

bool ModuleUtil::isInstalledByName(const std::string& pattern) {
    if (pattern.empty()) return false;
    if (pattern == DIRECTX9_PATTERN) return isDirectX9Installed();
    if (findUninstallEntry(pattern, platform::ComponentLookup::View::Bit32)) return true;
    if (!lookup()->is64BitSystem()) return false;
    return findUninstallEntry(pattern, platform::ComponentLookup::View::Bit64);
}

bool ModuleUtil::isInstalled(const apifox::Module& module) {
    return isInstalledByName(module.reg_name.value_or(std::string()));
}

bool ModuleUtil::isDirectX9Installed() {
    const QString dir = lookup()->sysWow64Dir();
    if (dir.isEmpty()) return false;
    for (int n = 24; n <= 43; ++n)
        if (!FileUtil::exists(dir + QStringLiteral("/d3dx9_%1.dll").arg(n))) return false;
    return true;
}

bool ModuleUtil::findUninstallEntry(const std::string& pattern, platform::ComponentLookup::View view) {
    std::regex expression;
    try {
        expression = std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        LOG_WARN("bad component pattern {}: {}", pattern, e.what());
        return false;
    }
    const std::optional<QStringList> names = lookup()->uninstallDisplayNames(view);
    if (!names) {
        // No prefix yet, or a view the prefix does not have: nothing is installed there, no fault.
        LOG_DEBUG("no uninstall key in the prefix registry for this view");
        return false;
    }
    for (const QString& name : *names) {
        const std::string text = name.toStdString();
        try {
            if (std::regex_search(text, expression)) return true;
        } catch (const std::regex_error& e) {
            // A pathological expression can exhaust the matcher; that name just doesn't match.
            LOG_WARN("component pattern {} failed on {}: {}", pattern, text, e.what());
        }
    }
    return false;
}

bool ModuleUtil::isDependencyMissing(std::int64_t emuType) {
    bool missing = false;
    forEachUnmetGroup(emuType, [&](const apifox::Module&) {
        missing = true;
        return false;
    });
    return missing;
}

bool ModuleUtil::getMissingModules(std::int64_t emuType, std::vector<apifox::Module>& out) {
    forEachUnmetGroup(emuType, [&](const apifox::Module& component) {
        out.push_back(component);
        return true;
    });
    return !out.empty();
}

std::optional<apifox::Module> ModuleUtil::findModule(std::int64_t id) {
    return moduleList.find(id);
}

Status ModuleUtil::installModule(apifox::Module& module, const std::function<bool()>& stopRequested) {
    if (module.status && *module.status == apifox::MODULE_INSTALLED) return Status::success();
    const std::string regName = module.reg_name.value_or(std::string());
    if (isInstalledByName(regName)) {
        setStatus(module, apifox::MODULE_INSTALLED);
        return Status::success();
    }
    setStatus(module, apifox::MODULE_INSTALLING);

    // The name comes from the service: it may only name a file directly inside the temporary folder.
    const QString exeName =
        module.exe_name ? QString::fromStdString(*module.exe_name) : QStringLiteral("UNKNOWN");
    if (!FileUtil::isSafeName(exeName) || TMP_DIR.isEmpty()) {
        LOG_WARN("install module {}: refused program name {}", module.name, exeName);
        setStatus(module, apifox::MODULE_NOT_INSTALLED);
        return Status::cause(Status::Code::Refused, {exeName});
    }
    const QString program = TMP_DIR + QLatin1Char('/') + exeName;
    QStringList args;
    if (module.params)
        for (const std::string& p : *module.params) args.append(QString::fromStdString(p));

    // A missing file fails the same way as a program that can't be started.
    const platform::RunResult run = FileUtil::exists(program)
                                        ? installer()->run(program, args, TMP_DIR, INSTALL_START_TIMEOUT_MS,
                                                           INSTALL_FINISH_TIMEOUT_MS, stopRequested)
                                        : platform::RunResult{};
    using Code = Status::Code;
    const Code code = run.status.code();
    if (code == Code::TimedOut || code == Code::Cancelled) {
        // A stop is the caller's (the program quits): no fault of the installer.
        if (code == Code::TimedOut)
            LOG_WARN("install module {} did not finish: timed out", module.name);
        else
            LOG_INFO("install module {} stopped before it finished", module.name);
        setStatus(module, apifox::MODULE_NOT_INSTALLED);
        return Status::failure(code, failureText(run, program));
    }
    // Not started: what a Windows installer lacks to run here, or NotStarted.
    if (!run.status) {
        LOG_WARN("start {} fail.", program);
        if (!run.status.logWords().isEmpty()) LOG_WARN("install module {}: {}", module.name, run.status.logWords());
        setStatus(module, apifox::MODULE_NOT_INSTALLED);
        const Code cause = code != Code::NotStarted ? code : FileUtil::exists(program) ? Code::NotStarted : Code::NotFound;
        return Status::failure(cause, failureText(run, program));
    }

    if (isInstalledByName(regName)) {
        setStatus(module, apifox::MODULE_INSTALLED);
        LOG_INFO("install module {} success", module.name);
        return Status::success();
    }
    setStatus(module, apifox::MODULE_NOT_INSTALLED);
    LOG_WARN("install module {} fail", module.name);
    LOG_WARN("install module {}: exit code {}, signal {}", module.name, run.exitCode, run.signal);
    return Status::failure(Code::Failed, failureText(run, program));
}

QString ModuleUtil::failureText(const platform::RunResult& run, const QString& program) {
    using Code = Status::Code;
    switch (run.status.code()) {
        case Code::NoWine:
        case Code::No32BitWine:
        case Code::No32BitSystem: {
            // What is lacking is what to install.
            const QString lack = EmulatorUtil::wineLackText(program);
            if (!lack.isEmpty()) return lack;
            return tr("无法运行 Windows 安装程序，请检查 Wine 是否已安装并能正常运行，然后重试");
        }
        case Code::Ok:
            break;
        case Code::TimedOut:
            return tr("安装程序在 %1 "
                      "分钟内没有结束，已被终止；请重试，并留意安装程序是否弹出了等待回答的窗口")
                .arg((INSTALL_FINISH_TIMEOUT_MS + 59999) / 60000);
        case Code::Cancelled:
            return tr("安装被中止，请重试");
        default:
            if (!FileUtil::exists(program)) return tr("找不到安装程序文件，请删除此任务后重新下载该组件");
            if (platform::WineEnvironment::isWindowsProgram(program))
                return tr("Wine 没能启动安装程序，请检查 Wine 能否正常运行，然后重试");
            if (!QFileInfo(program).isExecutable())
                return tr(
                    "安装程序不是 Windows 程序，也不是本系统能运行的程序，文件可能已损坏；"
                    "请删除此任务后重新下载该组件");
            return tr("安装程序没有运行起来，请重试");
    }
    if (run.signal != 0) return tr("安装程序被系统终止（信号 %1），请重试").arg(run.signal);
    if (run.exitCode != 0)
        return tr("安装程序结束时报告错误（退出码 %1），组件没有装上；请重试").arg(run.exitCode);
    return tr("安装程序已结束，但没有找到装好的组件；请重试，或在 Wine 中手动运行该安装程序");
}

Seam<std::shared_ptr<platform::ComponentLookup>>& ModuleUtil::lookupSeam() {
    using Slot = Seam<std::shared_ptr<platform::ComponentLookup>>;
    static auto* slot = new Slot(Slot::MadeOnFirstUse{}, &platform::ComponentLookup::system);
    return *slot;
}

Seam<std::shared_ptr<platform::InstallerRunner>>& ModuleUtil::installerSeam() {
    using Slot = Seam<std::shared_ptr<platform::InstallerRunner>>;
    static auto* slot = new Slot(Slot::MadeOnFirstUse{}, &platform::InstallerRunner::system);
    return *slot;
}
