#pragma once
// The main window's icon in the system tray with its menu ("显示", "退出"). GUI thread only. Owns the
// tray menu through the main window (the menu's parent); the main window is the icon's parent.

#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>

#include "widgets/TrayNotice.h"

class QMenu;
class QWidget;

class Systray : public QSystemTrayIcon {
    Q_OBJECT
public:
    // Builds the icon and its menu for mainWindow and shows it.
    explicit Systray(QWidget* mainWindow);

    // Tooltip, icon, and the icon's click and balloon-click connections.
    void init();
    // Builds the tray menu; it opens only through onIconActivated, not as the icon's context menu.
    void initMenu();

    QMenu* menu() const { return m_menu; }

    // Whether the desktop has a system tray to hide into.
    static bool available();
    // Whether closing the main window should hide it to the tray: the IsTray setting, but only when
    // there is a tray, so the window can never become unreachable.
    static bool closesToTray(bool isTraySetting);

    // Gives the notice `text` under `title` for `ms` milliseconds: the desktop's own where it shows
    // notices; where it does not (Qt would draw one by the icon, over whatever lies there), the
    // program's, in the bottom right corner of the work area of the window's screen. A click on
    // either brings the window back.
    void showNotice(const QString& title, const QString& text, int ms);
    // The program's notice while it is shown; null otherwise.
    TrayNotice* notice() const { return m_notice; }

    // Brings the main window back: shown normal (from hidden or minimised), raised and activated.
    void restoreWindow();

public slots:
    void onIconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    QPointer<QWidget> m_mainWindow;
    QMenu* m_menu = nullptr;
    QPointer<TrayNotice> m_notice;
};
