#pragma once
// The signal hub between pages: a removal or a rename on one page reaches the rows and tiles of the
// others without them knowing each other. Made by the main window as its child; emitted and received
// on the GUI thread only.

#include <QObject>
#include <QString>
#include <cstdint>

class SignalMgr : public QObject {
    Q_OBJECT
public:
    // The one hub while the main window exists; null before and after.
    static SignalMgr* instance;

    explicit SignalMgr(QObject* parent = nullptr) : QObject(parent) {}
    ~SignalMgr() override {
        if (instance == this) instance = nullptr;
    }

    // The library game whose start the window has handed to the launch and whose launch is not over
    // yet (starting or running); 0 when none. Its get/start buttons show that it runs.
    static uint64_t runningGame() { return instance ? instance->m_runningGame : 0; }
    void setRunningGame(uint64_t gameId) {
        if (gameId == m_runningGame) return;
        m_runningGame = gameId;
        emit runningGameChanged(gameId);
    }

signals:
    // A library game was removed (its folder deleted, its row gone).
    void gameRemoved(uint64_t gameId);
    // A library game got a new name (its row written); the my-games page follows it whatever
    // became of the tile that asked for it.
    void gameRenamed(uint64_t gameId, const QString& name);
    // An installed emulator was removed (marked not installed, its folder emptied).
    void emulatorRemoved(uint64_t emuId);
    // The game that runs changed (0: none runs now).
    void runningGameChanged(uint64_t gameId);

private:
    uint64_t m_runningGame = 0;
};
