#include <gtest/gtest.h>

#include "records/GameList.h"
#include "support/RecordCheck.h"

using apifox::GameList;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;
using recordcheck::without;

namespace {
json fullList() {
    json j = json::parse(R"({
        "categorygroup": [{"count": "12", "id": "3", "name": "动作"}],
        "count": "2",
        "emulatorgroup": [{"count": "7", "id": "125", "name": "FC"}, {"count": "5", "id": "120", "name": "GBA"}],
        "gamelist": [],
        "languagegroup": [],
        "msg": "ok",
        "status": 1,
        "page": 4
    })");
    j["gamelist"].push_back(recordcheck::fullGame());
    j["gamelist"].push_back(recordcheck::minimalGame());
    return j;
}
}  // namespace

TEST(ApifoxGameList, FullReply) {
    GameList l;
    ASSERT_EQ(readError(fullList(), &l), 0);
    ASSERT_EQ(l.categorygroup.size(), 1u);
    EXPECT_EQ(l.categorygroup[0].name, "动作");
    EXPECT_EQ(l.categorygroup[0].count, "12");
    ASSERT_EQ(l.emulatorgroup.size(), 2u);
    EXPECT_EQ(l.emulatorgroup[1].id, "120");
    EXPECT_TRUE(l.languagegroup.empty());
    ASSERT_EQ(l.gamelist.size(), 2u);
    EXPECT_EQ(l.gamelist[0].gameid, "1000123");
    EXPECT_EQ(l.gamelist[1].gameid, "1000456");
    EXPECT_EQ(l.count, std::optional<std::string>("2"));
    EXPECT_EQ(l.msg, "ok");
    EXPECT_EQ(l.status, 1);

    ASSERT_EQ(readError(without(fullList(), "count"), &l), 0);
    EXPECT_FALSE(l.count.has_value());
}

TEST(ApifoxGameList, OneBadElementFailsTheWholeReply) {
    json badGame = fullList();
    badGame["gamelist"][1].erase("gameid");
    EXPECT_EQ(readError<GameList>(badGame), 403);

    json nullGame = fullList();
    nullGame["gamelist"].push_back(nullptr);
    EXPECT_NE(readError<GameList>(nullGame), 0);

    json badGroup = fullList();
    badGroup["emulatorgroup"][0]["id"] = 125;
    EXPECT_EQ(readError<GameList>(badGroup), 302);
}

TEST(ApifoxGameList, RequiredKeys) {
    for (const char* key : {"categorygroup", "emulatorgroup", "gamelist", "languagegroup", "msg", "status"})
        EXPECT_EQ(readError<GameList>(without(fullList(), key)), 403) << key;
    for (const char* key : {"count", "id", "name"}) {
        json j = fullList();
        j["categorygroup"][0].erase(key);
        EXPECT_EQ(readError<GameList>(j), 403) << key;
    }
    EXPECT_EQ(readError<GameList>(with(fullList(), "gamelist", json::object())), 302);
    EXPECT_EQ(readError<GameList>(with(fullList(), "status", "1")), 302);
}
