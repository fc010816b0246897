#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QWidget>
#include <memory>
#include <optional>

#include "support/FakeGamepads.h"
#include "support/HardwareFixture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "ui/mainwindow/MainWindow.h"
#include "utils/app/ZqTasks.h"
#include "utils/core/AppConfig.h"
#include "utils/core/AppPaths.h"
#include "utils/core/AppUtil2.h"
#include "utils/core/Handler.h"
#include "widgets/Systray.h"
#include "widgets/Toast.h"

namespace {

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
        m_config->update([](AppConfig::Values& v) { v.DiskDriveSN = QStringLiteral("DISK-1"); });
        m_configSeam.emplace(AppConfig::instance, m_config.get());
        m_hardware.write(QStringLiteral("/sys/class/dmi/id/product_serial"), "SERIAL-A\n");
        m_hardware.write(QStringLiteral("/sys/class/dmi/id/product_uuid"), "4c4c4544-0042-3510-ab\n");
        m_handlerSeam.emplace(Handler::instance, &m_handler);
        m_tasks = std::make_unique<ZqTasks>(m_pads);
        m_tasksSeam.emplace(ZqTasks::instance, m_tasks.get());
    }

    void TearDown() override {
        m_tasks->stop();
        THREAD_POOL->waitForDone();
        QCoreApplication::processEvents();
        m_tasksSeam.reset();
        m_tasks.reset();
    }

    std::unique_ptr<AppConfig> m_config;
    std::unique_ptr<ZqTasks> m_tasks;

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
    QTRY_COMPARE_WITH_TIMEOUT(toastText(&w), QStringLiteral("from the pool"), 5000);

    // A parent that is not a widget: the main window instead.
    QObject notAWidget;
    AppUtil2::error(QStringLiteral("no widget"), &notAWidget);
    EXPECT_EQ(toastText(&w), QStringLiteral("no widget"));
}

// The start-up reports run on the pool soon after the window is built; the gamepad loop starts
// about a second later, not at once.
TEST_F(MainWindowTest, RunsTheStartUpTaskThenStartsTheGamepadLoop) {
    ASSERT_TRUE(m_config->get().LastDeviceId.isEmpty());
    MainWindow w;
    EXPECT_FALSE(m_tasks->running());
    QTRY_VERIFY_WITH_TIMEOUT(!AppConfig::instance->get().LastDeviceId.isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_tasks->running(), 5000);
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
