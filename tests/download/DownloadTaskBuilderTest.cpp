#include <gtest/gtest.h>

#include "TaskEnv.h"

using namespace taskenv;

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

    auto task = createModuleTask(component(5));
    env.list(task);
    EXPECT_EQ(createModuleItem(component(5)), task->items.front());
}

TEST(DownloadTaskBuilder, SingleItemTasksTakeTheNextTaskId) {
    Env env;
    env.mgr->seedTaskIds(41);
    const auto emuTask = createEmulatorTask(emulator(7, 119, false));
    const auto moduleTask = createModuleTask(component(5));
    EXPECT_EQ(emuTask->id, 42);
    EXPECT_EQ(moduleTask->id, 43);
    EXPECT_EQ(env.mgr->lastTaskId(), 43);
    EXPECT_EQ(emuTask->name, QStringLiteral("emu7"));
    EXPECT_EQ(moduleTask->name, QStringLiteral("runtime 5"));
    EXPECT_EQ(shape(*emuTask), (std::vector<std::string>{"2:1119"}));
    EXPECT_EQ(shape(*moduleTask), (std::vector<std::string>{"4:10005"}));
    for (const auto& t : {emuTask, moduleTask}) {
        EXPECT_EQ(t->status, IDLE);
        EXPECT_TRUE(t->icon.isEmpty() && t->title.isEmpty());
    }
}

// The update package: its own folder below the temporary folder, named after the task, and unpacked
// only when it is a zip archive.
TEST(DownloadTaskBuilder, UpdateTasksFetchThePackageIntoTheirOwnFolder) {
    Env env;
    env.mgr->seedTaskIds(6);
    const QString address = QStringLiteral("http://127.0.0.1/update/zoqari-1.0.9.ZIP");
    const auto zip =
        createUpdateTask(QStringLiteral("佐卡模拟器v1.0.9"), address, QStringLiteral("zoqari-1.0.9.ZIP"));
    EXPECT_EQ(zip->id, 7);
    EXPECT_EQ(zip->name, QStringLiteral("佐卡模拟器v1.0.9"));
    EXPECT_EQ(zip->status, IDLE);
    ASSERT_EQ(shape(*zip), (std::vector<std::string>{"3:1"}));
    const auto& item = *zip->items.front();
    EXPECT_EQ(item.sourceId, 0);
    EXPECT_FALSE(item.multiVolume);
    EXPECT_EQ(addresses(item), std::multiset<QString>{address});
    EXPECT_EQ(item.saveDir, TMP_DIR + QStringLiteral("/update-7"));
    EXPECT_EQ(item.saveDir, updatePackageDir(7));
    EXPECT_EQ(item.fileName, QStringLiteral("zoqari-1.0.9.ZIP"));
    EXPECT_TRUE(item.unzip);
    EXPECT_TRUE(item.md5.empty());

    const auto setup = createUpdateTask(QStringLiteral("v"), address, QStringLiteral("setup.exe"));
    EXPECT_EQ(setup->id, 8);
    EXPECT_FALSE(setup->items.front()->unzip);
    // A name that is no single safe component gives the item no file name: the run refuses it.
    const auto unsafe = createUpdateTask(QStringLiteral("v"), address, QStringLiteral("../setup.exe"));
    EXPECT_TRUE(unsafe->items.front()->fileName.isEmpty());
    EXPECT_TRUE(updatePackageDir(0).isEmpty());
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
        r.reason = QStringLiteral("解压缩失败2");
        return r;
    };

    const auto gameTask = toDownloadTask(row(ITEM_GAME, 1000001));
    EXPECT_EQ(gameTask->id, 12);
    EXPECT_EQ(gameTask->name, QStringLiteral("名字"));
    EXPECT_EQ(gameTask->status, FAILED);
    EXPECT_EQ(gameTask->reason, QStringLiteral("解压缩失败2"));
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
