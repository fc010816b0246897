// The download manager's list, statuses and signals, without a worker.

#include "download/DownloadMgrTest.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>

#include "db/Emulator.h"
#include "db/Game.h"
#include "download/DownloadHistory.h"
#include "download/DownloadTaskBuilder.h"
#include "support/DownloadMgrProbe.h"

using namespace dltest;
using Mgr = ::DownloadMgr;

// The suite bears the class's name; inside it the manager is Mgr.
namespace dltest_list {

class DownloadMgr : public ManagerTest {
protected:
    // Lets the queued history writes run.
    static void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    static std::optional<db::DownloadTask> stored(int64_t id) {
        db::DownloadTask row;
        if (!DbUtil::getById(id, row)) return std::nullopt;
        return row;
    }
    // A library game of the platform, its folder below the test's folder.
    db::Game libraryGame(int64_t id, bool installed = false) const {
        db::Game game;
        game.id = id;
        game.name = "game";
        game.emu_type = 119;
        game.type = 1;
        game.save_menu = (dir + QStringLiteral("/%1").arg(id)).toStdString();
        game.installed = installed;
        EXPECT_TRUE(DbUtil::replace(game));
        return game;
    }
    // A partial file of `bytes` bytes with the record of an address the server gave a validator for.
    static void partialOnDisk(const QString& partial, int bytes) {
        QDir().mkpath(QFileInfo(partial).path());
        ASSERT_TRUE(writeFile(partial, pattern(bytes)));
        PartialRecord record;
        record.url = QStringLiteral("http://127.0.0.1/p.zip");
        record.length = 100000;
        record.etag = "\"v1\"";
        ASSERT_TRUE(PartialRecord::write(partial, record));
    }
};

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

TEST_F(DownloadMgr, SignalsAreEmittedWithTheLockLetGo) {
    // A receiver connected directly runs inside the emission; one that calls back into the manager
    // (the pages do: snapshots, liveTask) would wait for a lock its own emitter holds.
    noWorker();
    std::vector<std::string> heldAt;
    const auto check = [this, &heldAt](const char* signal) {
        if (DownloadMgrProbe::heldNow(*mgr)) heldAt.push_back(signal);
    };
    QObject receiver;
    QObject::connect(
        mgr.get(), &Mgr::itemAdded, &receiver, [&](DownloadInfo) { check("itemAdded"); },
        Qt::DirectConnection);
    QObject::connect(
        mgr.get(), &Mgr::taskStatusChanged, &receiver, [&](DownloadInfo) { check("taskStatusChanged"); },
        Qt::DirectConnection);
    QObject::connect(
        mgr.get(), &Mgr::itemRemoved, &receiver, [&](DownloadInfo) { check("itemRemoved"); },
        Qt::DirectConnection);
    QObject::connect(
        mgr.get(), &Mgr::itemsChanged, &receiver, [&](size_t) { check("itemsChanged"); },
        Qt::DirectConnection);

    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("a"))));
    ASSERT_TRUE(mgr->insertTask(
        task(2, QStringLiteral("b"), {item(1123, ITEM_UPDATE, dir, QStringLiteral("u.zip"))})));
    Mgr::pauseTask(1);
    Mgr::startTask(1);
    Mgr::removeTask(1);
    mgr->emitTaskStatusChanged(DownloadMgrProbe::tasks(*mgr).front(), FAILED, QStringLiteral("x"));
    mgr->sourceRemoved(ITEM_UPDATE, 1123);
    EXPECT_EQ(statusOf(2), REMOVED);
    EXPECT_GE(recorder->events.size(), 10u);
    EXPECT_TRUE(heldAt.empty()) << "emitted under the lock: " << ::testing::PrintToString(heldAt);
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

