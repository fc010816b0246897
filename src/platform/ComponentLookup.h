#pragma once
// Where the runtime-component checks look: the installed-programs list of the system (the Uninstall
// keys of the machine registry, in the 32-bit and 64-bit views) and the 32-bit system folder. On
// Linux that is the Wine prefix; without Wine nothing is installed. Implementations are safe to call
// from any thread.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace platform {

class ComponentLookup {
public:
    enum class View { Bit32, Bit64 };

    virtual ~ComponentLookup() = default;
    // "DisplayName" of every subkey of the Uninstall key that has one; nullopt when the key cannot
    // be opened in that view.
    virtual std::optional<QStringList> uninstallDisplayNames(View view) const = 0;
    // True when the system has a 64-bit view besides the 32-bit one.
    virtual bool is64BitSystem() const = 0;
    // The folder of 32-bit system libraries on a 64-bit system ("SysWOW64"); empty when unknown.
    virtual QString sysWow64Dir() const = 0;
    // Reads the installed-programs list afresh from the running system, for a check right after an
    // installer: Wine writes the prefix's registry files only when its server ends or every half
    // minute, so the Wine lookup asks the server's live registry (through regedit) and answers from
    // that until the files are written again. Blocks for a moment; not for the GUI thread.
    virtual void refresh() {}

    // The running system's lookup.
    static std::shared_ptr<ComponentLookup> system();
};

}  // namespace platform
