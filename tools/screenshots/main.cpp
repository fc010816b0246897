// Draws the program's windows, each in the light and the dark theme, into PNG files:
//   zq-screenshots <output folder>
// Each scene builds its window as the program does, waits until it has settled and grabs it.
// Run it through tools/screenshots.sh, which gives it an X display of its own.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

#include "dialogs/MessageBox2.h"
#include "ui/UiResources.h"
#include "utils/app/ZqUtil.h"
#include "utils/core/AppConfig.h"
#include "utils/core/AppPaths.h"
#include "utils/core/Handler.h"
#include "widgets/LoadingWidget.h"
#include "widgets/Toast.h"

namespace {

QString g_outDir;
int g_failures = 0;

void settle(int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    QDeadlineTimer until(ms);
    while (!condition() && !until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

void save(const QPixmap& picture, const QString& name) {
    const QString path = g_outDir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "screenshot failed: %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// A window the size of a page, standing in for the main window behind toasts and pages; returns
// its page (delete the page's window() afterwards).
QWidget* makeHost() {
    auto* window = new QMainWindow();
    window->resize(720, 440);
    window->setWindowTitle(QStringLiteral("Zoqari"));
    auto* page = new QWidget(window);
    page->setObjectName(QStringLiteral("centralwidget"));
    window->setCentralWidget(page);
    return page;
}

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

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zq-screenshots <output folder>\n");
        return 2;
    }
    g_outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_outDir);

    QTemporaryDir settingsDir;
    AppConfig::instance = new AppConfig(settingsDir.filePath(QStringLiteral("zoqari.cfg")));
    Handler::instance = new Handler();
    THREAD_POOL = new QThreadPool();
    UiResources::init();

    for (const int theme : {1, 2}) {
        AppConfig::instance->update([theme](AppConfig::Values& v) { v.Theme = theme; });
        if (!ZqUtil::applyTheme()) ++g_failures;
        const QString suffix = theme == 2 ? QStringLiteral("dark") : QStringLiteral("light");
        messageBox(suffix);
        toast(suffix, theme);
        loadingPages(suffix);
    }
    THREAD_POOL->waitForDone();
    return g_failures == 0 ? 0 : 1;
}
