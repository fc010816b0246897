#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "db/DbUtil.h"
#include "support/FakeComponentLookup.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "utils/core/AppPaths.h"
#include "utils/download/DownloadMgr.h"
#include "utils/download/DownloadTaskBuilder.h"
#include "utils/download/MirrorList.h"
#include "utils/download/ModuleList.h"
#include "utils/download/ModuleUtil.h"

namespace {

// A private database, application and temporary folder, an empty component list with a fake
// installed-programs lookup, and a manager of its own as the process's manager; all put back after.
struct Env {
    std::shared_ptr<testenv::FakeComponentLookup> lookup = std::make_shared<testenv::FakeComponentLookup>();
    std::unique_ptr<DownloadMgr> mgr = std::make_unique<DownloadMgr>();
    ScopedSeam appDir{APP_DIR, testenv::freshDir(QStringLiteral("app"))};
    ScopedSeam tmpDir{TMP_DIR, testenv::freshDir(QStringLiteral("tmp"))};
    ScopedSeam lookupSeam{ModuleUtil::lookupSeam(), lookup};
    ScopedSeam manager{DownloadMgr::instance, mgr.get()};

    Env() {
        EXPECT_TRUE(
            DbUtil::init(nullptr, testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db")));
        moduleList.clear();
    }
    ~Env() { moduleList.clear(); }

    // Lists a task the way an insertion leaves it, without starting the worker.
    void list(const std::shared_ptr<DownloadTask>& task) {
        std::lock_guard<std::recursive_mutex> lock(mgr->mutex);
        mgr->tasks.push_back(task);
    }
};

db::Game game(int64_t id, int32_t emuType, bool installed = false) {
    db::Game g;
    g.id = id;
    g.name = "game " + std::to_string(id);
    g.emu_type = emuType;
    g.type = 1;
    g.save_menu = "/games/" + std::to_string(emuType) + "/" + std::to_string(id);
    g.installed = installed;
    return g;
}

db::Emulator emulator(int64_t id, int64_t emuType, bool installed, std::vector<std::string> deps = {}) {
    db::Emulator e;
    e.id = id;
    e.name = "emu" + std::to_string(id);
    e.emu_type = emuType;
    e.download_url = "http://127.0.0.1/emulator/" + std::to_string(id) + ".zip";
    e.installed = installed;
    e.dependencies = std::move(deps);
    return e;
}

apifox::Module component(int64_t id, const std::string& url = std::string()) {
    apifox::Module m;
    m.id = id;
    m.name = "runtime " + std::to_string(id);
    m.reg_name = "Runtime " + std::to_string(id);
    m.url = url.empty() ? "http://127.0.0.1/module/" + std::to_string(id) + ".zip" : url;
    return m;
}

std::multiset<QString> addresses(const tagDownloadTaskItem& item) {
    std::multiset<QString> out;
    for (const auto& u : item.urls) {
        out.insert(u.url);
        EXPECT_EQ(u.totalSize + u.downloadedSize + u.cacheSize, 0) << u.url.toStdString();
    }
    return out;
}

// "type:id" of every item, in order.
std::vector<std::string> shape(const DownloadTask& task) {
    std::vector<std::string> out;
    for (const auto& i : task.items) out.push_back(std::to_string(i->type) + ":" + std::to_string(i->id));
    return out;
}

}  // namespace

TEST(DownloadTaskBuilder, SetItemUrlsFillsVolumesMirrorsAndFallbacks) {
    using Set = std::multiset<QString>;
    const auto q = [](const char* s) { return QString::fromUtf8(s); };
    struct Case {
        const char* what;
        apifox::DownloadUrl reply;
        bool ok;
        bool multiVolume;
        bool unzip;  // the item starts with unzip set
        Set urls;
    };
    std::vector<Case> cases;
    {
        apifox::DownloadUrl r;
        r.volume = "2";
        r.volumeurl = "u1|a,u2|b,u3,u4|a|b,,|c";
        r.filelist = std::vector<std::string>{"ignored"};
        cases.push_back({"volumes: only two-part pieces count", r, true, true, true, Set{q("u1"), q("u2")}});
    }
    {
        apifox::DownloadUrl r;
        r.volume = "1";
        cases.push_back({"volumes without volumeurl", r, false, true, true, Set{}});
    }
    {
        apifox::DownloadUrl r;
        r.volume = "0";
        r.filelist = std::vector<std::string>{"m1", "m1", ""};
        r.fileurl = "m2";
        r.filelist2 = {"f1"};
        r.fileurl2 = "f2";
        cases.push_back(
            {"mirrors de-duplicated, empties dropped", r, true, false, true, Set{q("m1"), q("m2")}});
    }
    {
        apifox::DownloadUrl r;
        r.volume = "0";
        r.filelist2 = {"f1", "f1", "", "f3"};
        r.fileurl2 = "f2";
        cases.push_back({"no first choice: second choice, raw file", r, true, false, false,
                         Set{q("f1"), q("f2"), q("f3")}});
    }
    {
        apifox::DownloadUrl r;
        r.volume = "0";
        r.filelist = std::vector<std::string>{"", ""};
        r.fileurl = "";
        r.fileurl2 = "f2";
        cases.push_back(
            {"first choices all empty texts: second choice", r, true, false, false, Set{q("f2")}});
    }
    {
        apifox::DownloadUrl r;
        r.volume = "0";
        r.filelist = std::vector<std::string>{};
        r.filelist2 = {""};
        cases.push_back({"everything empty", r, false, false, false, Set{}});
    }
    {
        apifox::DownloadUrl r;
        r.volume = "lots";
        r.fileurl = "m1";
        cases.push_back({"a volume that is no number reads as one file", r, true, false, true, Set{q("m1")}});
    }

    for (const Case& c : cases) {
        auto item = std::make_shared<tagDownloadTaskItem>();
        item->unzip = true;
        item->md5 = "0123456789abcdef0123456789abcdef";
        item->urls = {tagDownloadTaskItemUrl{q("old"), 5, 6, 7}};
        EXPECT_EQ(DownloadMgr::setItemUrls(item, c.reply), c.ok) << c.what;
        EXPECT_EQ(item->multiVolume, c.multiVolume) << c.what;
        EXPECT_EQ(item->unzip, c.unzip) << c.what;
        EXPECT_EQ(addresses(*item), c.urls) << c.what;
        EXPECT_TRUE(item->md5.empty()) << c.what << ": a reply without a digest clears the old one";
    }

    auto item = std::make_shared<tagDownloadTaskItem>();
    apifox::DownloadUrl r;
    r.volume = "0";
    r.fileurl = "m1";
    r.filemd5 = "d41d8cd98f00b204e9800998ecf8427e";
    EXPECT_TRUE(DownloadMgr::setItemUrls(item, r));
    EXPECT_EQ(item->md5, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(DownloadMgr::setItemUrls(nullptr, r));
}

TEST(DownloadTaskBuilder, SetItemUrlsShufflesIntoEveryOrder) {
    apifox::DownloadUrl r;
    r.volume = "0";
    r.filelist = std::vector<std::string>{"a", "b", "c"};
    std::set<QString> orders;
    auto item = std::make_shared<tagDownloadTaskItem>();
    // 6 orders; one of them missing after 300 fair draws has a chance of about 1e-23.
    for (int i = 0; i < 300 && orders.size() < 6; ++i) {
        ASSERT_TRUE(DownloadMgr::setItemUrls(item, r));
        QString order;
        for (const auto& u : item->urls) order += u.url;
        orders.insert(order);
    }
    EXPECT_EQ(orders.size(), 6u);
}

TEST(DownloadTaskBuilder, RemoveDuplicateUrlsKeepsTheFirstOfEachExactText) {
    std::vector<tagDownloadTaskItemUrl> urls;
    for (const char* u : {"b", "a", "b", "A", "", "a", ""})
        urls.push_back(tagDownloadTaskItemUrl{QString::fromUtf8(u), 0, 0, 0});
    urls[0].totalSize = 42;
    removeDuplicateUrls(urls);
    std::vector<QString> texts;
    for (const auto& u : urls) texts.push_back(u.url);
    EXPECT_EQ(texts, (std::vector<QString>{"b", "a", "A", ""}));
    EXPECT_EQ(urls[0].totalSize, 42);
}

TEST(DownloadTaskBuilder, GameItemsFollowTheirPlatform) {
    Env env;
    const struct {
        int32_t emuType;
        bool unzip;
    } platforms[] = {{119, true}, {129, true},  {133, true},  {138, true}, {140, true},
                     {142, true}, {125, false}, {120, false}, {126, false}};
    for (const auto& p : platforms) {
        db::Game g = game(1000005, p.emuType);
        g.filename = "kof97.zip";
        const auto item = createGameItem(g);
        EXPECT_EQ(item->unzip, p.unzip) << p.emuType;
        EXPECT_EQ(item->id, 1000005);
        EXPECT_EQ(item->sourceId, 1000005);
        EXPECT_EQ(item->type, ITEM_GAME);
        EXPECT_EQ(item->saveDir, QString::fromStdString(g.save_menu));
        EXPECT_EQ(item->fileName,
                  p.emuType == 126 ? QStringLiteral("kof97.zip") : QStringLiteral("1000005.zip"));
        EXPECT_TRUE(item->urls.empty());
        EXPECT_FALSE(item->multiVolume || item->finished);
    }

    // A listed game item is never reused.
    auto listed = std::make_shared<DownloadTask>();
    listed->items.push_back(createGameItem(game(1000005, 119)));
    env.list(listed);
    EXPECT_NE(createGameItem(game(1000005, 119)), listed->items.front());

    // The arcade package name comes from the catalogue: never a path.
    db::Game arcade = game(1000006, 126);
    arcade.filename = "../../evil.zip";
    EXPECT_TRUE(createGameItem(arcade)->fileName.isEmpty());
}

TEST(DownloadTaskBuilder, EmulatorItemsAreNewOrTheListedOne) {
    Env env;
    const db::Emulator e = emulator(7, 119, false);
    const auto item = createEmulatorItem(e);
    EXPECT_EQ(item->id, 1119);
    EXPECT_EQ(item->type, ITEM_EMULATOR);
    EXPECT_EQ(item->sourceId, 7);
    EXPECT_EQ(item->saveDir, APP_DIR + QStringLiteral("/Emulator/PS/emu7"));
    EXPECT_EQ(item->fileName, QStringLiteral("emu7.zip"));
    EXPECT_TRUE(item->unzip);
    EXPECT_FALSE(item->multiVolume || item->finished);
    EXPECT_EQ(addresses(*item), std::multiset<QString>{QString::fromStdString(e.download_url)});
    EXPECT_NE(createEmulatorItem(e), item) << "not listed yet: a new item each time";

    // Another task fetches it: that very item comes back, progress and flag included.
    auto other = std::make_shared<DownloadTask>();
    other->id = 3;
    other->items = {createGameItem(game(1000001, 119)), item};
    item->finished = true;
    item->urls.front().totalSize = 100;
    env.list(other);
    EXPECT_EQ(createEmulatorItem(e), item);
    EXPECT_TRUE(item->finished);
    EXPECT_EQ(item->urls.front().totalSize, 100);

    // A name from the service that is no single folder name composes no path.
    for (const char* name : {"..", "a/b", "", "..\\x"}) {
        db::Emulator bad = emulator(8, 120, false);
        bad.name = name;
        const auto badItem = createEmulatorItem(bad);
        EXPECT_TRUE(badItem->saveDir.isEmpty()) << name;
        EXPECT_TRUE(badItem->fileName.isEmpty()) << name;
        EXPECT_EQ(badItem->id, 1120);
    }
}

TEST(DownloadTaskBuilder, ModuleItemsTakeTheirNameFromTheAddress) {
    Env env;
    const struct {
        const char* url;
        const char* fileName;
        bool unzip;
    } cases[] = {
        {"http://127.0.0.1/files/setup.exe", "setup.exe", false},
        {"http://127.0.0.1/files/vc.zip", "vc.zip", true},
        {"http://127.0.0.1/files/VC.ZIP", "VC.ZIP", false},  // exact comparison
        {"http://127.0.0.1\\files\\dx.zip", "dx.zip", true},
        {"http://127.0.0.1/files/", "", false},  // no name: the run refuses it
        {"http://127.0.0.1/files/..", "", false},
    };
    for (const auto& c : cases) {
        const auto item = createModuleItem(component(5, c.url));
        EXPECT_EQ(item->fileName, QString::fromUtf8(c.fileName)) << c.url;
        EXPECT_EQ(item->unzip, c.unzip) << c.url;
        EXPECT_EQ(item->saveDir, TMP_DIR) << c.url;
        EXPECT_EQ(item->id, 10005);
        EXPECT_EQ(item->sourceId, 5);
        EXPECT_EQ(item->type, ITEM_MODULE);
        EXPECT_EQ(addresses(*item), std::multiset<QString>{QString::fromUtf8(c.url)});
    }

    auto task = ModuleUtil::createModuleTask(component(5));
    env.list(task);
    EXPECT_EQ(createModuleItem(component(5)), task->items.front());
}

TEST(DownloadTaskBuilder, SingleItemTasksTakeTheNextTaskId) {
    Env env;
    env.mgr->nextTaskId = 41;
    const auto emuTask = createEmulatorTask(emulator(7, 119, false));
    const auto moduleTask = ModuleUtil::createModuleTask(component(5));
    EXPECT_EQ(emuTask->id, 42);
    EXPECT_EQ(moduleTask->id, 43);
    EXPECT_EQ(env.mgr->nextTaskId, 43);
    EXPECT_EQ(emuTask->name, QStringLiteral("emu7"));
    EXPECT_EQ(moduleTask->name, QStringLiteral("runtime 5"));
    EXPECT_EQ(shape(*emuTask), (std::vector<std::string>{"2:1119"}));
    EXPECT_EQ(shape(*moduleTask), (std::vector<std::string>{"4:10005"}));
    for (const auto& t : {emuTask, moduleTask}) {
        EXPECT_EQ(t->status, IDLE);
        EXPECT_TRUE(t->icon.isEmpty() && t->title.isEmpty());
    }
}

TEST(DownloadTaskBuilder, ExpandsTasksWithTheirPrerequisites) {
    Env env;
    moduleList.append({component(3), component(4), component(5), component(6)});
    DbUtil::replace(emulator(7, 119, false, {"3|5"}));
    DbUtil::replace(emulator(8, 125, true, {"4"}));
    DbUtil::replace(emulator(9, 138, false, {"6"}));
    DbUtil::replace(game(1000001, 119));
    DbUtil::replace(game(1000002, 125));
    DbUtil::replace(game(1000003, 138));
    DbUtil::replace(game(1000004, 120));  // no emulator for the platform

    const auto expanded = [&](std::shared_ptr<tagDownloadTaskItem> item) {
        auto task = std::make_shared<DownloadTask>();
        task->items.push_back(std::move(item));
        env.mgr->expandDependencies(task);
        return shape(*task);
    };
    using Shape = std::vector<std::string>;

    EXPECT_EQ(expanded(createGameItem(game(1000001, 119))), (Shape{"1:1000001", "2:1119", "4:10005"}))
        << "neither of 3|5 installed: the last is fetched";
    EXPECT_EQ(expanded(createGameItem(game(1000002, 125))), (Shape{"1:1000002", "4:10004"}))
        << "installed emulator: only its missing component";
    EXPECT_EQ(expanded(createGameItem(game(1000003, 138))), (Shape{"1:1000003"})) << "PC adds nothing";
    EXPECT_EQ(expanded(createGameItem(game(1000004, 120))), (Shape{"1:1000004"}));
    EXPECT_EQ(expanded(createGameItem(game(1000009, 119))), (Shape{"1:1000009"}))
        << "game not in the library";
    EXPECT_EQ(expanded(createEmulatorItem(emulator(7, 119, false, {"3|5"}))), (Shape{"2:1119", "4:10005"}));
    EXPECT_EQ(expanded(createModuleItem(component(3))), (Shape{"4:10003"}));
    auto update = std::make_shared<tagDownloadTaskItem>();
    update->id = 1;
    update->type = ITEM_UPDATE;
    EXPECT_EQ(expanded(update), (Shape{"3:1"}));

    env.lookup->install(QStringLiteral("Runtime 5"));
    EXPECT_EQ(expanded(createGameItem(game(1000001, 119))), (Shape{"1:1000001", "2:1119"}));
    env.lookup->install(QStringLiteral("Runtime 4"));
    EXPECT_EQ(expanded(createGameItem(game(1000002, 125))), (Shape{"1:1000002"}));
}

TEST(DownloadTaskBuilder, ExpansionMergesAndSharesItems) {
    Env env;
    moduleList.append({component(3), component(5)});
    DbUtil::replace(emulator(7, 119, false, {"5", "3|5", "3"}));
    DbUtil::replace(game(1000001, 119));
    DbUtil::replace(game(1000002, 119));

    auto first = std::make_shared<DownloadTask>();
    first->id = 1;
    first->items.push_back(createGameItem(game(1000001, 119)));
    env.mgr->expandDependencies(first);
    EXPECT_EQ(shape(*first), (std::vector<std::string>{"1:1000001", "2:1119", "4:10005", "4:10003"}))
        << "a component two groups name is fetched once";
    env.list(first);

    // A second game of the platform shares the listed emulator and component items.
    auto second = std::make_shared<DownloadTask>();
    second->id = 2;
    second->items.push_back(createGameItem(game(1000002, 119)));
    env.mgr->expandDependencies(second);
    ASSERT_EQ(second->items.size(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(second->items[i], first->items[i]) << i;
}

TEST(DownloadTaskBuilder, RestoresStoredTasksByItemType) {
    Env env;
    moduleList.append({component(5, "http://127.0.0.1/module/setup.exe")});
    DbUtil::replace(game(1000001, 119, true));
    DbUtil::replace(emulator(7, 119, true));
    DbUtil::replace(emulator(8, 125, false));

    const auto row = [](int32_t itemType, int32_t tid) {
        db::DownloadTask r;
        r.id = 12;
        r.name = QStringLiteral("名字");
        r.status = FAILED;
        r.ico = QStringLiteral("http://127.0.0.1/icon.png");
        r.item_type = itemType;
        r.tid = tid;
        return r;
    };

    const auto gameTask = toDownloadTask(row(ITEM_GAME, 1000001));
    EXPECT_EQ(gameTask->id, 12);
    EXPECT_EQ(gameTask->name, QStringLiteral("名字"));
    EXPECT_EQ(gameTask->status, FAILED);
    EXPECT_EQ(gameTask->icon, QStringLiteral("http://127.0.0.1/icon.png"));
    EXPECT_TRUE(gameTask->title.isEmpty());
    ASSERT_EQ(shape(*gameTask), (std::vector<std::string>{"1:1000001"})) << "no prerequisites";
    EXPECT_TRUE(gameTask->items[0]->finished);
    EXPECT_TRUE(gameTask->items[0]->urls.empty());

    const auto emuTask = toDownloadTask(row(ITEM_EMULATOR, 7));
    ASSERT_EQ(shape(*emuTask), (std::vector<std::string>{"2:1119"}));
    EXPECT_TRUE(emuTask->items[0]->finished);

    // A listed emulator item takes the stored installed flag.
    auto listed = createEmulatorTask(emulator(8, 125, false));
    listed->items[0]->finished = true;
    env.list(listed);
    const auto relisted = toDownloadTask(row(ITEM_EMULATOR, 8));
    ASSERT_EQ(relisted->items.size(), 1u);
    EXPECT_EQ(relisted->items[0], listed->items[0]);
    EXPECT_FALSE(listed->items[0]->finished);

    const auto moduleTask = toDownloadTask(row(ITEM_MODULE, 5));
    ASSERT_EQ(shape(*moduleTask), (std::vector<std::string>{"4:10005"}));
    EXPECT_EQ(moduleTask->items[0]->fileName, QStringLiteral("setup.exe"));

    for (const auto& missing : {row(ITEM_GAME, 1000002), row(ITEM_EMULATOR, 9), row(ITEM_MODULE, 6),
                                row(ITEM_UPDATE, 1), row(0, 7)}) {
        const auto task = toDownloadTask(missing);
        EXPECT_TRUE(task->items.empty()) << missing.item_type << " " << missing.tid;
        EXPECT_EQ(task->id, 12);
    }
}

TEST(DownloadTaskBuilder, InsertedTasksShareTheirPrerequisites) {
    Env env;
    // The worker stops at once: only the insertion's expansion is under test.
    env.mgr->setStopFlag(true);
    moduleList.append({component(5)});
    DbUtil::replace(emulator(7, 119, false, {"3|5"}));
    DbUtil::replace(game(1000001, 119));

    auto gameTask = std::make_shared<DownloadTask>();
    gameTask->id = ++env.mgr->nextTaskId;
    gameTask->name = QStringLiteral("game");
    gameTask->items.push_back(createGameItem(game(1000001, 119)));
    ASSERT_TRUE(env.mgr->insertTask(gameTask));
    ASSERT_EQ(shape(*gameTask), (std::vector<std::string>{"1:1000001", "2:1119", "4:10005"}));

    const auto emuTask = createEmulatorTask(emulator(7, 119, false, {"3|5"}));
    ASSERT_TRUE(env.mgr->insertTask(emuTask));
    ASSERT_EQ(shape(*emuTask), (std::vector<std::string>{"2:1119", "4:10005"}));
    EXPECT_EQ(emuTask->items[0], gameTask->items[1]);
    EXPECT_EQ(emuTask->items[1], gameTask->items[2]);
}
