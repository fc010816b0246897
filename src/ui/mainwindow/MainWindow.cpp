#include "ui/mainwindow/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QThreadPool>
#include <QTimer>

#include "ui/mainwindow/SignalMgr.h"
#include "utils/app/ZqTasks.h"
#include "utils/app/ZqUtil.h"
#include "utils/core/AppConfig.h"
#include "utils/core/AppUtil2.h"
#include "utils/core/Log.h"
#include "widgets/Systray.h"
#include "widgets/Toast.h"

MainWindow* MainWindow::instance = nullptr;

namespace {

// Soon after the window is up, so it shows before the start-up requests begin.
constexpr int kStartupTaskDelayMs = 10;
// The gamepad loop waits until the start-up is out of the way.
constexpr int kTasksDelayMs = 1000;

void presentToast(AppUtil2::Kind kind, const QString& text, QObject* parent) {
    QWidget* over = qobject_cast<QWidget*>(parent);
    if (!over) over = MainWindow::instance;
    if (over) Toast::showToast(kind, text, over);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    SignalMgr::instance = new SignalMgr(this);
    // The second instance finds the window by its title: the context is the one it looks up with.
    setWindowTitle(QCoreApplication::translate("ZQ", "佐卡模拟器"));
    setWindowIcon(QIcon(QStringLiteral(":/zoqari.ico")));
    auto* label = new QLabel(windowTitle(), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(1280, 800);

    instance = this;
    m_tray = new Systray(this);
    AppUtil2::presenterSeam().install(presentToast);

    QTimer::singleShot(kStartupTaskDelayMs, this, &MainWindow::runStartupTask);
    QTimer::singleShot(kTasksDelayMs, this, [] { ZqTasks::start(); });
}

MainWindow::~MainWindow() {
    if (instance == this) instance = nullptr;
}

void MainWindow::onGameButtonClicked(const db::Game& game, ProgressButton* button) {
    // Getting and starting a game are not wired to the window yet.
    (void)button;
    LOG_INFO("game button clicked: {}", game.id);
}

void MainWindow::onLaunchGame(const db::Game& game, ProgressButton* button) {
    // Starting a game is not wired to the window yet.
    (void)button;
    LOG_INFO("launch asked: {}", game.id);
}

void MainWindow::bringToFront() {
    // Shown before it is activated: a hidden window cannot take the focus.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    const bool isTray = AppConfig::instance && AppConfig::instance->get().IsTray;
    // Without a tray the hidden window could never be brought back: closing then ends the program.
    if (!Systray::closesToTray(isTray)) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    hide();
    if (!m_trayTipShown) {
        m_trayTipShown = true;
        m_tray->showMessage(windowTitle(), tr("程序仍在托盘中运行"));
    }
}

void MainWindow::runStartupTask() {
    if (!THREAD_POOL) {
        LOG_WARN("start-up task skipped: no thread pool");
        return;
    }
    // Both reports block on the web service; they never show anything to the user.
    THREAD_POOL->start([] {
        ZqUtil::uploadCrashFile();
        ZqUtil::uploadLogIfDeviceIdAbnormal();
    });
}
