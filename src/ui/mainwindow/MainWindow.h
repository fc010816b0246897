#pragma once
// The main window. GUI thread only.

#include <QMainWindow>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

public slots:
    // A second start of the program asks for this: activate the window, then show it normal, so a
    // hidden (tray) or minimized window comes back.
    void bringToFront();
};
