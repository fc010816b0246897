// The get/start button: its status table, following one task from two buttons, adopting a task that
// was listed before the button existed, and what a click does in each state.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "db/DbConvert.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "download/DownloadTaskBuilder.h"
#include "support/Contrast.h"
#include "support/GameItemScope.h"
#include "support/ScopedLanguage.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "ui/gameitem/GameItem.h"
#include "ui/gameitem/ProgressButton.h"

using gameitemtest::Scope;

namespace {

constexpr int32_t kGame = 1000123;

DownloadInfo infoOf(int status, int64_t total = 0, int64_t downloaded = 0, int64_t cached = 0) {
    DownloadInfo info;
    info.id = 77;
    info.status = status;
    info.totalSize = total;
    info.downloadedSize = downloaded;
    info.cacheSize = cached;
    info.itemType = ITEM_GAME;
    info.sourceId = kGame;
    return info;
}

struct Row {
    int status;
    int64_t total, downloaded, cached;
    const char* text;  // expected text; nullptr = unchanged
    float progress;    // expected progress; < 0 = unchanged
    int64_t taskId;
};

}  // namespace

TEST(ProgressButton, StatusTableSetsTextProgressAndTask) {
    Scope scope;
    const Row rows[] = {
        {IDLE, 0, 0, 0, "就绪", 0, 77},          {READY, 0, 0, 0, nullptr, -1, 77},
        {READY_OK, 0, 0, 0, nullptr, -1, 77},    {DOWNLOADING, 1000, 250, 100, "暂停", 35, 77},
        {DOWNLOADING, 3, 1, 0, "暂停", 33, 77},   // whole per cent, truncated
        {DOWNLOADING, 0, 500, 0, "暂停", 0, 77},  // size not known yet
        {PAUSE, 0, 0, 0, "恢复", -1, 77},        {UNZIPING, 0, 0, 0, "解压中", -1, 77},
        {INSTALLING, 0, 0, 0, "安装中", -1, 77}, {FAILED, 0, 0, 0, "获取", 0, 0},
        {REMOVED, 0, 0, 0, "获取", 0, 0},        {FINISHED, 0, 0, 0, "启动", 0, 0},
        {42, 0, 0, 0, nullptr, -1, 77},  // outside the table: only the task changes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "status " << row.status << " total " << row.total);
        ProgressButton button;
        button.bindItem(kGame, ITEM_GAME);
        button.setText(QStringLiteral("before"));
        button.setProgress(12);
        QCoreApplication::processEvents();
        button.onTaskStatusChanged(infoOf(row.status, row.total, row.downloaded, row.cached));
        QCoreApplication::processEvents();
        EXPECT_EQ(button.text(), row.text ? QString::fromUtf8(row.text) : QStringLiteral("before"));
        EXPECT_FLOAT_EQ(button.progress(), row.progress < 0 ? 12.f : row.progress);
        EXPECT_EQ(button.taskId(), row.taskId);
    }
}

TEST(ProgressButton, IgnoresOtherItems) {
    Scope scope;
    ProgressButton button;
    button.bindItem(kGame, ITEM_GAME);
    button.setText(QStringLiteral("获取"));
    DownloadInfo otherGame = infoOf(DOWNLOADING, 10, 5);
    otherGame.sourceId = kGame + 1;
    DownloadInfo emulatorOfSameId = infoOf(DOWNLOADING, 10, 5);
    emulatorOfSameId.itemType = ITEM_EMULATOR;
    button.onTaskStatusChanged(otherGame);
    button.onTaskStatusChanged(emulatorOfSameId);
    EXPECT_EQ(button.text(), QStringLiteral("获取"));
    EXPECT_EQ(button.taskId(), 0);
}

