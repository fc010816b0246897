#pragma once
// The main window: for now a plain window with the program's title, its tray icon, the toasts and
// the start-up work (the start-up reports on the pool, then the gamepad loop). GUI thread only.
// Owns the tray icon (as its child).

#include <QMainWindow>

class QCloseEvent;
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
