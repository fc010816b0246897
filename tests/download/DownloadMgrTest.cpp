// The download manager's list, statuses and signals, without a worker.

#include "download/DownloadMgrTest.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include "support/DownloadMgrProbe.h"

using namespace dltest;
using Mgr = ::DownloadMgr;

// The suite bears the class's name; inside it the manager is Mgr.
namespace dltest_list {

class DownloadMgr : public ManagerTest {};

TEST_F(DownloadMgr, InsertionEmitsAddedStatusThenCountAndRefusesAListedId) {
    noWorker();
    auto first = task(7, QStringLiteral("Game A"));
    auto withIcon = task(8, QStringLiteral("Game B"));
    withIcon->icon = QStringLiteral("http://127.0.0.1/icon.png");

    ASSERT_TRUE(mgr->insertTask(first));
    ASSERT_TRUE(mgr->insertTask(withIcon));

    // Emitted on the GUI thread: every slot has run before insertTask returned.
    ASSERT_EQ(recorder->events.size(), 6u);
    const Event::Kind order[] = {Event::Added, Event::Status, Event::Items};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(recorder->events[size_t(i)].kind, order[i]) << i;
    EXPECT_EQ(recorder->events[0].info.id, 7u);
    EXPECT_EQ(recorder->events[0].info.title, QStringLiteral("Game A"));
    EXPECT_EQ(recorder->events[0].info.icon, QStringLiteral(":/icon/ic_download.svg"));
    EXPECT_EQ(recorder->events[2].value, 1u);
    EXPECT_EQ(recorder->events[3].info.icon, QStringLiteral("http://127.0.0.1/icon.png"));
    EXPECT_EQ(recorder->events[5].value, 2u);
    EXPECT_EQ(first->title, first->name);
    EXPECT_EQ(first->status, IDLE) << "insertion leaves the status alone";

    auto again = task(7, QStringLiteral("Other"));
    EXPECT_FALSE(mgr->insertTask(again));
    EXPECT_EQ(recorder->events.size(), 6u);
    EXPECT_EQ(mgr->snapshots().size(), 2u);
    EXPECT_EQ(again->title, QString());
}

TEST_F(DownloadMgr, StatusRequestsSignalOnlyChangesButAlwaysTheCount) {
    noWorker();
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("a"))));
    recorder->events.clear();

    Mgr::pauseTask(1);
    Mgr::pauseTask(1);
    ASSERT_EQ(recorder->events.size(), 3u);
    EXPECT_EQ(recorder->events[0].kind, Event::Status);
    EXPECT_EQ(recorder->events[0].info.status, PAUSE);
    EXPECT_EQ(recorder->events[1].kind, Event::Items);
    EXPECT_EQ(recorder->events[1].value, 0u);
    EXPECT_EQ(recorder->events[2].kind, Event::Items) << "an unchanged status is not signalled";

    recorder->events.clear();
    Mgr::startTask(42);  // not listed
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(recorder->events[0].kind, Event::Items);

    recorder->events.clear();
    mgr->changeStatus(0, IDLE, QString());
    EXPECT_TRUE(recorder->events.empty()) << "id 0 is ignored entirely";
}

TEST_F(DownloadMgr, RemovingAWaitingTaskDeletesOnlyItsOwnPartialFiles) {
    noWorker();
    // Two tasks share a folder; the removed one's partial goes, the other's and finished files stay.
    auto mine = item(1000001, ITEM_UPDATE, dir, QStringLiteral("mine.zip"));
    auto theirs = item(1000002, ITEM_UPDATE, dir, QStringLiteral("theirs.zip"));
    auto shared = item(1123, ITEM_UPDATE, dir, QStringLiteral("shared.zip"));
    auto volumes = item(
        1000003, ITEM_UPDATE, dir, QString(),
        {QStringLiteral("http://127.0.0.1/v/u.zip.001"), QStringLiteral("http://127.0.0.1/v/u.zip.002")});
    volumes->multiVolume = true;
    for (const char* name :
         {"mine.zip.3-1000001.cache", "theirs.zip.3-1000002.cache", "shared.zip.3-1123.cache",
          "u.zip.001.3-1000003.cache", "u.zip.002.3-1000003.cache", "mine.zip", "other.cache"})
        ASSERT_TRUE(writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x"));
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("mine"), {mine, shared, volumes})));
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("theirs"), {theirs, shared})));
    recorder->events.clear();

    Mgr::removeTask(1);

    ASSERT_FALSE(recorder->events.empty());
    EXPECT_EQ(recorder->events[0].kind, Event::Status);
    EXPECT_EQ(recorder->events[0].info.status, REMOVED);
    EXPECT_FALSE(listed(1));
    EXPECT_TRUE(listed(2));
    for (const char* gone :
         {"mine.zip.3-1000001.cache", "u.zip.001.3-1000003.cache", "u.zip.002.3-1000003.cache"})
        EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(gone))) << gone;
    for (const char* kept :
         {"theirs.zip.3-1000002.cache", "shared.zip.3-1123.cache", "mine.zip", "other.cache"})
        EXPECT_TRUE(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(kept))) << kept;
}