TEST(ProgressButton, TwoButtonsFollowOneTaskAndEitherActsOnIt) {
    Scope scope;
    ProgressButton first, second;
    first.bindItem(kGame, ITEM_GAME);
    second.bindItem(kGame, ITEM_GAME);
    first.start(scope.gameTask(5, kGame));
    QCoreApplication::processEvents();
    for (ProgressButton* b : {&first, &second}) {
        EXPECT_EQ(b->text(), QStringLiteral("就绪"));
        EXPECT_EQ(b->taskId(), 5);
    }

    // The worker's progress report reaches both.
    // The list is read before the lock is taken: the manager's lock is a plain mutex.
    const std::shared_ptr<DownloadTask> task = scope.tasks().front();
    DownloadMgrProbe::locked(scope.manager(), [&] {
        task->items.front()->urls.push_back({QStringLiteral("http://x/a"), 200, 50, 0});
    });
    scope.manager().changeStatus(5, DOWNLOADING, QString());
    QCoreApplication::processEvents();
    for (ProgressButton* b : {&first, &second}) {
        EXPECT_EQ(b->text(), QStringLiteral("暂停"));
        EXPECT_FLOAT_EQ(b->progress(), 25);
    }

    second.click();  // pause
    QCoreApplication::processEvents();
    for (ProgressButton* b : {&first, &second}) EXPECT_EQ(b->text(), QStringLiteral("恢复"));
    first.click();  // resume
    QCoreApplication::processEvents();
    for (ProgressButton* b : {&first, &second}) EXPECT_EQ(b->text(), QStringLiteral("就绪"));

    second.click();  // remove the queued task
    QCoreApplication::processEvents();
    for (ProgressButton* b : {&first, &second}) {
        EXPECT_EQ(b->text(), QStringLiteral("获取"));
        EXPECT_EQ(b->taskId(), 0);
        EXPECT_FLOAT_EQ(b->progress(), 0);
    }
    EXPECT_TRUE(scope.tasks().empty());
}

TEST(ProgressButton, ClicksWithoutTaskOrWhileUnpackingChangeNothing) {
    Scope scope;
    ProgressButton button;
    button.bindItem(kGame, ITEM_GAME);
    button.setText(QStringLiteral("获取"));
    button.click();
    EXPECT_TRUE(scope.tasks().empty());

    scope.listTask(scope.gameTask(9, kGame, UNZIPING));
    scope.manager().changeStatus(9, UNZIPING, QString());  // same status: no signal
    button.onTaskStatusChanged(scope.manager().snapshot(scope.tasks().front()));
    EXPECT_EQ(button.text(), QStringLiteral("解压中"));
    button.click();
    QCoreApplication::processEvents();
    EXPECT_EQ(scope.firstStatus(), UNZIPING);
    EXPECT_EQ(button.taskId(), 9);
}

TEST(ProgressButton, StartRefusesEmptyTasksAndASecondTask) {
    Scope scope;
    ProgressButton button;
    button.start(nullptr);
    auto empty = scope.gameTask(3, kGame);
    empty->items.clear();
    button.start(empty);
    EXPECT_EQ(button.taskId(), 0);
    EXPECT_TRUE(scope.tasks().empty());

    button.start(scope.gameTask(4, kGame, PAUSE));
    EXPECT_EQ(button.sourceId(), kGame);
    EXPECT_EQ(button.itemType(), ITEM_GAME);
    ASSERT_EQ(scope.tasks().size(), 1u);
    EXPECT_EQ(scope.firstStatus(), IDLE);
    button.start(scope.gameTask(6, kGame));
    EXPECT_EQ(scope.tasks().size(), 1u);
    EXPECT_EQ(button.taskId(), 4);
}

