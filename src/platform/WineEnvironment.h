#pragma once
// The one Wine environment every Windows program of the program runs in (emulators, PC games,
// component installers, regedit): where Wine is and whether it runs 32-bit programs, the prefix
// (WINEPREFIX when set, else the one the program gives at start-up), which files are Windows programs (by
// their PE header; ".bat"/".cmd" scripts through "cmd /c", ".msi" packages through "msiexec /i"), the
// environment a program gets (the prefix and one WINEDEBUG rule), the argument list that runs it and
// the command line the Windows launcher (zqrun.exe) hands to it. Any thread may call it; the
// installation probe and the launcher's path sit in slots.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "base/Seam.h"
#include "base/Status.h"

namespace platform {

// What of Wine is installed.
struct WineInstall {
    QString wine;            // the wine program; empty: Wine is not installed
    QString wineserver;      // its server program; empty when it cannot be found
    bool runs32Bit = false;  // 32-bit Windows programs can run (a 32-bit Wine is installed)
    // The system executes 32-bit programs at all; false where its kernel cannot (then no 32-bit Wine
    // helps).
    bool system32Bit = true;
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
    // What keeps a program from running here.
    enum class Lack {
        Nothing,
        Wine,         // a Windows program, and Wine is not installed
        Wine32Bit,    // a 32-bit Windows program, and 32-bit Wine is not installed (or broken)
        System32Bit,  // a 32-bit Windows program, and the system cannot run 32-bit programs at all
    };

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
    // Whether prefix() is the program's own (no WINEPREFIX, or WINEPREFIX naming it): only there may
    // the program change how the prefix is set up. A prefix the user named is left as it is.
    static bool isOwnPrefix();

    // Judged by the file's content (PE header), except scripts and packages, judged by their suffix.
    static Kind kindOf(const QString& path);
    static bool isWindowsProgram(const QString& path) { return kindOf(path) != Kind::Native; }
    // The machine type a PE file's header declares; Unknown for anything else.
    static Machine machineOf(const QString& path);

    // What keeps the program from running here; Nothing for a native program. A script lacks what a
    // program it names (a ".exe" in its text, found from its folder) lacks.
    static Lack lackFor(const QString& program);
    // The argument list that runs `program` with `args` (argv[0] is the file to execute): through
    // Wine for a Windows program, directly otherwise. The lack's cause (lackCause, with lackText as
    // its log words) when it cannot run here (lackFor). Wine itself quotes a script's arguments, so
    // this form serves only where the launcher is missing.
    static Result<QStringList> commandFor(const QString& program, const QStringList& args);

    // The Windows launcher: a small Windows program (built beside the program) that starts a
    // Windows program from a command line it is given and writes the program's whole exit code into
    // a file; Wine itself hands the Linux side only the low 8 bits. The one in the slot, else
    // zqrun.exe beside the program; empty when there is none.
    static QString launcherPath();
    static Seam<QString>& launcherSeam();
    // The Windows command line that runs `program` with `args` as the launcher hands it to
    // CreateProcess: a program's path and arguments quoted by the C runtime's rules; a script through
    // "cmd /s /c" with every argument quoted and escaped for cmd; a package through "msiexec /i".
    static QString windowsCommandLine(const QString& program, const QStringList& args);
    // The path a script is handed to Wine's cmd by: the script itself, or, where its folder's path
    // holds a "%" (which Wine's cmd expands once more where the script uses its own path), the
    // script through a link to its folder in the program's cache folder.
    static QString scriptPathForCmd(const QString& script);
    // One argument as a Windows program's C runtime reads it back unchanged.
    static QString quotedForProgram(const QString& arg);
    // One argument of a script: always in quotes, so cmd takes "&", "^", "(", ")" and blanks
    // literally; an inner quote doubled (which keeps cmd's count of quotes even and reads back as
    // one quote) and "%" doubled, since Wine's cmd expands the script's arguments once more.
    static QString quotedForScript(const QString& arg);
    // The argument list that runs one of Wine's own programs ("regedit", "wineboot", ...); NoWine
    // when Wine is not installed.
    static Result<QStringList> wineToolCommand(const QStringList& toolAndArgs);
    // The environment a Windows program gets: ours, with WINEPREFIX set to prefix(), WINEDEBUG
    // "-all" unless the user chose a WINEDEBUG of their own (the one rule for every Wine run), and a
    // UTF-8 locale for the characters where ours is none (Wine reads arguments and file names in
    // it), the language kept. Wine's loader of DOS and 16-bit programs is turned off, as 64-bit
    // Windows has none: such a file (or a damaged program that reads as one) fails to start.
    static QStringList environment();

