#include "ui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

#include "app/ZqTasks.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "db/DbUtil.h"
#include "dialogs/InputDialog.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "ui/classify/ClassifyWidget.h"
#include "ui/common/SignalMgr.h"
#include "ui/downloadmgr/DownloadMgrWidget.h"
#include "ui/featured/FeaturedWidget.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/mainwindow/LeftNavWidget.h"
#include "ui/mainwindow/UserInfoWidget.h"
#include "ui/mygame/MyGameWidget.h"
#include "ui/paneldialogs/GamepadTestDialog.h"
#include "ui/setting/UpdateCheck.h"
#include "ui_MainWindow.h"
#include "widgets/FramelessHelper.h"
#include "widgets/LoadingWidget.h"
#include "widgets/Systray.h"
#include "widgets/TitleBarCtrlWidget.h"
#include "widgets/Toast.h"

MainWindow* MainWindow::instance = nullptr;

namespace {

// Soon after the window is up, so it shows before the start-up requests begin.
constexpr int kStartupTaskDelayMs = 10;
constexpr int kUpdateCheckDelayMs = 5000;
constexpr int kResizeMargin = 3;
constexpr int kTrayHintMs = 1000;
// Store games have ids from here on; below are the imported ones.
constexpr int kFirstStoreGameId = 1000000;

void presentToast(AppUtil2::Kind kind, const QString& text, QObject* parent) {
    QWidget* over = qobject_cast<QWidget*>(parent);
    // A toast that names nothing it is about belongs to what the user is looking at: the dialog
    // open over the window, else the window. Behind the dialog it would go unseen.
    if (!over) over = QApplication::activeModalWidget();
    if (!over) over = MainWindow::instance;
    // Early in the start-up or late in the shutdown there is nothing to show it over.
    if (!over) {
        LOG_WARN("toast skipped, no window to show it over: {}", text);
        return;
    }
    Toast::showToast(kind, text, over);
}

QShortcut* addShortcut(QWidget* window, const QKeySequence& key) {
    auto* shortcut = new QShortcut(key, window);
    shortcut->setAutoRepeat(false);
    return shortcut;
}

}  // namespace

Seam<MainWindow::Prompt>& MainWindow::promptSeam() {
    static auto* slot =
        new Seam<Prompt>(Prompt([](QWidget* parent, const QString& title, const QString& label) {
            return InputDialog::getText(parent, title, label, QLineEdit::Normal, QString());
        }));
    return *slot;
}

Seam<MainWindow::Exit>& MainWindow::exitSeam() {
    static auto* slot = new Seam<Exit>(Exit([](int code) { ZqUtil::exitEventLoop(code); }));
    return *slot;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::FramelessWindowHint), ui(new Ui::MainWindow) {
    SignalMgr::instance = new SignalMgr(this);
    ui->setupUi(this);
    addPages();
    setWindowIcon(QIcon(QStringLiteral(":/icon/zoqari.ico")));
    // The second instance finds the window by its title: the context is the one it looks up with.
    setWindowTitle(QCoreApplication::translate("ZQ", "佐卡模拟器"));

    m_loading = new LoadingWidget(ui->stack, this);
    // Out of sight until a start-up task puts it in the stack's place.
    m_loading->hide();
    instance = this;
    m_gameActions = makeGameActions(this);
    GameActions::install(m_gameActions.get());
    AppUtil2::presenterSeam().install(presentToast);
    watchPrefixMaking();

    installWindowAgent();
    // Before the folder check, whose settings dialog centres itself over the window.
    placeOnScreen();
    // Before anything can make a task (the folder check below may open the settings dialog, which
    // installs components): ids continue after the stored history instead of overwriting its rows.
    // The stored history is listed then too, before any page or tile is made: each shows the tasks
    // that were left from the start, whenever it is made.
    if (DownloadMgr::instance) {
        DownloadMgr::instance->seedTaskIds(DbUtil::getDownloadTaskLastId());
        DownloadMgr::instance->restoreHistory();
    }
    checkRomPath();
    initView();
    initSignal();

    QTimer::singleShot(kStartupTaskDelayMs, this, &MainWindow::initAfterUI);
}

