#include "widgets/Systray.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include "app/ThemeSheet.h"
#include "base/Log.h"

namespace {

QIcon trayIcon(const QWidget* mainWindow) {
    // The window's icon is the program's icon, already decoded: shared, not decoded a second time
    // (every size of the icon file, a quarter of a MiB).
    if (mainWindow && !mainWindow->windowIcon().isNull()) return mainWindow->windowIcon();
    const QString resource = QStringLiteral(":/zoqari.ico");
    if (QFile::exists(resource)) return QIcon(resource);
    // Without the program's icon the tray entry would be invisible, and so would the window once
    // it hides there; any icon is better.
    if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
    QPixmap plain(32, 32);
    plain.fill(ThemeSheet::colour(QStringLiteral("tray-fallback")));
    return QIcon(plain);
}

}  // namespace

Systray::Systray(QWidget* mainWindow) : QSystemTrayIcon(mainWindow), m_mainWindow(mainWindow) {
    init();
    LOG_DEBUG("Systray init");
    initMenu();
    show();
}

void Systray::init() {
    setToolTip(QStringLiteral("Zoqari"));
    setIcon(trayIcon(m_mainWindow));
    connect(this, &QSystemTrayIcon::activated, this, &Systray::onIconActivated);
    connect(this, &QSystemTrayIcon::messageClicked, this, &Systray::restoreWindow);
}

void Systray::initMenu() {
    m_menu = new QMenu(m_mainWindow);
    QAction* showAction = m_menu->addAction(QIcon(), tr("显示"));
    QAction* quitAction = m_menu->addAction(QIcon(), tr("退出"));
    connect(showAction, &QAction::triggered, this, &Systray::restoreWindow);
    connect(quitAction, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
}

bool Systray::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool Systray::closesToTray(bool isTraySetting) {
    return isTraySetting && available();
}

void Systray::restoreWindow() {
    if (!m_mainWindow) return;
    // Shown before it is activated: a hidden window cannot take the focus.
    m_mainWindow->showNormal();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void Systray::onIconActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            restoreWindow();
            break;
        case QSystemTrayIcon::Context:
            // Shown and left to itself: its actions come back through their signals, so no modal
            // loop runs inside the icon's signal.
            if (m_menu) m_menu->popup(QCursor::pos());
            break;
        default:
            break;
    }
}