// A button made while its game downloads (a page opened, the details dialog shown) shows that
// download and acts on it, instead of offering to get the game a second time.
TEST(ProgressButton, AdoptsALiveTaskListedBeforeIt) {
    Scope scope;
    struct Case {
        int status;
        const char* text;
        float progress;
    } cases[] = {
        {IDLE, "就绪", 0},   {READY, "就绪", 40},      {DOWNLOADING, "暂停", 40},
        {PAUSE, "恢复", 40}, {UNZIPING, "解压中", 40},
    };
    int64_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto task = scope.gameTask(++id, kGame, c.status);
        task->items.front()->urls.push_back({QStringLiteral("http://x/a"), 100, 30, 10});
        scope.listTask(task);
        ProgressButton button;
        button.setText(QStringLiteral("获取"));
        button.bindItem(kGame, ITEM_GAME);
        QCoreApplication::processEvents();
        EXPECT_EQ(button.taskId(), id);
        EXPECT_EQ(button.text(), QString::fromUtf8(c.text));
        EXPECT_FLOAT_EQ(button.progress(), c.progress);
        scope.clearTasks();
    }

    // Ended tasks are history: the button keeps its own text.
    for (int status : {FINISHED, FAILED, REMOVED}) scope.listTask(scope.gameTask(++id, kGame, status));
    ProgressButton idle;
    idle.setText(QStringLiteral("获取"));
    idle.bindItem(kGame, ITEM_GAME);
    EXPECT_EQ(idle.taskId(), 0);
    EXPECT_EQ(idle.text(), QStringLiteral("获取"));
}

TEST(ProgressButton, AdoptedTaskIsPausedFromTheNewButton) {
    Scope scope;
    scope.listTask(scope.gameTask(31, kGame, DOWNLOADING));
    ProgressButton button;
    button.bindItem(kGame, ITEM_GAME);
    ASSERT_EQ(button.text(), QStringLiteral("暂停"));
    button.click();
    QCoreApplication::processEvents();
    EXPECT_EQ(scope.firstStatus(), PAUSE);
    EXPECT_EQ(button.text(), QStringLiteral("恢复"));
}

// A click acts on the state the button shows, whatever language its words are in: a switch of
// language while a download runs shows the new words, and the clicks still pause and resume.
TEST(ProgressButton, ClicksFollowTheStateInAnyLanguage) {
    Scope scope;
    scope.listTask(scope.gameTask(41, kGame, DOWNLOADING));
    ProgressButton button;
    button.bindItem(kGame, ITEM_GAME);
    ASSERT_EQ(button.text(), QStringLiteral("暂停"));
    {
        testenv::ScopedLanguage english(2);
        ASSERT_TRUE(english.loaded());
        QCoreApplication::processEvents();
        EXPECT_EQ(button.text(), QStringLiteral("Pause"));
        button.click();
        QCoreApplication::processEvents();
        EXPECT_EQ(scope.firstStatus(), PAUSE);
        EXPECT_EQ(button.text(), QStringLiteral("Resume"));
        button.click();
        QCoreApplication::processEvents();
        EXPECT_EQ(scope.firstStatus(), IDLE);
    }
    // Back in the source language, the queued task is taken back by a click.
    QCoreApplication::processEvents();
    EXPECT_EQ(button.text(), QStringLiteral("就绪"));
    button.click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(scope.tasks().empty());
    EXPECT_EQ(button.text(), QStringLiteral("获取"));
}

