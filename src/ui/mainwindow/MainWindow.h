#pragma once
// The main window: for now a plain window with the program's title, its tray icon, the toasts and
// the start-up work (the start-up reports on the pool, then the gamepad loop). GUI thread only.
// Owns the tray icon (as its child).

#include <QMainWindow>

#include "db/Game.h"

class QCloseEvent;
class ProgressButton;
class Systray;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The one main window while it exists; null before and after. Toasts without a parent show
    // over it.
    static MainWindow* instance;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Systray* tray() const { return m_tray; }

    // The one entry of every get/start button of a game: gets the game when the button reads
    // "获取" and follows no task, starts it when it reads "启动", else does nothing. Acts on the
    // main window; `button` is not null.
    static void onGameButtonClicked(const db::Game& game, ProgressButton* button);
    // Starts a library game: makes sure its emulator and components are installed (else queues
    // their download), lets the user choose a disc, then launches it. `button` may be null (the
    // downloads page's run button).
    void onLaunchGame(const db::Game& game, ProgressButton* button);

public slots:
    // A second start of the program asks for this: show the window normal, so a hidden (tray) or
    // minimized window comes back, and activate it.
    void bringToFront();

protected:
    // Hides to the tray instead of closing when the settings ask for it and the desktop has a tray.
    void closeEvent(QCloseEvent* event) override;

private:
    // The start-up task on THREAD_POOL: the crash report, then the device-change report.
    void runStartupTask();

    Systray* m_tray = nullptr;
    bool m_trayTipShown = false;
};