TEST_F(DownloadMgr, RemovalDeletesARestoredSplitItemsVolumesButNotWhatAnotherTaskResolvesTo) {
    noWorker();
    // A restored game task (its item has no address yet) and the same game listed again as a split
    // archive whose second volume is being fetched.
    auto restored = item(1000003, ITEM_GAME, dir, QStringLiteral("1000003.zip"));
    auto again = item(1000003, ITEM_GAME, dir, QStringLiteral("1000003.zip"),
                      {QStringLiteral("http://127.0.0.1/v/u.zip.002")});
    again->multiVolume = true;
    const char* gone[] = {"u.zip.001.1-1000003.cache", "u.zip.001.1-1000003.cache.info",
                          "1000003.zip.1-1000003.cache"};
    const char* kept[] = {"u.zip.002.1-1000003.cache", "u.zip.002.1-1000003.cache.info",
                          "u.zip.001.2-1000003.cache"};
    for (const char* name : gone) ASSERT_TRUE(writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x"));
    for (const char* name : kept) ASSERT_TRUE(writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x"));
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("restored"), {restored}, PAUSE)));
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("again"), {again}, PAUSE)));

    Mgr::removeTask(1);

    for (const char* name : gone)
        EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(name))) << name;
    for (const char* name : kept)
        EXPECT_TRUE(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(name))) << name;
}

TEST_F(DownloadMgr, RemovingTheRunningTaskSignalsEachTimeAndKeepsItListed) {
    noWorker();
    ASSERT_TRUE(mgr->insertTask(task(5, QStringLiteral("running"))));
    mgr->currentTaskId = 5;
    recorder->events.clear();

    Mgr::removeTask(5);
    Mgr::removeTask(5);

    EXPECT_EQ(recorder->transitions(5), std::vector<int>({REMOVED}));
    EXPECT_EQ(recorder->statusSignals(5).size(), 2u);
    EXPECT_TRUE(listed(5)) << "the worker drops it after its run";
    mgr->currentTaskId = 0;
}

TEST_F(DownloadMgr, CountsActiveTasksAndSnapshotsTheirSums) {
    noWorker();
    const int statuses[] = {IDLE, DOWNLOADING, PAUSE, FAILED, FINISHED};
    for (int i = 0; i < 5; ++i)
        DownloadMgrProbe::list(*mgr, task(i + 1, QStringLiteral("t"), {}, statuses[i]));
    recorder->events.clear();
    mgr->emitItemsChanged();
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(recorder->events[0].value, 2u);

    const DownloadInfo empty = toDownloadInfo(task(9, QStringLiteral("no items")));
    EXPECT_EQ(empty.itemType, 0);
    EXPECT_EQ(empty.sourceId, 0);
    EXPECT_EQ(empty.totalSize, 0);
    EXPECT_EQ(empty.progress(), 0);
    EXPECT_EQ(empty.title, QStringLiteral("no items"));

    auto a = item(10004, ITEM_MODULE, dir, QStringLiteral("a.exe"), {QStringLiteral("u1")});
    auto b =
        item(1000, ITEM_EMULATOR, dir, QStringLiteral("b.zip"), {QStringLiteral("u2"), QStringLiteral("u3")});
    a->sourceId = 4;
    a->urls[0] = {QStringLiteral("u1"), 1000, 100, 200};
    b->urls[0] = {QStringLiteral("u2"), 500, 50, 0};
    b->urls[1] = {QStringLiteral("u3"), 500, 0, 150};
    auto t = task(10, QStringLiteral("name"), {a, b});
    t->title = QStringLiteral("name - a.exe");
    const DownloadInfo info = toDownloadInfo(t);
    EXPECT_EQ(info.itemType, ITEM_MODULE);
    EXPECT_EQ(info.sourceId, 4);
    EXPECT_EQ(info.totalSize, 2000);
    EXPECT_EQ(info.downloadedSize, 150);
    EXPECT_EQ(info.cacheSize, 350);
    EXPECT_EQ(info.progress(), 25);
    EXPECT_EQ(info.title, QStringLiteral("name - a.exe"));
}

