// The shared pieces: the message box and the toast over the main window, and the loading pages.

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "ScreenshotKit.h"
#include "download/DownloadMgr.h"
#include "ui/mainwindow/MainWindow.h"
#include "widgets/LoadingWidget.h"
#include "widgets/Toast.h"

namespace {

using namespace shots;

// The box the window asks with when it is closed while a download runs.
void messageBox(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    // Grabbed from inside its modal run, once it is up.
    bool grabbed = false;
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, [poll, window, suffix, &grabbed] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) return;
        poll->stop();
        settle(300);
        save(grabOver(window, dialog), QStringLiteral("message-box-") + suffix);
        grabbed = true;
        dialog->close();
    });
    poll->start(20);
    DownloadMgr::instance->currentTaskId = 1;
    window->close();
    DownloadMgr::instance->currentTaskId = 0;
    delete poll;
    if (!grabbed) fail(QStringLiteral("message box: none opened"));
    window->show();
    settle(200);
}

void toast(const QString& suffix, int theme) {
    MainWindow* window = mainWindow();
    if (!window) return;
    Toast::info(window, QCoreApplication::translate("MainWindow", "下载模拟器中"), theme);
    settle(Toast::kSlideMs + 400);
    save(window->grab(), QStringLiteral("toast-") + suffix);
    Toast::error(window, QCoreApplication::translate("DownloadMgr", "安装组件失败2"), theme);
    settle(Toast::kSlideMs + 400);
    save(window->grab(), QStringLiteral("toast-error-") + suffix);
    // Gone before the next scene: a toast left over would stand in its picture.
    waitFor([window] { return window->findChildren<Toast*>().isEmpty(); }, 15000);
}

// The window's loading page where the program shows it, in the main window's page area: while the
// start-up's requests run, and after they failed (offline). The window is left with its pages shown.
void loadingPages(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window || !showPage(0)) return;
    LoadingWidget* loading = window->loadingPage();
    std::atomic<bool> release{false};
    for (const bool failed : {false, true}) {
        release = false;
        loading->showLoading([&release, failed]() -> std::pair<int, QString> {
            if (failed) return {LoadingWidget::kCodeOffline, QString()};
            while (!release) QThread::msleep(10);
            return {LoadingWidget::kCodeOk, QString()};
        });
        // The task runs on the pool: grab once the page has shown for a while, then let it end.
        const QString name =
            (failed ? QStringLiteral("loading-failed-") : QStringLiteral("loading-")) + suffix;
        QTimer::singleShot(700, window, [window, name, &release] {
            save(window->grab(), name);
            release = true;
        });
        waitFor([&release] { return release.load(); });
        // A failed task leaves the page up with its retry, until the next task.
        if (!failed) waitFor([loading] { return loading->isDone(); });
    }
    loading->showLoading([] { return std::pair<int, QString>{LoadingWidget::kCodeOk, QString()}; });
    waitFor([loading] { return loading->isDone(); });
    settle(200);
}

}  // namespace

ZQ_SCENE("basics-1-message-box", [](const QString& suffix, int) { messageBox(suffix); });
ZQ_SCENE("basics-2-toast", toast);
ZQ_SCENE("basics-3-loading", [](const QString& suffix, int) { loadingPages(suffix); });