// Against the real worker and the stand-in: a tile's button follows its game's download from the
// queue to the end and then offers to start the game; a tile made meanwhile follows it as well.
TEST(ProgressButton, FollowsARealDownloadToItsEnd) {
    Scope scope;
    ScopedSeam tmp(TMP_DIR, testenv::freshDir(QStringLiteral("tmp")));
    const auto [uid, ticket] = standin::StandIn::issueUser(18);
    AppConfig::instance->update([u = uid, t = ticket](AppConfig::Values& v) {
        v.Uid = QString::fromStdString(u);
        v.Ticket = QString::fromStdString(t);
        v.RomPath = testenv::freshDir(QStringLiteral("roms"));
    });
    const standin::CatalogueGame* picked = nullptr;
    for (const auto& g : gameitemtest::service().catalogue().games())
        if (g.volumes == 0 && g.platform->code != 138) picked = &g;
    ASSERT_NE(picked, nullptr);

    apifox::Game record;
    ASSERT_EQ(ZQHttp::getGameInfo(record, int32_t(picked->id), nullptr), 1);
    db::Game game;
    toDbGame(record, game);
    ASSERT_TRUE(DbUtil::replace(game));
    apifox::DownloadUrl urls;
    auto error = std::make_shared<std::string>();
    ASSERT_EQ(ZQHttp::getDownloadUrl(uint64_t(picked->id), urls, error), 1) << *error;
    auto item = createGameItem(game);
    ASSERT_TRUE(DownloadMgr::setItemUrls(item, urls));
    auto task = std::make_shared<DownloadTask>();
    task->id = 1;
    task->name = QString::fromStdString(game.name);
    task->items.push_back(item);

    GameItem tile;
    tile.setDbGame(game);
    ASSERT_EQ(tile.button()->text(), QStringLiteral("获取"));
    scope.manager().threadStarted = false;  // the worker runs this time
    tile.button()->start(task);
    GameItem later;
    later.setDbGame(game);
    EXPECT_EQ(later.button()->taskId(), 1);
    EXPECT_TRUE(testenv::waitFor([&] { return tile.button()->text() == QStringLiteral("启动"); }, 60000))
        << tile.button()->text().toStdString();
    EXPECT_TRUE(testenv::waitFor([&] { return later.button()->text() == QStringLiteral("启动"); }));
    EXPECT_EQ(tile.button()->taskId(), 0);
    // The bar follows its own queued update, which may come a pass of the event loop after the text.
    EXPECT_TRUE(testenv::waitFor([&] { return tile.button()->progress() == 0; }))
        << tile.button()->progress();
    db::Game row;
    ASSERT_TRUE(DbUtil::getById(game.id, row));
    EXPECT_TRUE(row.installed);
}

namespace {

using testenv::contrast;

// The strongest contrast of any pixel in columns [from, to) of `shot` against the part's own
// colour (taken at `ground`): the text's core, where the part holds text.
double textContrast(const QImage& shot, int from, int to, QPoint ground) {
    return testenv::strongestContrast(shot, QRect(from, 4, to - from, shot.height() - 8),
                                      shot.pixelColor(ground));
}

}  // namespace

// A download's text reads over both parts of the fill, in both themes and languages: over the part
// done as well as the brand's own buttons read, over the part still to come as plain text must; and
// the two parts stand apart, so a text crossing their edge is seen as two halves, not as a blur.
TEST(ProgressButton, TheTextReadsOverBothPartsOfTheFill) {
    UiResources::init();
    for (const int theme : {1, 2}) {
        testenv::ScopedSettings settings;
        settings.config().update([theme](AppConfig::Values& v) { v.Theme = theme; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        for (const char* text : {"暂停", "Pause", "Resume"}) {
            SCOPED_TRACE(testing::Message() << (theme == 2 ? "dark " : "light ") << text);
            ProgressButton button;
            button.setText(QString::fromUtf8(text));
            button.resize(120, 28);
            button.setProgress(50);
            button.show();
            ASSERT_TRUE(testenv::waitFor([&] { return button.progress() == 50; }));
            const QImage shot = button.grab().toImage();
            const int middle = shot.width() / 2;
            EXPECT_GE(textContrast(shot, 0, middle - 1, QPoint(3, shot.height() / 2)), 3.0)
                << "over the part done";
            EXPECT_GE(
                textContrast(shot, middle + 2, shot.width(), QPoint(shot.width() - 4, shot.height() / 2)),
                4.5)
                << "over the part to come";
            EXPECT_GE(contrast(shot.pixelColor(3, shot.height() / 2),
                               shot.pixelColor(shot.width() - 4, shot.height() / 2)),
                      2.0)
                << "the part done against the part to come";
        }
        qApp->setStyleSheet(QString());
        ThemeSheet::setCurrent({});
    }
}
