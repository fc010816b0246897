#pragma once
// FB Alpha: the game file goes into the emulator's "roms" folder for the run, the executables are
// tried in turn until one keeps running, and its game window is brought forward once it has loaded
// a game. Same thread and ownership rules as Emulator.

#include "emulator/Emulator.h"

class FBAlphaEmulator : public Emulator {
public:
    using Emulator::Emulator;
    bool onLaunch(const QString& romPath, ProcessPtr& process, int exeIndex) override;
    bool onLaunchBefore(const db::Game& game, const QString& romPath) override;
    bool onLaunchFinished(const db::Game& game, const QString& romPath, uint32_t exitCode) override;

    // Without a window system: how long a started executable must keep running to count as started.
    static constexpr int kStartCheckMs = 400;
    // With one: how long a started executable may take to show a window of its own (Wine's first
    // start in a new prefix takes seconds); one that ends before showing one has failed, one still
    // running without one when the time is up counts as started.
    static constexpr int kStartLimitMs = 60000;

protected:
    // "<emuDir>/roms/<file name of romPath>"; empty when there is no usable name.
    QString romCopyPath(const QString& romPath) const;

private:
    // Whether the started program came up: see kStartCheckMs and kStartLimitMs.
    static bool cameUp(const ProcessPtr& candidate);
    void raiseGameWindow(const ProcessPtr& process);
};
