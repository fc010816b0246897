// A game item's addresses from the store's reply, and the prerequisites added to a new task.

#include <gtest/gtest.h>

#include "TaskEnv.h"

using namespace taskenv;

TEST(DownloadMgrItems, SetItemUrlsFillsVolumesMirrorsAndFallbacks) {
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

TEST(DownloadMgrItems, SetItemUrlsShufflesIntoEveryOrder) {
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

TEST(DownloadMgrItems, ExpandsTasksWithTheirPrerequisites) {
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

TEST(DownloadMgrItems, ExpansionMergesAndSharesItems) {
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

TEST(DownloadMgrItems, InsertedTasksShareTheirPrerequisites) {
    Env env;
    // The worker stops at once: only the insertion's expansion is under test.
    env.mgr->setStopFlag(true);
    moduleList.append({component(5)});
    DbUtil::replace(emulator(7, 119, false, {"3|5"}));
    DbUtil::replace(game(1000001, 119));

    auto gameTask = std::make_shared<DownloadTask>();
    gameTask->id = ::DownloadMgr::newTaskId();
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
