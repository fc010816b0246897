#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ZqTasks.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "db/DbUtil.h"
#include "db/DownloadTask.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "platform/SingleInstance.h"
#include "support/DownloadMgrProbe.h"
#include "support/FakeGamepads.h"
#include "support/HardwareFixture.h"
#include "support/LogCapture.h"
#include "support/RecordingModal.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "ui/classify/ClassifyWidget.h"
#include "ui/download/DownloadWidget.h"
#include "ui/downloadmgr/DownloadMgrWidget.h"
#include "ui/featured/FeaturedWidget.h"
#include "ui/mainwindow/LeftNavWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/UserInfoWidget.h"
#include "ui/mygame/MyGameWidget.h"
#include "ui/setting/SettingDialog.h"
#include "webapi/ZQHttpStandIn.h"
#include "widgets/LoadingWidget.h"
#include "widgets/QtToolButtonRedDot.h"
#include "widgets/Systray.h"
#include "widgets/TitleBarCtrlWidget.h"
#include "widgets/Toast.h"

namespace {

template <typename T = QWidget>
T* child(const QWidget& w, const char* name) {
    return w.findChild<T*>(QLatin1String(name));
}

// The page stack (the loading page has a stack of that name too).
QStackedWidget* pageStack(const QWidget& w) {
    return w.findChild<QWidget*>(QStringLiteral("centralwidget"))
        ->findChild<QStackedWidget*>(QStringLiteral("stack"));
}

QShortcut* shortcut(const QWidget& w, const char* key) {
    for (QShortcut* s : w.findChildren<QShortcut*>())
        if (s->key() == QKeySequence(QLatin1String(key))) return s;
    return nullptr;
}

bool logged(const testenv::LogCapture& log, const std::string& level, const std::string& line) {
    const std::vector<std::string> lines = log.lines(level);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

QString toastText(const QWidget* window) {
    const auto toasts = window->findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly);
    return toasts.isEmpty() ? QString() : toasts.last()->text();
}

// What the window's start-up touches, private to one test: settings, hardware, the pool, the GUI
// hand-off and the gamepad loop (over fake pads). The start-up task is waited for before anything
// it uses is put back.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiResources::init();
        const QString dir = testenv::freshDir(QStringLiteral("mainwindow"));
        m_pool.emplace(THREAD_POOL, testenv::makePool());
        m_dump.emplace(DUMP_PATH, dir + QStringLiteral("/Zoqari.dmp"));
        m_config = std::make_unique<AppConfig>(dir + QStringLiteral("/zoqari.cfg"));
        const QString romPath = dir + QStringLiteral("/Games");
        QDir().mkpath(romPath);
        m_config->update([romPath](AppConfig::Values& v) {
            v.DiskDriveSN = QStringLiteral("DISK-1");
            v.RomPath = romPath;
        });
        m_configSeam.emplace(AppConfig::instance, m_config.get());
        m_hardware.write(QStringLiteral("/sys/class/dmi/id/product_serial"), "SERIAL-A\n");
        m_hardware.write(QStringLiteral("/sys/class/dmi/id/product_uuid"), "4c4c4544-0042-3510-ab\n");
        m_handlerSeam.emplace(Handler::instance, &m_handler);
        m_tasks = std::make_unique<ZqTasks>(m_pads);
        m_tasksSeam.emplace(ZqTasks::instance, m_tasks.get());
    }

    void TearDown() override {
        // A window that started the gamepad loop stopped it when it went: the pool empties.
        testenv::drainPool(THREAD_POOL);
        EXPECT_FALSE(m_tasks->running()) << "the gamepad loop outlived the window that started it";
        QCoreApplication::processEvents();
        m_tasksSeam.reset();
        m_tasks.reset();
    }

    std::unique_ptr<AppConfig> m_config;
    std::unique_ptr<ZqTasks> m_tasks;
    // The settings as the file holds them.
    AppConfig::Values stored() const { return AppConfig(m_config->filePath()).get(); }

private:
    testenv::HardwareFixture m_hardware;
    std::shared_ptr<testenv::FakeGamepads> m_pads = std::make_shared<testenv::FakeGamepads>();
    Handler m_handler;
    // The presenter the window installs is taken out again after the test.
    ScopedSeam m_presenter{AppUtil2::presenterSeam()};
    std::optional<ScopedSeam> m_pool, m_dump, m_configSeam, m_handlerSeam, m_tasksSeam;
};

}  // namespace