MainWindow::~MainWindow() {
    *m_alive = false;
    if (m_padLoop) m_padLoop->stop();
    if (instance == this) instance = nullptr;
    if (GameActions::installed() == m_gameActions.get()) GameActions::install(nullptr);
    delete ui;
}

void MainWindow::addPages() {
    // Made here rather than by the form, which could only make them without a parent.
    m_pageFeatured = new FeaturedWidget(ui->stack);
    m_pageFeatured->setObjectName(QStringLiteral("pageFeatured"));
    ui->stack->addWidget(m_pageFeatured);
    for (int i = 1; i < 4; ++i) ui->stack->addWidget(new QWidget(ui->stack));
}

void MainWindow::placePage(int index, QWidget* page, const char* name) {
    page->setObjectName(QLatin1String(name));
    QWidget* standIn = ui->stack->widget(index);
    const bool current = ui->stack->currentWidget() == standIn;
    ui->stack->insertWidget(index, page);
    if (current) ui->stack->setCurrentWidget(page);
    ui->stack->removeWidget(standIn);
    delete standIn;
}

ClassifyWidget* MainWindow::classifyPage() {
    if (!m_pageClassify) {
        m_pageClassify = new ClassifyWidget(ui->stack);
        placePage(1, m_pageClassify, "pageClassify");
        if (m_pendingFilters) {
            m_pageClassify->setFilterData(std::move(*m_pendingFilters));
            m_pendingFilters.reset();
        }
    }
    return m_pageClassify;
}

MyGameWidget* MainWindow::myGamePage() {
    if (!m_pageMyGame) {
        m_pageMyGame = new MyGameWidget(ui->stack);
        placePage(2, m_pageMyGame, "pageMyGame");
    }
    return m_pageMyGame;
}

DownloadMgrWidget* MainWindow::downloadMgrPage() {
    if (!m_pageDownloadMgr) {
        m_pageDownloadMgr = new DownloadMgrWidget(ui->stack);
        placePage(3, m_pageDownloadMgr, "pageDownloadMgr");
    }
    return m_pageDownloadMgr;
}

void MainWindow::takeFilterData(apifox::GameList data) {
    if (m_pageClassify)
        m_pageClassify->setFilterData(std::move(data));
    else
        m_pendingFilters = std::make_unique<apifox::GameList>(std::move(data));
}

void MainWindow::installWindowAgent() {
    LOG_DEBUG("installWindowAgent");
    m_frameless = new FramelessHelper(this);
    m_frameless->setDraggableMargins(kResizeMargin, kResizeMargin, kResizeMargin, kResizeMargin);
    m_frameless->setTitleBarHeight(ui->tbCtrl->height());
    for (QWidget* w :
         {static_cast<QWidget*>(ui->tbCtrl->btnClose()), static_cast<QWidget*>(ui->tbCtrl->btnMax()),
          static_cast<QWidget*>(ui->tbCtrl->btnMin()), static_cast<QWidget*>(ui->tbSearch),
          static_cast<QWidget*>(ui->tbGamepadTest), static_cast<QWidget*>(ui->tbAvatar)})
        m_frameless->addExcludeItem(w);
}

