#pragma once
// The launcher of one installed emulator: starts its program for a game and gives each emulator
// family its hooks around the run. A launcher lives for one launch (or one configuration run) on
// the thread that made it; it owns a copy of its database row and nothing else. Made by create().

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "base/Seam.h"
#include "base/Status.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "platform/GameProcess.h"
#include "records/ConfigItem.h"

class Emulator {
public:
    using ProcessPtr = std::shared_ptr<platform::GameProcess>;

    explicit Emulator(const db::Emulator& row);
    virtual ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // The launcher class for the row (never null).
    static std::shared_ptr<Emulator> create(const db::Emulator& row);
    // The launcher of the first stored emulator of the platform; null when none is stored.
    static std::shared_ptr<Emulator> createByType(int emuType);
    // What createByType makes the launcher with while the slot holds a function (so tests can
    // watch a launch through its hooks); empty: create(). Replaced before launches start.
    using Factory = std::function<std::shared_ptr<Emulator>(const db::Emulator& row)>;
    static Seam<Factory>& factorySeam();

    // Every hook accepts an empty romPath and an empty game (a configuration run of the emulator
    // alone); false from a hook ends the launch.

    // Starts the emulator for the game; `process` receives the started program.
    virtual bool onLaunch(const QString& romPath, ProcessPtr& process, int exeIndex);
    // Starts executes[exeIndex] in the emulator folder with the given arguments.
    virtual bool launchWithParam(const QString& romPath, ProcessPtr& process, int exeIndex,
                                 const QStringList& params);
    // Copies the row's configuration items into the emulator (back = false) or back out of it
    // (back = true), for the input mode's user folder (controlMode 2 keyboard, else gamepad). Waits
    // for registry imports, so they are in place when the emulator starts. Always true: a setting
    // that cannot be copied never stops a launch.
    virtual bool onCopyConfig(const QString& romPath, bool back, int controlMode);
    virtual bool onLaunchBefore(const db::Game& game, const QString& romPath);
    // process may be null.
    virtual bool onLaunchLater(const ProcessPtr& process, const db::Game& game, const QString& romPath);
    virtual bool onLaunchFinished(const db::Game& game, const QString& romPath, uint32_t exitCode);

    // Resolves the item's source and target in place into the paths (or registry key) a copy in
    // the given direction uses, against the Documents folder of the emulators' Wine prefix; false
    // when the item is to be skipped (see ConfigCopy).
    static bool resolveConfigPaths(apifox::ConfigItem& item, const QString& stem, const QString& emulatorDir,
                                   bool back, int controlMode);

    // The program file of executes[exeIndex] inside the emulator folder; empty, with a log line,
    // when the index is out of range or the entry would lead outside the folder.
    QString executablePath(int exeIndex) const;
    // The rom path as executes[exeIndex] must be given it (Wine's drive form for a Windows program).
    QString romArgument(const QString& romPath, int exeIndex) const;

    // Why the last hook that returned false failed; success when it did not say.
    const Status& failure() const { return m_failure; }

    const db::Emulator emulator;
    // Empty when the row names no usable folder; nothing is then started.
    const QString emuDir;

protected:
    void setFailure(Status failure) { m_failure = std::move(failure); }

private:
    Status m_failure;
};
