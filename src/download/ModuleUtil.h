#pragma once
// Runtime components (DirectX, C runtimes and the like) that emulators need: whether one is
// installed, which an emulator still lacks, and running a downloaded installer. The checks may run
// on any thread; isDependencyMissing and getMissingModules read the database, so on the GUI thread;
// installModule blocks its thread (the download worker) while the installer runs. Its slots hold the
// lookup and installer in use (the system's unless a test put others in place).

#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Seam.h"
#include "base/Status.h"
#include "download/DownloadTask.h"
#include "platform/ComponentLookup.h"
#include "platform/InstallerRunner.h"
#include "records/ModuleResp.h"

class ModuleUtil {
    Q_DECLARE_TR_FUNCTIONS(ModuleUtil)

public:
    static constexpr int INSTALL_START_TIMEOUT_MS = 30000;
    static constexpr int INSTALL_FINISH_TIMEOUT_MS = 900000;
    // This component is recognised by its libraries, not by the installed-programs list.
    static inline const std::string DIRECTX9_PATTERN = "DirectX9c x86";

    // True when an installed program's display name contains a match of the pattern (an ECMAScript
    // regular expression, UTF-8). An empty or malformed pattern is never installed.
    static bool isInstalledByName(const std::string& pattern);
    static bool isInstalled(const apifox::Module& module);
    // All of d3dx9_24.dll to d3dx9_43.dll are present in the 32-bit system folder.
    static bool isDirectX9Installed();
    static bool findUninstallEntry(const std::string& pattern, platform::ComponentLookup::View view);

    // The platform's emulator has a group of required components none of which is installed.
    static bool isDependencyMissing(std::int64_t emuType);
    // Appends the component to fetch for each unmet group, in order; true when `out` is not empty.
    static bool getMissingModules(std::int64_t emuType, std::vector<apifox::Module>& out);
    // A copy of the first component with the id in moduleList.
    static std::optional<apifox::Module> findModule(std::int64_t id);

    // Runs the component's downloaded installer (TMP_DIR + exe_name, with its params) and judges the
    // result by the installed check alone. Writes `status` (apifox::ModuleStatus) into `module` and
    // into moduleList's entry: installing while the installer runs, installed, else not installed.
    // `stopRequested` ends the wait early. When the component is not installed, the failure's cause
    // is how the installer ran (NotFound: its file is missing; NotStarted; NoWine, No32BitWine,
    // No32BitSystem; TimedOut; Cancelled: stopped; Failed: it ended without installing it) and its
    // text says why and what to do (failureText); the runner's own words go to the log. A program
    // name the service gave that names no file in the temporary folder is Refused, without words.
    static Status installModule(apifox::Module& module, const std::function<bool()>& stopRequested = {});
    // Why the installer `program` left the component uninstalled, in the user's language, with what
    // to do: `run` is how it ran (NotStarted, without log words, when its file was missing).
    static QString failureText(const platform::RunResult& run, const QString& program);

    // The component lookup and the installer runner in use; by default the system's.
    static Seam<std::shared_ptr<platform::ComponentLookup>>& lookupSeam();
    static Seam<std::shared_ptr<platform::InstallerRunner>>& installerSeam();
};
