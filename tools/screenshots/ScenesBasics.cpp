// The shared pieces: the message box, the toast and the loading pages.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>

#include "ScreenshotKit.h"
#include "dialogs/MessageBox2.h"
#include "widgets/LoadingWidget.h"
#include "widgets/Toast.h"

namespace {

using namespace shots;

void messageBox(const QString& suffix) {
    QWidget* host = makeHost();
    host->window()->show();
    settle(100);
    // Grabbed from inside its modal run, once it is up.
    auto* poll = new QTimer(host);
    QObject::connect(poll, &QTimer::timeout, [poll, suffix] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) return;
        poll->stop();
        settle(300);
        save(dialog->grab(), QStringLiteral("message-box-") + suffix);
        dialog->close();
    });
    poll->start(20);
    MessageBox2::showMessage(host, QStringLiteral("错误"),
                             QStringLiteral("缺少必要文件:%1").arg(QStringLiteral("zqpads.exe")),
                             QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton);
    delete host->window();
}

void toast(const QString& suffix, int theme) {
    QWidget* host = makeHost();
    auto* layout = new QVBoxLayout(host);
    layout->addWidget(new QLabel(QStringLiteral("游戏库"), host), 0, Qt::AlignTop);
    host->window()->show();
    settle(100);
    Toast::info(host, QStringLiteral("已加入下载列表"), theme);
    settle(Toast::kSlideMs + 400);
    save(host->window()->grab(), QStringLiteral("toast-") + suffix);
    delete host->window();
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
