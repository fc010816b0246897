// The shared pieces: the message box and the toast over the main window, and the loading pages.

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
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

void loadingPages(const QString& suffix) {
    std::atomic<bool> release{false};
    for (const bool failed : {false, true}) {
        QWidget* host = makeHost();
        auto* layout = new QVBoxLayout(host);
        auto* content = new QLabel(QStringLiteral("内容"), host);
        layout->addWidget(content);
        auto* loading = new LoadingWidget(content, host);
        host->window()->show();
        release = false;
        loading->showLoading([&release, failed]() -> std::pair<int, QString> {
            if (failed) return {LoadingWidget::kCodeOffline, QString()};
            while (!release) QThread::msleep(10);
            return {LoadingWidget::kCodeOk, QString()};
        });
        // The page waits for its task in a loop of its own: grab from a timer inside that wait, then
        // let the task end.
        const QString name =
            (failed ? QStringLiteral("loading-failed-") : QStringLiteral("loading-")) + suffix;
        QTimer::singleShot(700, host, [host, name, &release] {
            save(host->window()->grab(), name);
            release = true;
        });
        waitFor([&release] { return release.load(); });
        waitFor([loading] { return loading->isDone(); });
        delete host->window();
    }
}

}  // namespace

ZQ_SCENE("basics-1-message-box", [](const QString& suffix, int) { messageBox(suffix); });
ZQ_SCENE("basics-2-toast", toast);
ZQ_SCENE("basics-3-loading", [](const QString& suffix, int) { loadingPages(suffix); });
