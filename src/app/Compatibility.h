#pragma once
// Takes over a previous installation of the program once: its settings file, its store games (in
// place) and its locally added games. GUI thread, during start-up before any window or background
// work exists; owns nothing. AppConfig's FirstRun records that the takeover has been done.

// The whole takeover. The old installation is found through its uninstall entry in the Wine
// prefix's registry (WineRunner::prefix); without one nothing changes and the next start looks
// again. Call once per program start, after DbUtil::init.
void compatibility();