    // Makes the prefix when it is not made yet (wineboot, waited for at most timeoutMs, then a check
    // that a Windows program runs in it; a prefix failing the check is made once more) and, in the
    // program's own prefix, makes its user folders plain folders inside it. A failure, saying why in
    // its log words, when the prefix cannot be used (Failed; NoWine; NotStarted, TimedOut or Cancelled
    // as wineboot's run ended), or would have to be made while the program shuts down (Cancelled). A
    // making broken off (the program quit) ends every program it started and is begun anew on the
    // next call.
    static Status preparePrefix(int timeoutMs);
    // Told on the thread that makes a new prefix when the making begins (true) and when it has
    // ended, however it ended (false); empty: nobody is told. Making a prefix takes a good while (the
    // first start of a Windows program waits for it), so the window shows a note meanwhile.
    using PrefixWatcher = std::function<void(bool making)>;
    static Seam<PrefixWatcher>& prefixWatcherSeam();
    // Whether prefix() is made: it has its registry, no making of ours was broken off in it, and the
    // program's own prefix was made to the end (a making broken off, at shutdown, is begun anew on
    // the next start).
    static bool prefixIsMade();
    // Whether a Windows program starts in the prefix and hands its exit code over (Wine's cmd, in
    // each width that runs here); otherwise, and once the program quits, a failure saying why in its
    // log words (Failed: the program ran and did not hand the code over; else how its run failed).
    static Status checkPrefix(const QString& prefix, int timeoutMs);
    // Ends every Windows program that runs in the prefix, whatever session it runs in, and its
    // Wine server; waits at most timeoutMs for the server to be gone. True when it is.
    static bool endPrefixPrograms(const QString& prefix, int timeoutMs);
    // Replaces each link that Wine made from the prefix's user folders (Documents, Desktop, Music,
    // ...) to folders outside the prefix by an empty plain folder; what the link pointed at is left
    // untouched. True when no such link remains.
    static bool makeUserFoldersPlain(const QString& prefix);
    // Waits until the prefix's Wine server has ended (it writes the registry files when it ends), or
    // has saved the registry, at most timeoutMs; true when it has. False when the wait was ended
    // (the program quits) or is refused because the program is quitting.
    static bool waitForServer(int timeoutMs);

    // Why the program cannot run, for the log: what is lacking and what the user can do.
    static QString lackText(const QString& program, Lack lack);
    // The failure a lack makes (NoWine, No32BitWine, No32BitSystem); success for Nothing.
    static Status lackCause(Lack lack);
    // lackText for a 32-bit program on this installation.
    static QString missing32BitText(const QString& program);

private:
    // Runs wineboot into the prefix and marks the program's own one as made once it ran to its end
    // and the prefix passed the check.
    static Status makePrefix(const QString& prefix, int timeoutMs);
    // Empties the program's own prefix before a making that follows one broken off or failed,
    // after ending its server; a prefix the user named is left as it is.
    static Status emptyHalfMadePrefix(const QString& prefix);
    // The mark that a making runs in the prefix, until it ended with a prefix that works.
    static Status writeMakingMark(const QString& prefix);
    static QByteArray readMark(const QString& prefix);
    static void writeMark(const QString& prefix);
};

}  // namespace platform