void MainWindow::checkRomPath() {
    const ZqUtil::FolderFallback fallback = ZqUtil::folderFallback();
    if (fallback.happened) {
        // The start-up could not use the folder it was given: the user learns which one is used now.
        const QString used = QDir::toNativeSeparators(fallback.used);
        const QString text =
            fallback.given.isEmpty()
                ? tr("未设置下载路径，已改用：%1").arg(used)
                : tr("下载路径“%1”不可用，已改用：%2").arg(QDir::toNativeSeparators(fallback.given), used);
        QTimer::singleShot(0, this, [this, text] { AppUtil2::warning(text, this); });
    }
    const AppConfig::Values config = AppConfig::instance ? AppConfig::instance->get() : AppConfig::Values();
    if (FileUtil::exists(config.RomPath) && ZqUtil::createLocalGameDirs()) {
        if (config.CheckUpdate) QTimer::singleShot(kUpdateCheckDelayMs, this, &MainWindow::checkUpdateLater);
        return;
    }
    // The download folder is missing or not writable: the user chooses another one first.
    userPanel()->on_btnSetting_clicked();
}

void MainWindow::checkUpdateLater() {
    if (isHidden()) {
        LOG_INFO("hidden, cancel check update");
        return;
    }
    openUpdateCheck();
}

void MainWindow::initView() {
    LOG_DEBUG("initView");
    ui->stack->setCurrentIndex(0);
    ui->wigLeftNav->bgItem()->button(0)->click();
    // Round, as the user panel shows the same picture.
    const QSize avatar = ui->tbAvatar->iconSize();
    ui->tbAvatar->setIcon(QIcon(AppUtil2::roundedPixmap(QPixmap(QStringLiteral(":/icon/zoqari_new.png")),
                                                        avatar, avatar.height() / 2)));
    ui->tbGamepadTest->setIcon(QIcon(QStringLiteral(":/icon/ic_gamepad.svg")));
    ui->tbSearch->setIcon(QIcon(QStringLiteral(":/icon/ic_search.svg")));
}

void MainWindow::initSignal() {
    LOG_DEBUG("initSignal");
    connect(ui->wigLeftNav, &LeftNavWidget::itemChanged, this, &MainWindow::onLeftNavItemChanged);
    if (DownloadMgr::instance)
        connect(DownloadMgr::instance, &DownloadMgr::taskStatusChanged, this,
                &MainWindow::onTaskStatusChanged);
    if (ZqTasks::instance)
        connect(ZqTasks::instance, &ZqTasks::gamepadsChanged, this,
                [this](int num) { ui->tbGamepadTest->setCount(num); });

    connect(addShortcut(this, QKeySequence(QStringLiteral("Ctrl+Alt+S"))), &QShortcut::activated, this,
            [this] { userPanel()->on_btnSetting_clicked(); });
    connect(addShortcut(this, QKeySequence(QStringLiteral("Ctrl+Alt+Shift+F"))), &QShortcut::activated, this,
            &MainWindow::askGameId);
    connect(addShortcut(this, QKeySequence(QStringLiteral("Ctrl+Alt+Shift+Del"))), &QShortcut::activated,
            this, &MainWindow::clearCache);
}

void MainWindow::askGameId() {
    const QString answer = promptSeam().get()(this, tr("查看游戏信息"), tr("请输入游戏ID"));
    const int id = answer.toInt();
    if (id >= kFirstStoreGameId) openGameInfo(id);
}

void MainWindow::clearCache() {
    FileUtil::clearDir(TMP_DIR);
    FileUtil::clearDir(CACHE_DIR);
    LOG_INFO("clear cache");
    exitSeam().get()(kRestartExitCode);
}

void MainWindow::bringToFront() {
    // Shown before it is activated: a hidden window cannot take the focus.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::on_tbGamepadTest_clicked() {
    openGamepadTestDialog();
}

void MainWindow::on_tbSearch_clicked() {
    ui->wigLeftNav->bgItem()->button(1)->click();
    classifyPage()->focusKeyword();
}

UserInfoWidget* MainWindow::userPanel() {
    if (!m_userPanel) m_userPanel = new UserInfoWidget(this);
    return m_userPanel;
}

void MainWindow::on_tbAvatar_clicked() {
    UserInfoWidget* panel = userPanel();
    if (panel->isVisible()) return;
    const int x =
        ui->tbAvatar->width() / 2 + ui->tbAvatar->x() + ui->wigLeftNav->width() - panel->width() / 2;
    const int y = ui->wigTitleBar->height();
    panel->move(mapToGlobal(QPoint(x, y)));
    panel->refresh();
    panel->setFocus();
}