// The history is the manager's to keep: a task's row follows it whether or not a page shows it.
TEST_F(DownloadMgr, TheHistoryFollowsTheListWithoutAPage) {
    noWorker();
    auto game = item(1000001, ITEM_GAME, dir, QStringLiteral("1000001.zip"));
    auto emulator = item(1119, ITEM_EMULATOR, dir, QStringLiteral("e.zip"), {QStringLiteral("u")});
    emulator->sourceId = 7;
    emulator->urls[0].totalSize = 900;
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("Game"), {game, emulator})));
    ASSERT_TRUE(mgr->insertTask(
        task(2, QStringLiteral("Update"), {item(1, ITEM_UPDATE, dir, QStringLiteral("u.zip"))})));
    settle();
    auto row = stored(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, IDLE);
    EXPECT_EQ(row->item_type, ITEM_GAME);
    EXPECT_EQ(row->tid, 1000001);
    EXPECT_EQ(row->total_size, 900);
    EXPECT_EQ(row->parts, QStringLiteral("1:1000001:0:0;2:7:900:0"));
    EXPECT_FALSE(stored(2)) << "the update package has no row";

    Mgr::pauseTask(1);
    settle();
    EXPECT_EQ(stored(1)->status, PAUSE);
    mgr->changeStatus(1, FAILED, QStringLiteral("解压缩失败2"));
    settle();
    EXPECT_EQ(stored(1)->reason, QStringLiteral("解压缩失败2"));

    // Cleared: the task stays listed, and its later changes don't bring its row back.
    Mgr::clearHistory();
    Mgr::startTask(1);
    settle();
    EXPECT_FALSE(stored(1));
    EXPECT_TRUE(listed(1));

    // A removal takes the row with it, also of a task the list no longer holds.
    ASSERT_TRUE(mgr->insertTask(
        task(3, QStringLiteral("Other"), {item(1000002, ITEM_GAME, dir, QStringLiteral("b.zip"))})));
    db::DownloadTask orphan;
    orphan.id = 4;
    orphan.status = FINISHED;
    ASSERT_TRUE(DbUtil::replace(orphan));
    settle();
    ASSERT_TRUE(stored(3));
    Mgr::removeTask(3);
    Mgr::removeTask(4);
    settle();
    EXPECT_FALSE(stored(3));
    EXPECT_FALSE(stored(4));
}

// After a restart every stored task is listed as it was left: with its parts, their sizes and the
// bytes of them on disk, paused when it was under way, removed when its game or emulator is gone.
TEST_F(DownloadMgr, RestoreListsEachTaskWithItsPartsAndTheBytesOnDisk) {
    noWorker();
    const db::Game game = libraryGame(1000001);
    const db::Game done = libraryGame(1000002, true);
    db::Emulator emu;
    emu.id = 7;
    emu.name = "Emu";
    emu.emu_type = 119;
    emu.download_url = "http://127.0.0.1/emu.zip";
    ASSERT_TRUE(DbUtil::replace(emu));
    // What the previous run left of the game: 120 bytes of its file.
    const QString folder = QString::fromStdString(game.save_menu);
    partialOnDisk(partialOf(folder, QStringLiteral("1000001.zip"), ITEM_GAME, 1000001), 120);
    // A partial file the server gave no validator for cannot be resumed: it does not count.
    testenv::writeFile(partialOf(folder, QStringLiteral("1000001.zip"), ITEM_GAME, 1000001) +
                       QStringLiteral(".x.1-1000001.cache"));

    const auto store = [](int64_t id, int status, int itemType, int tid, int64_t total,
                          const QString& parts) {
        db::DownloadTask row;
        row.id = id;
        row.name = QStringLiteral("Row %1").arg(id);
        row.status = status;
        row.item_type = itemType;
        row.tid = tid;
        row.total_size = total;
        row.parts = parts;
        ASSERT_TRUE(DbUtil::replace(row));
    };
    store(1, READY_OK, ITEM_GAME, 1000001, 1300, QStringLiteral("1:1000001:400:0;2:7:900:0"));
    store(2, FAILED, ITEM_GAME, 1000002, 700, QStringLiteral("1:1000002:500:1;4:3:200:0"));
    store(3, DOWNLOADING, ITEM_GAME, 1000001, 400, QString());  // written before the parts were kept
    store(4, FINISHED, ITEM_EMULATOR, 7, 900, QStringLiteral("2:7:900:1"));     // its emulator was removed
    store(5, PAUSE, ITEM_GAME, 1000009, 10, QStringLiteral("1:1000009:10:0"));  // its game was removed

    EXPECT_EQ(mgr->restoreHistory(), 5u);
    EXPECT_EQ(mgr->restoreHistory(), 0u) << "once per manager";

    const auto shapeOf = [this](int64_t id) {
        std::vector<std::string> out;
        for (const auto& t : DownloadMgrProbe::tasks(*mgr))
            if (t->id == id)
                for (const auto& i : t->items)
                    out.push_back(std::to_string(i->type) + ":" + std::to_string(i->sourceId));
        return out;
    };
    EXPECT_EQ(shapeOf(1), (std::vector<std::string>{"1:1000001", "2:7"}));
    EXPECT_EQ(statusOf(1), PAUSE);
    EXPECT_EQ(snapshotOf(1)->totalSize, 1300);
    EXPECT_EQ(snapshotOf(1)->cacheSize, 120);
    EXPECT_EQ(stored(1)->status, PAUSE);
    EXPECT_EQ(stored(1)->downloaded_size, 120);

    // A finished part counts whole; a component the list does not hold yet keeps its place.
    EXPECT_EQ(shapeOf(2), (std::vector<std::string>{"1:1000002", "4:3"}));
    EXPECT_EQ(statusOf(2), FAILED);
    EXPECT_EQ(snapshotOf(2)->cacheSize, 500);
    EXPECT_EQ(shapeOf(3), (std::vector<std::string>{"1:1000001"}));
    EXPECT_EQ(snapshotOf(3)->cacheSize, 120);
    EXPECT_EQ(statusOf(4), REMOVED);
    EXPECT_EQ(stored(4)->status, REMOVED);
    EXPECT_EQ(statusOf(5), REMOVED);
    EXPECT_TRUE(shapeOf(5).empty());

    // The start gives the component its address once the list has it.
    const auto component = Mgr::findTaskItem(10003);
    ASSERT_TRUE(component);
    EXPECT_TRUE(component->urls.empty());
    apifox::Module module;
    module.id = 3;
    module.url = "http://127.0.0.1/module/setup3.exe";
    moduleList.append({module});
    Mgr::startTask(2);
    DownloadMgrProbe::locked(*mgr, [&] {
        ASSERT_EQ(component->urls.size(), 1u);
        EXPECT_EQ(component->urls[0].url, QStringLiteral("http://127.0.0.1/module/setup3.exe"));
        EXPECT_EQ(component->fileName, QStringLiteral("setup3.exe"));
    });
    moduleList.clear();
}

