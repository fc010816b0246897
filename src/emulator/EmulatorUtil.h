#pragma once
// Emulator helpers: the folder names of each platform's emulators, the emulator folders, the
// arguments handed to an emulator, the launch of a game and the refresh of the stored emulators
// from the catalogue. getEmuTypeName, getEmulatorDir and buildLaunchParam: any thread. The launch
// functions run on a pool thread and block it until the game ends. mergeEmulators: GUI thread.
// Owns GAME_PROCESS.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "base/Status.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "emulator/GameProcessSlot.h"
#include "records/EmulatorBase.h"

// The game or emulator process a launch is waiting on, and the launch slot that lets only one game
// run at a time. main ends a process still held here at shutdown.
extern GameProcessSlot GAME_PROCESS;

class EmulatorUtil {
    Q_DECLARE_TR_FUNCTIONS(EmulatorUtil)

public:
    // The name of the platform's folder below "Emulator". It matches the EmuType name except for
    // 0 (the translated "all platforms" text) and 146 ("MAMEPLUS"). Empty for a code that is no
    // platform, so callers can refuse to form a folder from it.
    static QString getEmuTypeName(int emuType);

    // APP_DIR/Emulator/<platform folder>/<name>. The name comes from the service, so it must be one
    // safe path component; otherwise, for a code that is no platform (0 included) and while APP_DIR
    // is not set, the result is empty and a warning is logged. Nothing is created.
    static QString getEmulatorDir(int emuType, const std::string& name);
    // The log name of a control mode (0 automatic, 1 gamepad, 2 keyboard); "" for any other value.
    static const char* controlModeName(int mode);

    // The arguments for the emulator program from the row's execute_param template: the template is
    // split into arguments at blanks outside double quotes (the quotes themselves dropped), and the
    // game's value lands inside the argument where its placeholder stood, so blanks and quotes in a
    // path never split or join arguments. The first "~" stands for the game's base name; without a
    // "~", the first "@" for romPath; with neither, romPath is appended directly to the template's
    // end. An empty template gives romPath alone.
    static QStringList buildLaunchParam(const db::Emulator& row, QString romPath);

    // Launches the game and returns when it has ended: success then, else why the game could not
    // start (also while another launch is under way: Refused). The caller shows the failure. Where
    // the program was tried and did not run the game (Windows would not start it, a PC game ended at
    // once with an error code or by a signal, a PC game's file is no program), the code is NotRun and
    // its text names no path: it may be shown as it is. Any other failure's words may name paths and
    // the runner's words, for the log.
    static Status launchGame(const db::Game& game, const QString& romPath);
    // Starts the PC game's program in its own folder and waits for its end; a failure when it could
    // not be started or ended at once with an error code or by a signal (see launchGame).
    static Status launchPcGame(const QString& path);
    // Runs the launcher of the game's platform through its hooks; a failure when a step failed, or
    // Windows would not start the emulator (NotRun). A finishing hook that fails once the game has run
    // gives Cancelled: the game did run, the hook logged what went wrong, nothing is to be told.
    static Status launchEmuGame(const db::Game& game, const QString& romPath);
    // The cause for the user of a program's end that means the game did not run: Windows would not
    // start it (`startError`, for a PC game or an emulator), or a PC game's program ended with an
    // error code or by a signal (taken as soon after its start); empty for any other end.
    static QString failedEndText(bool pcGame, uint32_t startError, int signal, uint32_t exitCode);
    // A Windows error number as the user reads it (access denied, file not found, ...).
    static QString windowsErrorText(uint32_t error);

    // Fetches the emulator catalogue; 1 when it was read, the merge then being queued for the GUI
    // thread; else the request's code (with `error` filled by the request).
    static int updateEmulators(std::shared_ptr<std::string> error);
    // Stores the catalogue's emulators: new ones as not installed, and a stored one loses its
    // installed flag when the catalogue's version or update time differs from the stored one.
    static void mergeEmulators(const apifox::EmulatorCatalogue& catalogue);

    // The Wine prefix Windows programs run in: WINEPREFIX when set, else APP_DIR/wine.
    static QString winePrefix();
    // Ends the user's processes named `fileName` whose program lies inside `folder` (for a program
    // under Wine: the Windows path it was started with, mapped back; for a script: the cmd, or the
    // launcher, whose arguments name it; and the Windows launcher that started a copy, whose end
    // ends everything the copy started, in whatever session), with the Wine processes of their
    // process groups (what a copy started: a script's emulator). True when one was ended.
    static bool killRunningCopies(const QString& folder, const QString& fileName);
    // Why a program could not be started, from the runner's failure: logs the runner's words (they
    // stay in the log) and gives the cause: what a Windows program lacks to run here (NoWine,
    // No32BitWine, No32BitSystem), else NotStarted with the program's file name.
    static Status startFailure(const QString& program, const Status& failure);
    // Why the Windows program cannot run here, for the user: Wine missing, 32-bit Wine missing, or a
    // system that cannot run 32-bit programs at all; empty when nothing keeps it from running.
    static QString wineLackText(const QString& program);
};