void MainWindow::onTaskStatusChanged(DownloadInfo info) {
    if (info.status == FAILED && !info.reason.isEmpty()) AppUtil2::error(info.reason, nullptr);
    startWaitingGame(info);
}

void MainWindow::onLeftNavItemChanged(int index) {
    // Made before the switch, so the stack never shows a page's empty stand-in.
    switch (index) {
        case 1:
            classifyPage();
            break;
        case 2:
            myGamePage();
            break;
        case 3:
            downloadMgrPage();
            break;
        default:
            break;
    }
    ui->stack->setCurrentIndex(index);
    // The start-up's loading and failure page stands in for the store pages only: the library and
    // the downloads need no service and stay usable while it runs or after it failed.
    m_loading->setCoversContent(index == 0 || index == 1);
    if (AppConfig::instance)
        AppConfig::instance->update([index](AppConfig::Values& v) { v.LeftNavIndex = index; });
    switch (index) {
        case 1:
            if (m_pageClassify->searchOnFirstShow()) m_pageClassify->search(1);
            break;
        case 2:
            m_pageMyGame->initIfNeed();
            break;
        case 3:
            m_pageDownloadMgr->initIfNeed();
            break;
        default:
            break;
    }
}

Systray* MainWindow::tray() {
    if (!m_tray) m_tray = new Systray(this);
    return m_tray;
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (m_tray || m_trayQueued) return;
    m_trayQueued = true;
    QTimer::singleShot(0, this, [this] { tray(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool isTray = false;
    if (AppConfig::instance) {
        const bool maximized = isMaximized();
        const QSize size = this->size();
        AppConfig::instance->update([&](AppConfig::Values& v) {
            v.W = size.width();
            v.H = size.height();
            v.Maximized = maximized;
        });
        AppConfig::instance->save();
        isTray = AppConfig::instance->get().IsTray;
    }
    // Without a tray the hidden window could never be brought back: closing then ends the program.
    if (Systray::closesToTray(isTray)) {
        hide();
        if (m_trayHintPending) {
            m_trayHintPending = false;
            tray()->showNotice(tr("提示"), tr("已最小化到托盘"), kTrayHintMs);
        }
        event->ignore();
        return;
    }
    if (DownloadMgr::instance && DownloadMgr::instance->currentTaskId.load() != 0) {
        const QMessageBox::StandardButton answer = MessageBox2::showMessage(
            this, tr("提示"), tr("下载任务还未完成，确认退出？"), QMessageBox::Warning, QMessageBox::Ok,
            QMessageBox::Cancel, {{QMessageBox::Ok, tr("确定", "the button that quits")}});
        if (answer != QMessageBox::Ok) {
            event->ignore();
            return;
        }
    }
    LOG_INFO("closeEvent");
    QMainWindow::closeEvent(event);
}

void MainWindow::placeOnScreen() {
    const AppConfig::Values config = AppConfig::instance ? AppConfig::instance->get() : AppConfig::Values();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize available = screen->availableSize();
        resize(std::min(available.width(), config.W), std::min(available.height(), config.H));
        move((available.width() - width()) / 2, (available.height() - height()) / 2);
    }
    // The state only: the first show maps the window maximised.
    if (config.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::openGamepadTestDialog() {
    LOG_INFO("open the gamepad test dialog");
    GamepadTestDialog dialog(this);
    ModalRunner::exec(dialog);
}

void MainWindow::openGameInfo(int gameId) {
    LOG_INFO("open the details of game {}", gameId);
    GameInfoDialog::showGameInfo(uint64_t(gameId), this);
}

void MainWindow::openUpdateCheck() {
    LOG_INFO("check for an update");
    // Automatic: a version the user chose to skip is not offered.
    UpdateCheck::needUpdate(false, this);
}
