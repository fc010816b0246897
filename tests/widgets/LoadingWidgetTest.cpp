#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "app/ZqUtil.h"
#include "base/AppPaths.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "widgets/LoadingWidget.h"

namespace {

// A window whose layout holds a header and the content the loading page stands in for.
struct Page {
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QLabel* header = new QLabel(QStringLiteral("header"));
    QWidget* content = new QWidget();
    LoadingWidget* loading;

    Page() {
        if (!THREAD_POOL) {
            THREAD_POOL = new QThreadPool();
            THREAD_POOL->setMaxThreadCount(8);
        }
        layout->addWidget(header);
        layout->addWidget(content, 1);
        window.resize(400, 300);
        window.show();
        loading = new LoadingWidget(content, &window);
    }

    QString failureText() const { return loading->findChild<QLabel*>(QStringLiteral("lblTimerout"))->text(); }
    QWidget* currentPage() const {
        return loading->findChild<QStackedWidget*>(QStringLiteral("stack"))->currentWidget();
    }
    bool onErrorPage() const { return currentPage()->objectName() == QStringLiteral("wigTimeout"); }
};

// Answers from a queue, counting its runs; each run happens on a pool thread.
struct ScriptedTask {
    std::mutex mutex;
    std::deque<std::pair<int, QString>> answers;
    std::atomic<int> runs{0};
    std::atomic<bool> offGuiThread{true};

    CbTask task() {
        return [this] {
            ++runs;
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) offGuiThread = false;
            std::lock_guard<std::mutex> lock(mutex);
            auto answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
};

}  // namespace

TEST(LoadingWidget, Code200GivesTheContentItsPlaceBack) {
    Page page;
    ScriptedTask script;
    script.answers = {{200, QString()}};
    page.loading->showLoading(script.task());
    EXPECT_EQ(script.runs, 0) << "the task waits for the event loop";

    ASSERT_TRUE(testenv::waitFor([&] { return page.loading->isDone(); }));
    EXPECT_EQ(script.runs, 1);
    EXPECT_TRUE(script.offGuiThread);
    EXPECT_TRUE(page.content->isVisible());
    EXPECT_FALSE(page.loading->isVisible());
    EXPECT_EQ(page.layout->indexOf(page.content), 1);
    EXPECT_EQ(page.layout->indexOf(page.loading), -1);
}

TEST(LoadingWidget, FailuresShowTheErrorPageAndRetryRunsTheSameTaskAgain) {
    struct Row {
        int code;
        QString message;
        QString shown;
    };
    const Row rows[] = {
        {272, QStringLiteral("whatever"), QStringLiteral("离线")},
        {500, QString(), QStringLiteral("加载失败")},
        {404, QStringLiteral("没有找到"), QStringLiteral("没有找到")},
    };
    for (const Row& row : rows) {
        Page page;
        ScriptedTask script;
        script.answers = {{row.code, row.message}, {200, QString()}};
        page.loading->showLoading(script.task());
        ASSERT_TRUE(testenv::waitFor([&] { return script.runs == 1 && page.onErrorPage(); }));
        EXPECT_EQ(page.failureText(), row.shown);
        EXPECT_FALSE(page.loading->isDone());
        // The loading page stays in the content's place.
        EXPECT_FALSE(page.content->isVisible());
        EXPECT_EQ(page.layout->indexOf(page.loading), 1);

        page.loading->findChild<QPushButton*>(QStringLiteral("btnTry2"))->click();
        ASSERT_TRUE(testenv::waitFor([&] { return page.loading->isDone(); }));
        EXPECT_EQ(script.runs, 2);
        EXPECT_TRUE(page.content->isVisible());
        EXPECT_EQ(page.layout->indexOf(page.content), 1);
    }
}

TEST(LoadingWidget, ShowPageSetsTextsWithDefaults) {
    Page page;
    page.loading->showPage(0, QString());
    EXPECT_EQ(page.loading->findChild<QLabel*>(QStringLiteral("lblLoading"))->text(),
              QStringLiteral("加载中"));
    EXPECT_EQ(page.currentPage()->objectName(), QStringLiteral("wigLoading"));
    page.loading->showPage(1, QString());
    EXPECT_EQ(page.failureText(), QStringLiteral("加载失败"));
    EXPECT_TRUE(page.onErrorPage());
    page.loading->showPage(7, QStringLiteral("x"));
    EXPECT_TRUE(page.onErrorPage());
}

// The error page reads as one column: the text as far below the picture's drawing as the retry
// button below the text (the gaps seen, measured on the drawn page).
TEST(LoadingWidget, TheErrorPageSpacesPictureTextAndButtonEvenly) {
    // In the program's style sheet, as the window shows the page.
    UiResources::init();
    testenv::ScopedSettings settings;
    ASSERT_TRUE(ZqUtil::applyTheme());
    for (const QString& text : {QStringLiteral("Offline"), QStringLiteral("离线")}) {
        SCOPED_TRACE(text.toStdString());
        Page page;
        page.window.resize(600, 500);
        page.loading->showPage(1, text);
        page.loading->setFixedSize(500, 400);
        page.loading->show();
        QWidget* errorPage = page.currentPage();
        ASSERT_TRUE(testenv::waitFor([&] { return errorPage->isVisible(); }));
        const QImage shot = errorPage->grab().toImage();
        const QRgb ground = shot.pixel(0, 0);
        const auto differs = [&](QRgb c) {
            return std::abs(qRed(c) - qRed(ground)) + std::abs(qGreen(c) - qGreen(ground)) +
                       std::abs(qBlue(c) - qBlue(ground)) > 40;
        };
        // The runs of rows with something drawn in a band down the middle: picture, text, button.
        std::vector<std::pair<int, int>> runs;
        for (int y = 0; y < shot.height(); ++y) {
            bool drawn = false;
            for (int x = shot.width() / 2 - 30; x <= shot.width() / 2 + 30 && !drawn; ++x)
                drawn = differs(shot.pixel(x, y));
            if (!drawn) continue;
            if (!runs.empty() && runs.back().second == y - 1)
                runs.back().second = y;
            else
                runs.emplace_back(y, y);
        }
        ASSERT_GE(runs.size(), 3u);
        const int pictureToText = runs[1].first - runs[0].second;
        const int textToButton = runs[2].first - runs[1].second;
        EXPECT_NEAR(pictureToText, textToButton, 1);
    }
    qApp->setStyleSheet(QString());
}

// The pool thread only carries the answer back by a queued call: a loading page deleted while its
// task runs is never touched again.
TEST(LoadingWidget, DeletedWhileTheTaskRunsDropsTheAnswer) {
    auto page = std::make_unique<Page>();
    QPointer<LoadingWidget> loading = page->loading;
    std::atomic<bool> taskEnded{false};
    std::mutex gate;
    gate.lock();
    page->loading->showLoading([&] {
        // Deleted on the GUI thread before the task answers.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                delete page->loading;
                gate.unlock();
            },
            Qt::QueuedConnection);
        std::lock_guard<std::mutex> wait(gate);
        taskEnded = true;
        return std::pair<int, QString>{200, QString()};
    });
    ASSERT_TRUE(testenv::waitFor([&] { return taskEnded && !loading; }));
    testenv::drainPool(THREAD_POOL);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->header->isVisible());
}