TEST_F(MainWindowTest, BuildsTitleIconAndTray) {
    const QImage icon(QStringLiteral(":/zoqari.ico"));
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.width(), icon.height());

    {
        MainWindow w;
        EXPECT_EQ(MainWindow::instance, &w);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("佐卡模拟器"));
        EXPECT_FALSE(w.windowIcon().isNull());
        ASSERT_NE(w.tray(), nullptr);
        EXPECT_EQ(w.tray()->parent(), &w);
        EXPECT_FALSE(w.tray()->icon().isNull());
    }
    EXPECT_EQ(MainWindow::instance, nullptr);
}

// The tray icon is no part of the window's first picture: it comes once the window has drawn
// itself, unasked, and shows the window's own icon (the same decoded pictures, not a second copy).
TEST_F(MainWindowTest, TheTrayIconComesOnceTheWindowHasDrawnItself) {
    MainWindow w;
    EXPECT_EQ(w.findChild<Systray*>(), nullptr) << "made before the first paint";
    w.show();
    ASSERT_TRUE(testenv::waitFor([&] { return w.findChild<Systray*>() != nullptr; }));
    Systray* tray = w.findChild<Systray*>();
    EXPECT_EQ(w.tray(), tray) << "one tray icon";
    EXPECT_EQ(w.findChildren<Systray*>().size(), 1);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_EQ(tray->icon().cacheKey(), w.windowIcon().cacheKey());
}

TEST_F(MainWindowTest, ToastsShowOverTheParentOrTheMainWindow) {
    MainWindow w;
    w.show();
    QWidget dialog;
    dialog.resize(300, 200);
    dialog.show();

    AppUtil2::error(QStringLiteral("复制文件失败"));
    EXPECT_EQ(toastText(&w), QStringLiteral("复制文件失败"));  // on the GUI thread: at once

    AppUtil2::warning(QStringLiteral("不存在游戏文件"), &dialog);
    EXPECT_EQ(toastText(&dialog), QStringLiteral("不存在游戏文件"));

    // From the pool the toast is handed to the GUI thread.
    THREAD_POOL->start([] { AppUtil2::warning(QStringLiteral("from the pool")); });
    ASSERT_TRUE(testenv::waitFor([&] { return toastText(&w) == QStringLiteral("from the pool"); }));

    // A parent that is not a widget: the main window instead.
    QObject notAWidget;
    AppUtil2::error(QStringLiteral("no widget"), &notAWidget);
    EXPECT_EQ(toastText(&w), QStringLiteral("no widget"));
}

// A toast that names nothing it is about, raised while a dialog is open over the window (the
// settings, a download's failure meanwhile), shows inside that dialog, where the user looks, not
// behind it over the window.
TEST_F(MainWindowTest, AToastRaisedWhileADialogIsOpenShowsInsideIt) {
    MainWindow w;
    w.show();
    QDialog dialog(&w);
    dialog.resize(420, 300);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_TRUE(testenv::waitFor([&] { return QApplication::activeModalWidget() == &dialog; }));

    AppUtil2::error(QStringLiteral("获取下载地址失败"));
    EXPECT_EQ(toastText(&dialog), QStringLiteral("获取下载地址失败"));
    EXPECT_TRUE(toastText(&w).isEmpty());
    const auto toasts = dialog.findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(toasts.isEmpty());
    const QRect resting(toasts.last()->restingPos(), toasts.last()->size());
    EXPECT_TRUE(dialog.rect().contains(resting));

    // Once the dialog is gone, the window again.
    dialog.hide();
    AppUtil2::info(QStringLiteral("复制成功"));
    EXPECT_EQ(toastText(&w), QStringLiteral("复制成功"));
}

// The start-up reports run on the pool soon after the window is built (against the stand-in
// service, which registers the user); the gamepad loop starts about a second later, not at once.
TEST_F(MainWindowTest, RunsTheStartUpTaskThenStartsTheGamepadLoop) {
    ASSERT_TRUE(m_config->get().LastDeviceId.isEmpty());
    zqhttptest::Scope http;
    MainWindow w;
    EXPECT_FALSE(m_tasks->running());
    ASSERT_TRUE(testenv::waitFor([&] { return !AppConfig::instance->get().LastDeviceId.isEmpty(); }));
    ASSERT_TRUE(testenv::waitFor([&] { return m_tasks->running(); }));
}

