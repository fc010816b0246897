// The emulator catalogue from the stand-in service merged into a temporary database.

#include <gtest/gtest.h>

#include <thread>

#include "db/DbUtil.h"
#include "emulator/EmulatorUtil.h"
#include "support/TestEnv.h"
#include "webapi/ZQHttpStandIn.h"

namespace {

db::Emulator stored(int64_t id, const std::string& version, const std::string& time) {
    db::Emulator row;
    row.id = id;
    row.name = "old";
    row.emu_type = id / 10000;
    row.version = version;
    row.update_time = time;
    row.installed = true;
    return row;
}

bool installedFlag(int64_t id) {
    db::Emulator row;
    EXPECT_TRUE(DbUtil::getById(id, row)) << id;
    return row.installed;
}

}  // namespace

// Stand-in ids are platform * 10000 + 2, version "1.0.0", update time "2024-09-01 10:00:00".
TEST(EmulatorUtil, UpdateEmulatorsMergesCatalogueOnGuiThread) {
    zqhttptest::Scope scope;
    ASSERT_TRUE(DbUtil::init(testenv::freshDir() + QStringLiteral("/zoqari.db")));
    DbUtil::replace(stored(1250002, "1.0.0", "2024-09-01 10:00:00"));  // unchanged: stays installed
    DbUtil::replace(stored(1210002, "1.0.0", "2024-09-02 10:00:00"));  // other update time
    DbUtil::replace(stored(1220002, "0.9.0", "2024-09-01 10:00:00"));  // other version

    int code = 0;
    std::thread worker([&] { code = EmulatorUtil::updateEmulators(std::make_shared<std::string>()); });
    worker.join();
    EXPECT_EQ(code, 1);
    // The merge waits for the GUI thread.
    db::Emulator row;
    EXPECT_FALSE(DbUtil::getById(int64_t(1190002), row));
    QCoreApplication::processEvents();

    std::vector<db::Emulator> all;
    ASSERT_TRUE(DbUtil::getAll(all));
    EXPECT_EQ(all.size(), zqhttptest::service().catalogue().emulators("").size());
    EXPECT_TRUE(installedFlag(1250002));
    EXPECT_FALSE(installedFlag(1210002));
    EXPECT_FALSE(installedFlag(1220002));
    EXPECT_FALSE(installedFlag(1190002));  // new
    ASSERT_TRUE(DbUtil::getById(int64_t(1250002), row));
    EXPECT_EQ(row.name, "ZqDemo");
    EXPECT_EQ(row.executes, std::vector<std::string>{"zq-demo-emulator"});
    EXPECT_EQ(row.emu_type, 125);
}

TEST(EmulatorUtil, UpdateEmulatorsFailureKeepsRows) {
    zqhttptest::Scope scope;
    ASSERT_TRUE(DbUtil::init(testenv::freshDir() + QStringLiteral("/zoqari.db")));
    DbUtil::replace(stored(1220002, "0.9.0", "x"));
    zqhttptest::service().setFault(standin::Endpoint::Emulators, standin::Fault::status(500));

    auto error = std::make_shared<std::string>();
    EXPECT_NE(EmulatorUtil::updateEmulators(error), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(error->empty());
    std::vector<db::Emulator> all;
    ASSERT_TRUE(DbUtil::getAll(all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].installed);
    EXPECT_EQ(all[0].version, "0.9.0");
}

TEST(EmulatorUtil, MergeSkipsBadRecordAndLetsLaterDuplicateWin) {
    ASSERT_TRUE(DbUtil::init(testenv::freshDir() + QStringLiteral("/zoqari.db")));
    apifox::EmulatorBase good;
    good.emulatorid = 1250001;
    good.emulatortype = 125;
    good.name = "fceux";
    good.system = "32";
    good.version = "1";
    apifox::EmulatorBase later = good;
    later.version = "2";
    apifox::EmulatorBase bad = good;
    bad.emulatorid = 1260001;
    bad.system = "not a number";
    EmulatorUtil::mergeEmulators({{"FC", {good, bad, later}}});

    std::vector<db::Emulator> all;
    ASSERT_TRUE(DbUtil::getAll(all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, 1250001);
    EXPECT_EQ(all[0].version, "2");
    EXPECT_EQ(all[0].bit, 32);
}