// A game removed from the library takes its tasks at rest with it, in the list and in the history,
// and a row shows what the library says whenever it is read.
TEST_F(DownloadMgr, ALibraryRemovalRemovesTheTasksOfItsSourceButTheRunningOne) {
    noWorker();
    libraryGame(1000005, true);
    libraryGame(1000006, true);
    const auto gameTask = [this](int64_t id, int32_t gameId, int status) {
        ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("t%1").arg(id),
                                         {item(gameId, ITEM_GAME, dir, QStringLiteral("g.zip"))}, status)));
    };
    gameTask(1, 1000005, FINISHED);
    gameTask(2, 1000005, PAUSE);
    gameTask(3, 1000006, FINISHED);
    gameTask(4, 1000005, DOWNLOADING);
    settle();
    mgr->currentTaskId = 4;
    recorder->events.clear();

    ASSERT_TRUE(DbUtil::remove<db::Game>(1000005));
    mgr->sourceRemoved(ITEM_GAME, 1000005);
    settle();

    const int listedAfter[] = {REMOVED, REMOVED, FINISHED, DOWNLOADING};
    const int storedAfter[] = {REMOVED, REMOVED, FINISHED, DOWNLOADING};
    for (int64_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(statusOf(id), listedAfter[id - 1]) << id;
        EXPECT_EQ(stored(id)->status, storedAfter[id - 1]) << id;
        const auto all = DownloadMgrProbe::tasks(*mgr);
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [id](const auto& t) { return t->id == id; }), 1)
            << id;
    }
    EXPECT_EQ(recorder->transitions(1), std::vector<int>{REMOVED});
    EXPECT_EQ(recorder->transitions(2), std::vector<int>{REMOVED});
    EXPECT_TRUE(recorder->transitions(3).empty());

    // The library lost game 1000006 by another way (the start-up's tidy-up): its finished row reads
    // removed all the same, while a row the manager runs shows the run.
    ASSERT_TRUE(DbUtil::remove<db::Game>(1000006));
    EXPECT_EQ(Mgr::shownInfo(*stored(3)).status, REMOVED);
    EXPECT_EQ(Mgr::shownInfo(*stored(4)).status, DOWNLOADING);
    mgr->currentTaskId = 0;
}

// A removal takes the game file a task put in place but never completed; an installed game's file,
// and a file another listed task resolves to, stay.
TEST_F(DownloadMgr, RemovingATaskDeletesTheGameFileItFetchedButDidNotComplete) {
    noWorker();
    const QString fetched = dir + QStringLiteral("/1000001/1000001.zip");
    const QString installed = dir + QStringLiteral("/1000002/1000002.zip");
    const QString shared = dir + QStringLiteral("/1000003/1000003.zip");
    const QString update = dir + QStringLiteral("/u.zip");
    for (const QString& file : {fetched, installed, shared, update}) testenv::writeFile(file);
    libraryGame(1000001);
    libraryGame(1000002, true);
    libraryGame(1000003);
    const auto gameItem = [this](int64_t id) {
        return item(int(id), ITEM_GAME, dir + QStringLiteral("/%1").arg(id),
                    QStringLiteral("%1.zip").arg(id));
    };
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("removed"),
                                     {gameItem(1000001), gameItem(1000002), gameItem(1000003),
                                      item(1, ITEM_UPDATE, dir, QStringLiteral("u.zip"))},
                                     PAUSE)));
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("other"), {gameItem(1000003)}, PAUSE)));

    Mgr::removeTask(1);

    EXPECT_FALSE(QFileInfo::exists(fetched));
    for (const QString& file : {installed, shared, update})
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
}

}  // namespace dltest_list