// The window that started the gamepad loop stops it when it goes: the loop has nobody else to end
// it, and a pool that is waited for would never empty.
TEST_F(MainWindowTest, GoingStopsTheGamepadLoopItStarted) {
    {
        MainWindow w;
        ASSERT_TRUE(testenv::waitFor([&] { return m_tasks->running(); }));
    }
    EXPECT_TRUE(testenv::waitFor([&] { return !m_tasks->running(); }));
    EXPECT_TRUE(m_tasks->stopFlag);

    // A loop the window did not start is not its to stop.
    m_tasks->startOn(THREAD_POOL);
    {
        MainWindow w;
        testenv::pumpFor(100);
    }
    EXPECT_FALSE(m_tasks->stopFlag);
    m_tasks->stop();
}

TEST_F(MainWindowTest, ClosingWithoutATrayClosesTheWindow) {
    if (Systray::available()) GTEST_SKIP() << "this desktop has a tray";
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    for (const bool isTray : {false, true}) {
        m_config->update([isTray](AppConfig::Values& v) { v.IsTray = isTray; });
        MainWindow w;
        w.show();
        EXPECT_TRUE(w.close()) << isTray;
        EXPECT_FALSE(w.isVisible()) << isTray;
    }
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
}

// The frame: navigation, title strip with its buttons and the four pages, the first page current
// and its navigation button checked.
TEST_F(MainWindowTest, BuildsTheFrameOnTheFirstPage) {
    MainWindow w;
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_NE(child<LeftNavWidget>(w, "wigLeftNav"), nullptr);
    EXPECT_EQ(child(w, "wigTitleBar")->height(), 40);
    for (const char* name : {"tbSearch", "tbAvatar", "tbGamepadTest"}) {
        ASSERT_NE(child<QToolButton>(w, name), nullptr) << name;
        EXPECT_EQ(child(w, name)->size(), QSize(36, 36)) << name;
        EXPECT_FALSE(child<QToolButton>(w, name)->icon().isNull()) << name;
    }
    // The avatar is round, as in the user panel: clear corners, the picture within.
    const QImage avatar = child<QToolButton>(w, "tbAvatar")->icon().pixmap(QSize(24, 24), 1.0).toImage();
    ASSERT_EQ(avatar.size(), QSize(24, 24));
    for (const QPoint corner : {QPoint(0, 0), QPoint(23, 0), QPoint(0, 23), QPoint(23, 23), QPoint(2, 2)})
        EXPECT_EQ(qAlpha(avatar.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(qAlpha(avatar.pixel(12, 12)), 255);
    EXPECT_NE(child<TitleBarCtrlWidget>(w, "tbCtrl"), nullptr);
    auto* stack = pageStack(w);
    ASSERT_EQ(stack->count(), 4);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(stack->widget(0)->objectName(), QLatin1String("pageFeatured"));
    // Made when first asked for, each in its own place.
    const QWidget* pages[] = {w.classifyPage(), w.myGamePage(), w.downloadMgrPage()};
    const char* names[] = {"pageClassify", "pageMyGame", "pageDownloadMgr"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stack->widget(i + 1), pages[i]) << names[i];
        EXPECT_EQ(pages[i]->objectName(), QLatin1String(names[i]));
    }
    ASSERT_EQ(stack->count(), 4);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_TRUE(child<QToolButton>(w, "btnChoiceness")->isChecked());
    ASSERT_NE(w.userPanel(), nullptr);
    EXPECT_FALSE(w.userPanel()->isVisible());
    ASSERT_NE(w.loadingPage(), nullptr);
    w.show();
    EXPECT_FALSE(w.loadingPage()->isVisible());
}

// The first show fits the stored size into the screen's available size and centres the window
// there; later shows keep size and place. A stored maximised state maximises it.
// The gamepad button runs the gamepad test over the window.
TEST_F(MainWindowTest, GamepadButtonOpensTheGamepadTest) {
    RecordingModal modal;
    MainWindow w;
    child<QToolButton>(w, "tbGamepadTest")->click();
    EXPECT_EQ(modal.classNames(), std::vector<QString>{QStringLiteral("GamepadTestDialog")});
}

TEST_F(MainWindowTest, FirstShowFitsTheStoredSizeAndCentres) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize available = screen->availableSize();
    const struct {
        QSize stored;
        QSize expected;
    } cases[] = {{available + QSize(500, 400), available},
                 {QSize(available.width() - 100, available.height() - 60), available - QSize(100, 60)}};
    for (const auto& c : cases) {
        m_config->update([&c](AppConfig::Values& v) {
            v.W = c.stored.width();
            v.H = c.stored.height();
            v.Maximized = false;
        });
        MainWindow w;
        w.show();
        EXPECT_EQ(w.size(), c.expected);
        EXPECT_EQ(w.pos(), QPoint((available.width() - c.expected.width()) / 2,
                                  (available.height() - c.expected.height()) / 2));
        w.hide();
        w.move(5, 7);
        w.show();
        EXPECT_EQ(w.pos(), QPoint(5, 7));
        EXPECT_EQ(w.size(), c.expected);
    }
    m_config->update([](AppConfig::Values& v) { v.Maximized = true; });
    MainWindow w;
    w.show();
    EXPECT_TRUE(w.isMaximized());
}