// Told not to cover, the page leaves the content in sight while the task runs and after it failed;
// told to cover again it stands in the content's place with its error page; a later success gives
// the content back for good.
TEST(LoadingWidget, StandsAsideWhileNotCovering) {
    Page page;
    ScriptedTask script;
    script.answers = {{500, QStringLiteral("broken")}, {200, QString()}};
    page.loading->showLoading(script.task());
    ASSERT_TRUE(testenv::waitFor([&] { return script.runs == 1 && page.onErrorPage(); }));
    EXPECT_EQ(page.layout->indexOf(page.loading), 1);

    page.loading->setCoversContent(false);
    EXPECT_TRUE(page.content->isVisible());
    EXPECT_FALSE(page.loading->isVisible());
    EXPECT_EQ(page.layout->indexOf(page.content), 1);
    EXPECT_EQ(page.layout->indexOf(page.loading), -1);

    page.loading->setCoversContent(true);
    EXPECT_FALSE(page.content->isVisible());
    EXPECT_TRUE(page.loading->isVisible());
    EXPECT_TRUE(page.onErrorPage());
    EXPECT_EQ(page.failureText(), QStringLiteral("broken"));
    EXPECT_EQ(page.layout->indexOf(page.loading), 1);

    // A retry that succeeds while the page stands aside leaves the content where it is.
    page.loading->setCoversContent(false);
    page.loading->findChild<QPushButton*>(QStringLiteral("btnTry2"))->click();
    ASSERT_TRUE(testenv::waitFor([&] { return page.loading->isDone(); }));
    EXPECT_EQ(script.runs, 2);
    page.loading->setCoversContent(true);
    EXPECT_TRUE(page.content->isVisible());
    EXPECT_FALSE(page.loading->isVisible());
    EXPECT_EQ(page.layout->indexOf(page.content), 1);
}