// Task ids are 64-bit, as the history stores them: a stored id past 32 bits is kept whole, the next
// one follows it, and the operations reach a task that has such an id.
TEST_F(DownloadMgr, TaskIdsPast32BitsStayWhole) {
    noWorker();
    const int64_t stored = (int64_t(1) << 32) + 7;
    mgr->seedTaskIds(stored);
    EXPECT_EQ(mgr->lastTaskId(), stored);
    const int64_t next = Mgr::newTaskId();
    EXPECT_EQ(next, stored + 1);
    auto big = task(next, QStringLiteral("far"));
    auto small = task(8, QStringLiteral("near"));
    ASSERT_TRUE(mgr->insertTask(big));
    ASSERT_TRUE(mgr->insertTask(small));
    Mgr::pauseTask(next);
    EXPECT_EQ(big->status, PAUSE);
    EXPECT_EQ(small->status, IDLE) << "the id cut to 32 bits names another task";
}

TEST_F(DownloadMgr, FindsListedItemsByIdAndNamesStatuses) {
    noWorker();
    auto emulator = item(1119, ITEM_EMULATOR, dir, QStringLiteral("e.zip"));
    ASSERT_TRUE(mgr->insertTask(
        task(1, QStringLiteral("g"), {item(1000001, ITEM_GAME, dir, QStringLiteral("g.zip")), emulator})));
    EXPECT_EQ(Mgr::findTaskItem(1119), emulator);
    EXPECT_EQ(Mgr::findTaskItem(1120), nullptr);

    EXPECT_STREQ(taskStatusName(IDLE), "IDLE");
    EXPECT_STREQ(taskStatusName(UNZIPING), "UNZIPING");
    EXPECT_STREQ(taskStatusName(REMOVED), "REMOVED");
    EXPECT_STREQ(taskStatusName(10), "");
    EXPECT_STREQ(taskStatusName(-1), "");
}

TEST_F(DownloadMgr, FilePathsTakeOnlySafeNames) {
    tagDownloadTaskItem single;
    single.saveDir = dir;
    single.fileName = QStringLiteral("game.zip");
    tagDownloadTaskItemUrl address;
    address.url = QStringLiteral("http://127.0.0.1/a/u.zip.001");
    EXPECT_EQ(Mgr::getFilePath(single, address), dir + QStringLiteral("/game.zip"));
    single.multiVolume = true;
    EXPECT_EQ(Mgr::getFilePath(single, address), dir + QStringLiteral("/u.zip.001"));

    const struct {
        bool multiVolume;
        const char* fileName;
        const char* url;
    } refused[] = {
        {false, "../game.zip", "http://127.0.0.1/a"}, {false, "", "http://127.0.0.1/a"},
        {false, "..", "http://127.0.0.1/a"},          {false, "C:game.zip", "http://127.0.0.1/a"},
        {true, "x", "http://127.0.0.1/a/.."},         {true, "x", "http://127.0.0.1/a/"},
        {true, "x", "http://127.0.0.1/a\\..\\evil"},
    };
    for (const auto& c : refused) {
        tagDownloadTaskItem it;
        it.saveDir = dir;
        it.multiVolume = c.multiVolume;
        it.fileName = QString::fromUtf8(c.fileName);
        tagDownloadTaskItemUrl u;
        u.url = QString::fromUtf8(c.url);
        EXPECT_EQ(Mgr::getFilePath(it, u), QString()) << c.fileName << " " << c.url;
    }
    single.saveDir.clear();
    EXPECT_EQ(Mgr::getFilePath(single, address), QString());
}

}  // namespace dltest_list