// The navigation switches the pages and remembers the index (unsaved); the category page gets its
// first search once; the search button goes to the category page.
TEST_F(MainWindowTest, NavigationSwitchesPages) {
    MainWindow w;
    w.show();
    auto* stack = pageStack(w);
    auto* classify = w.classifyPage();
    ASSERT_TRUE(classify->firstSearchPending());
    const char* buttons[] = {"btnChoiceness", "btnClassify", "btnMyGame", "btnDownloadMgr"};
    for (const int index : {1, 2, 3, 0, 1}) {
        child<QToolButton>(w, buttons[index])->click();
        EXPECT_EQ(stack->currentIndex(), index);
        EXPECT_EQ(m_config->get().LeftNavIndex, index);
        EXPECT_FALSE(classify->firstSearchPending());
    }
    EXPECT_EQ(stored().LeftNavIndex, 0);

    child<QToolButton>(w, "btnChoiceness")->click();
    classify->keywordEdit()->setText(QStringLiteral("mario"));
    child<QToolButton>(w, "tbSearch")->click();
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_TRUE(child<QToolButton>(w, "btnClassify")->isChecked());
    // A later visit keeps the page as the user left it.
    EXPECT_EQ(classify->keywordEdit()->text(), QStringLiteral("mario"));
}

// A start builds the featured page only; each other page is made the first time the navigation
// goes to it, in its own place of the stack, and shown at once (the start-up task's failure page
// may stand over the stack meanwhile: the page is what the stack shows).
TEST_F(MainWindowTest, BuildsEachOtherPageWhenFirstShown) {
    MainWindow w;
    w.show();
    QCoreApplication::processEvents();
    EXPECT_NE(w.findChild<FeaturedWidget*>(), nullptr);
    EXPECT_EQ(w.findChild<ClassifyWidget*>(), nullptr);
    EXPECT_EQ(w.findChild<MyGameWidget*>(), nullptr);
    EXPECT_EQ(w.findChild<DownloadMgrWidget*>(), nullptr);
    auto* stack = pageStack(w);
    const struct {
        const char* button;
        int index;
        const char* page;
    } steps[] = {{"btnMyGame", 2, "pageMyGame"},
                 {"btnClassify", 1, "pageClassify"},
                 {"btnDownloadMgr", 3, "pageDownloadMgr"},
                 {"btnMyGame", 2, "pageMyGame"}};
    for (const auto& step : steps) {
        child<QToolButton>(w, step.button)->click();
        ASSERT_EQ(stack->count(), 4) << step.button;
        EXPECT_EQ(stack->currentIndex(), step.index) << step.button;
        EXPECT_EQ(stack->currentWidget()->objectName(), QLatin1String(step.page)) << step.button;
        EXPECT_TRUE(stack->currentWidget()->isVisibleTo(stack)) << step.button;
    }
    EXPECT_EQ(w.findChildren<MyGameWidget*>().size(), 1);
    EXPECT_EQ(w.classifyPage(), w.findChild<ClassifyWidget*>());
    EXPECT_EQ(w.myGamePage(), w.findChild<MyGameWidget*>());
    EXPECT_EQ(w.downloadMgrPage(), w.findChild<DownloadMgrWidget*>());
}

