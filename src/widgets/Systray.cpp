#include "widgets/Systray.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "app/ThemeSheet.h"
#include "base/Log.h"
#include "widgets/TrayNotice.h"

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

// The notice Qt draws itself by the tray icon where the desktop shows none of its own; null when
// the desktop took the notice.
QWidget* qtDrawnNotice() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0) return w;
    return nullptr;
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

void Systray::showNotice(const QString& title, const QString& text, int ms) {
    if (m_notice) m_notice->close();
    showMessage(title, text, QSystemTrayIcon::NoIcon, ms);
    // Qt's own stands by the icon, wherever the tray is, over the title buttons of a window below a
    // top panel, with its words against its edge: the program's own stands in for it.
    QWidget* drawn = qtDrawnNotice();
    if (!drawn) return;
    drawn->close();
    const QScreen* screen = m_mainWindow ? m_mainWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    m_notice = new TrayNotice(title, text);
    m_notice->placeIn(screen->availableGeometry());
    connect(m_notice, &TrayNotice::clicked, this, &Systray::restoreWindow);
    m_notice->showFor(ms);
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
