#pragma once
// The one Wine environment every Windows program of the program runs in (emulators, PC games,
// component installers, regedit): where Wine is and whether it runs 32-bit programs, the prefix
// (WINEPREFIX when set, else the one the program gives at start-up), which files are Windows programs (by
// their PE header; ".bat"/".cmd" scripts through "cmd /c", ".msi" packages through "msiexec /i"), the
// environment a program gets (the prefix and one WINEDEBUG rule) and the argument list that runs it.
// Any thread may call it; the installation probe sits in a slot.

#include <QString>
#include <QStringList>
#include <functional>

#include "base/Seam.h"

namespace platform {

// What of Wine is installed.
struct WineInstall {
    QString wine;            // the wine program; empty: Wine is not installed
    QString wineserver;      // its server program; empty when it cannot be found
    bool runs32Bit = false;  // 32-bit Windows programs can run (a 32-bit Wine is installed)
};

class WineEnvironment {
public:
    enum class Kind {
        Native,   // anything that is not a Windows program: started directly
        Program,  // a PE executable
        Script,   // a ".bat"/".cmd" file for the Windows command interpreter
        Package,  // a ".msi" installer package
    };
    enum class Machine { Unknown, X86, X64, Other };

    // The installation as found on this machine (or as the probe says).
    static WineInstall install();
    // The search for Wine that install() asks while the slot holds one (tests take Wine away, or
    // 32-bit support, or point at a stand-in); empty: the search of the system.
    using Probe = std::function<WineInstall()>;
    static Seam<Probe>& probeSeam();

    // WINEPREFIX when set, else the program's own prefix from prefixSeam(); empty when neither is
    // known.
    static QString prefix();
    // The program's own prefix (its data folder's "wine"), put in by the application at start-up;
    // empty until then.
    static Seam<QString>& prefixSeam();

    // Judged by the file's content (PE header), except scripts and packages, judged by their suffix.
    static Kind kindOf(const QString& path);
    static bool isWindowsProgram(const QString& path) { return kindOf(path) != Kind::Native; }
    // The machine type a PE file's header declares; Unknown for anything else.
    static Machine machineOf(const QString& path);

    // The argument list that runs `program` with `args` (argv[0] is the file to execute): through
    // Wine for a Windows program, directly otherwise. False with `error` set when it cannot run here
    // (no Wine, a 32-bit program without 32-bit Wine).
    static bool commandFor(const QString& program, const QStringList& args, QStringList* argv,
                           QString* error);
    // The argument list that runs one of Wine's own programs ("regedit", "wineboot", ...).
    static bool wineToolCommand(const QStringList& toolAndArgs, QStringList* argv, QString* error);
    // The environment a Windows program gets: ours, with WINEPREFIX set to prefix() and WINEDEBUG
    // "-all" unless the user chose a WINEDEBUG of their own (the one rule for every Wine run).
    static QStringList environment();

    // Makes the prefix when it does not exist yet (wineboot, waited for at most timeoutMs) and makes
    // its user folders plain folders inside it. False with `error` set when the prefix cannot be used.
    static bool preparePrefix(int timeoutMs, QString* error);
    // Told on the thread that makes a new prefix when the making begins (true) and when it has
    // ended, however it ended (false); empty: nobody is told. Making a prefix takes a good while (the
    // first start of a Windows program waits for it), so the window shows a note meanwhile.
    using PrefixWatcher = std::function<void(bool making)>;
    static Seam<PrefixWatcher>& prefixWatcherSeam();
    // Replaces each link that Wine made from the prefix's user folders (Documents, Desktop, Music,
    // ...) to folders outside the prefix by an empty plain folder; what the link pointed at is left
    // untouched. True when no such link remains.
    static bool makeUserFoldersPlain(const QString& prefix);
    // Waits until the prefix's Wine server has ended (it writes the registry files when it ends), at
    // most timeoutMs; true when it has.
    static bool waitForServer(int timeoutMs);

    // The text shown when a 32-bit program meets a Wine without 32-bit support.
    static QString missing32BitText(const QString& program);
};

}  // namespace platform