// A download begun before the downloads page was ever shown keeps its row: the download layer
// writes it, no page is built for it, and the page lists the task when it is first shown.
TEST_F(MainWindowTest, ADownloadBegunBeforeTheDownloadsPageWasShownIsKept) {
    ASSERT_TRUE(
        DbUtil::init(testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db")));
    auto mgr = std::make_unique<DownloadMgr>();
    mgr->threadStarted = true;  // the task is only listed, nothing runs
    ScopedSeam manager(DownloadMgr::instance, mgr.get());
    MainWindow w;
    w.show();
    ASSERT_EQ(w.findChild<DownloadMgrWidget*>(), nullptr);
    auto item = std::make_shared<tagDownloadTaskItem>();
    item->type = ITEM_GAME;
    item->id = item->sourceId = 1000001;
    auto task = std::make_shared<DownloadTask>();
    task->id = 7;
    task->name = QStringLiteral("early");
    task->items.push_back(item);
    ASSERT_TRUE(mgr->insertTask(task));
    db::DownloadTask row;
    ASSERT_TRUE(testenv::waitFor([&] { return DbUtil::getById(7, row); }));
    EXPECT_EQ(row.name, QStringLiteral("early"));
    EXPECT_TRUE(w.findChildren<DownloadMgrWidget*>().empty());

    child<QToolButton>(w, "btnDownloadMgr")->click();
    auto* page = w.findChild<DownloadMgrWidget*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return page->rows().size() == 1; }));
    EXPECT_EQ(page->rows().front()->downloadInfo().id, 7u);
}

// The fold state set in the navigation survives a new window.
TEST_F(MainWindowTest, FoldStatePersists) {
    {
        MainWindow w;
        w.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(child(w, "wigLeftNav")->width(), LeftNavWidget::kUnfoldedWidth);
        child<QToolButton>(w, "tbFold")->click();
        EXPECT_EQ(child(w, "wigLeftNav")->width(), LeftNavWidget::kFoldedWidth);
    }
    EXPECT_TRUE(stored().LeftNavFolded);
    MainWindow w;
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(child(w, "wigLeftNav")->width(), LeftNavWidget::kFoldedWidth);
}

// The badges: active downloads on the navigation's downloads button, connected pads on the gamepad
// button.
TEST_F(MainWindowTest, BadgesCountActiveDownloadsAndPads) {
    auto mgr = std::make_unique<DownloadMgr>();
    ScopedSeam manager(DownloadMgr::instance, mgr.get());
    MainWindow w;
    for (const int status : {DOWNLOADING, IDLE, PAUSE, FINISHED}) {
        auto task = std::make_shared<DownloadTask>();
        task->status = status;
        DownloadMgrProbe::list(*mgr, task);
    }
    mgr->emitItemsChanged();
    EXPECT_EQ(child<QtToolButtonRedDot>(w, "btnDownloadMgr")->count(), 2);
    emit m_tasks->gamepadsChanged(3);
    EXPECT_EQ(child<QtToolButtonRedDot>(w, "tbGamepadTest")->count(), 3);
}

// A failed download with a reason toasts the reason over the window; other statuses do not.
TEST_F(MainWindowTest, FailedDownloadWithReasonToasts) {
    auto mgr = std::make_unique<DownloadMgr>();
    ScopedSeam manager(DownloadMgr::instance, mgr.get());
    MainWindow w;
    w.show();
    const struct {
        int status;
        const char* reason;
        const char* toast;
    } cases[] = {{FAILED, "", ""}, {FINISHED, "done", ""}, {FAILED, "磁盘空间不足", "磁盘空间不足"}};
    for (const auto& c : cases) {
        DownloadInfo info;
        info.status = c.status;
        info.reason = QString::fromUtf8(c.reason);
        emit mgr->taskStatusChanged(info);
        EXPECT_EQ(toastText(&w), QString::fromUtf8(c.toast)) << c.status << c.reason;
    }
}

// Task ids continue after the stored history, already when the missing download folder opens the
// settings at construction.
TEST_F(MainWindowTest, SeedsTaskIdsFromHistoryBeforeTheFolderCheck) {
    ASSERT_TRUE(
        DbUtil::init(testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db")));
    db::DownloadTask row;
    row.id = 41;
    row.name = QStringLiteral("stored");
    ASSERT_TRUE(DbUtil::replace(row));
    auto mgr = std::make_unique<DownloadMgr>();
    ScopedSeam manager(DownloadMgr::instance, mgr.get());
    m_config->update(
        [](AppConfig::Values& v) { v.RomPath = testenv::freshDir() + QStringLiteral("/missing"); });

    testenv::LogCapture log;
    RecordingModal modal;
    MainWindow w;
    EXPECT_EQ(mgr->lastTaskId(), 41);
    EXPECT_TRUE(logged(log, "info", "open the settings dialog"));
    EXPECT_EQ(modal.classNames(), std::vector<QString>{QStringLiteral("SettingDialog")});
}

// The window's page background is the window's own: the settings dialog, which the user panel opens
// as a child of the window, keeps its white pages (its page stack has the same name as the window's).
TEST_F(MainWindowTest, TheSettingsPagesKeepTheirColourOverTheWindow) {
    const struct {
        int theme;
        const char* page;    // the window's page background
        const char* dialog;  // the settings pages' own background
    } themes[] = {{1, "#f5f6f8", "#ffffff"}, {2, "#1e1f22", "#232428"}};
    for (const auto& t : themes) {
        SCOPED_TRACE(t.theme);
        m_config->update([&t](AppConfig::Values& v) { v.Theme = t.theme; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        std::vector<std::string> colours;
        ScopedSeam modal(ModalRunner::seam(), ModalRunner::Runner([&colours](QDialog& dialog) {
                             dialog.show();
                             QApplication::processEvents();
                             const QImage shot = dialog.grab().toImage();
                             for (const char* name : {"pageRoutine", "stack"}) {
                                 auto* page = dialog.findChild<QWidget*>(QLatin1String(name));
                                 const QPoint corner =
                                     page->mapTo(&dialog, QPoint(page->width() - 3, page->height() - 3));
                                 colours.push_back(shot.pixelColor(corner).name().toStdString());
                             }
                             return int(QDialog::Rejected);
                         }));
        w.userPanel()->on_btnSetting_clicked();
        EXPECT_EQ(colours, (std::vector<std::string>{t.dialog, t.dialog}));
        // The window's own pages keep the page background.
        const QImage window = w.grab().toImage();
        QStackedWidget* stack = pageStack(w);
        EXPECT_EQ(window.pixelColor(stack->mapTo(&w, QPoint(stack->width() - 3, stack->height() - 3)))
                      .name()
                      .toStdString(),
                  t.page);
    }
    qApp->setStyleSheet(QString());
}

// A download folder the start-up had to replace is named, with the one used now, once the window
// is up.
TEST_F(MainWindowTest, ReplacedDownloadFolderIsSaidAtStart) {
    m_config->update([](AppConfig::Values& v) { v.RomPath = QString(); });
    const ZqUtil::FolderFallback fallback = ZqUtil::settleDownloadFolder();
    ASSERT_TRUE(fallback.happened);
    auto toasts = std::make_shared<QStringList>();
    {
        RecordingModal modal;
        MainWindow w;
        ScopedSeam presenter(AppUtil2::presenterSeam(),
                             AppUtil2::Presenter([toasts](AppUtil2::Kind, const QString& text, QObject*) {
                                 toasts->append(text);
                             }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(toasts->contains(QStringLiteral("未设置下载路径，已改用：") +
                                     QDir::toNativeSeparators(fallback.used)))
            << toasts->join(QLatin1Char('|')).toStdString();
    }
    // Back to a start-up that changed nothing, for the tests after this one.
    EXPECT_FALSE(ZqUtil::settleDownloadFolder().happened);
}

// A restart asked for in the settings dialog that the window opens while it is built (the download
// folder is missing) is kept: the event loop ends with the restart code as soon as it runs.
TEST_F(MainWindowTest, RestartAskedWhileTheWindowIsBuiltIsKept) {
    m_config->update([](AppConfig::Values& v) {
        v.RomPath = testenv::freshDir() + QStringLiteral("/missing");
        v.Lang = 1;
    });
    ScopedSeam agree(MessageBox2::responderSeam(),
                     MessageBox2::Responder([](const MessageBox2::Request&) { return QMessageBox::Ok; }));
    ScopedSeam runner(ModalRunner::seam(), ModalRunner::Runner([](QDialog& dialog) {
                          // The user picks another language and agrees to the restart it asks for.
                          if (qobject_cast<SettingDialog*>(&dialog))
                              dialog.findChild<QRadioButton*>(QStringLiteral("rbEN"))->click();
                          return int(QDialog::Rejected);
                      }));
    MainWindow w;
    EXPECT_TRUE(ZqUtil::exitPending());
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    bound.start(3000);
    EXPECT_EQ(ZqUtil::runEventLoop(), 773);
    EXPECT_FALSE(ZqUtil::exitPending());
}

// The window's pointer goes with the window; a toast with neither parent nor window is logged and
// skipped.
TEST_F(MainWindowTest, ToastWithoutAnyWindowIsLoggedAndSkipped) {
    { MainWindow w; }
    ASSERT_EQ(MainWindow::instance, nullptr);
    testenv::LogCapture log;
    AppUtil2::warning(QStringLiteral("nowhere"));
    EXPECT_TRUE(logged(log, "warning", "toast skipped, no window to show it over: nowhere"));
}

// The three shortcuts: settings, the game-id prompt (store ids only) and the cache reset, which
// empties the temporary and cache folders and ends the loop with the restart code.
TEST_F(MainWindowTest, ShortcutsOpenSettingsPromptForAGameAndClearTheCache) {
    // The details request goes to the stand-in and its dialog is answered.
    zqhttptest::Scope http;
    // The window's start-up starts the gamepad loop on the pool that the service's scope waits for
    // when it ends: the loop is stopped once the window is gone (declared before it, so ended after).
    struct StopLoop {
        ZqTasks* tasks;
        ~StopLoop() { tasks->stop(); }
    } stopLoop{m_tasks.get()};
    RecordingModal modal;
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    {
        testenv::LogCapture log;
        RecordingModal modal;
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_TRUE(logged(log, "info", "open the settings dialog"));
        EXPECT_EQ(modal.classNames(), std::vector<QString>{QStringLiteral("SettingDialog")});
    }

    const struct {
        const char* answer;
        bool opens;
    } answers[] = {{"1000000", true}, {"999999", false}, {"abc", false}, {"", false}};
    for (const auto& a : answers) {
        auto asked = std::make_shared<QStringList>();
        ScopedSeam prompt(
            MainWindow::promptSeam(),
            MainWindow::Prompt([&a, asked](QWidget* parent, const QString& title, const QString& label) {
                asked->append(title);
                asked->append(label);
                EXPECT_EQ(parent, MainWindow::instance);
                return QString::fromUtf8(a.answer);
            }));
        testenv::LogCapture log;
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_EQ(*asked, (QStringList{QStringLiteral("查看游戏信息"), QStringLiteral("请输入游戏ID")}));
        EXPECT_EQ(logged(log, "info", "open the details of game 1000000"), a.opens) << a.answer;
    }

    const QString dir = testenv::freshDir(QStringLiteral("reset"));
    ScopedSeam tmp(TMP_DIR, dir + QStringLiteral("/tmp"));
    ScopedSeam cache(CACHE_DIR, dir + QStringLiteral("/cache"));
    testenv::writeFile(TMP_DIR + QStringLiteral("/a.part"));
    testenv::writeFile(CACHE_DIR + QStringLiteral("/pics/b"));
    auto codes = std::make_shared<std::vector<int>>();
    ScopedSeam exit(MainWindow::exitSeam(), MainWindow::Exit([codes](int code) { codes->push_back(code); }));
    QTest::keyClick(&w, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(*codes, std::vector<int>{773});
    EXPECT_TRUE(QDir(TMP_DIR).isEmpty());
    EXPECT_TRUE(QDir(CACHE_DIR).isEmpty());
    for (const char* key : {"Ctrl+Alt+S", "Ctrl+Alt+Shift+F", "Ctrl+Alt+Shift+Del"})
        EXPECT_FALSE(shortcut(w, key)->autoRepeat()) << key;
}

// Every close stores size and state. Without close-to-tray a running download asks first: only Ok
// closes; with no running task the window closes without asking.
TEST_F(MainWindowTest, CloseStoresTheSizeAndAsksWhileADownloadRuns) {
    if (Systray::available()) GTEST_SKIP() << "this desktop has a tray";
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    auto mgr = std::make_unique<DownloadMgr>();
    ScopedSeam manager(DownloadMgr::instance, mgr.get());
    auto asked = std::make_shared<int>(0);
    auto answer = std::make_shared<QMessageBox::StandardButton>(QMessageBox::Cancel);
    ScopedSeam responder(MessageBox2::responderSeam(),
                         MessageBox2::Responder([asked, answer](const MessageBox2::Request& r) {
                             ++*asked;
                             EXPECT_EQ(r.text, QStringLiteral("下载任务还未完成，确认退出？"));
                             EXPECT_EQ(r.defaultButton, QMessageBox::Cancel);
                             // Its Ok quits: the button says so (the product's "确定" in Chinese).
                             EXPECT_EQ(r.buttonTexts.value(QMessageBox::Ok), QStringLiteral("确定"));
                             return *answer;
                         }));
    const struct {
        int64_t running;
        QMessageBox::StandardButton answer;
        bool asks;
        bool closes;
    } cases[] = {{7, QMessageBox::Cancel, true, false},
                 {7, QMessageBox::NoButton, true, false},
                 {7, QMessageBox::Ok, true, true},
                 {0, QMessageBox::Cancel, false, true}};
    for (const auto& c : cases) {
        m_config->update([](AppConfig::Values& v) { v.IsTray = true; });
        mgr->currentTaskId = c.running;
        *answer = c.answer;
        *asked = 0;
        MainWindow w;
        w.show();
        w.resize(900, 610);
        EXPECT_EQ(w.close(), c.closes) << c.answer;
        EXPECT_EQ(*asked, c.asks ? 1 : 0);
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(stored().W, 900);
        EXPECT_EQ(stored().H, 610);
        EXPECT_FALSE(stored().Maximized);
    }
    mgr->currentTaskId = 0;
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
}

// The avatar button hangs the user panel centred under itself, just below the title strip; while
// the panel is up the button does nothing more.
TEST_F(MainWindowTest, AvatarOpensTheUserPanelUnderTheButton) {
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* avatar = child<QToolButton>(w, "tbAvatar");
    EXPECT_EQ(w.findChild<UserInfoWidget*>(), nullptr) << "the panel is made when first asked for";
    w.on_tbAvatar_clicked();
    UserInfoWidget* panel = w.findChild<UserInfoWidget*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel, w.userPanel());
    ASSERT_TRUE(panel->isVisible());
    const int x = avatar->width() / 2 + avatar->x() + child(w, "wigLeftNav")->width() - panel->width() / 2;
    EXPECT_EQ(panel->pos(), w.mapToGlobal(QPoint(x, child(w, "wigTitleBar")->height())));
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("lblUsername"))->text().isEmpty());

    panel->move(1, 1);
    w.on_tbAvatar_clicked();
    EXPECT_EQ(panel->pos(), QPoint(1, 1));
    panel->hide();
}

// A second start of the program brings the window back from the tray (hidden) and activates it.
TEST_F(MainWindowTest, SecondProcessBringsAHiddenWindowBack) {
    const QString dataHome = testenv::freshDir(QStringLiteral("data"));
    platform::SingleInstance guard(dataHome + QStringLiteral("/Zoqari"));
    QDir().mkpath(dataHome + QStringLiteral("/Zoqari"));
    ASSERT_EQ(guard.acquire(), platform::SingleInstance::Role::First);
    MainWindow w;
    guard.setActivationHandler([&w] { w.bringToFront(); });
    w.show();
    w.showMinimized();
    w.hide();
    ASSERT_FALSE(w.isVisible());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ZQ_PROGRAM_PATH), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    ASSERT_TRUE(testenv::waitFor([&] { return w.isVisible(); }));
    EXPECT_FALSE(w.isMinimized());
    ASSERT_TRUE(testenv::waitFor([&] { return w.isActiveWindow(); }));
}
