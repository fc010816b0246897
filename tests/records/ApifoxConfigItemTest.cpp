#include <gtest/gtest.h>

#include "records/ConfigItem.h"
#include "support/RecordCheck.h"

using apifox::ConfigItem;
using nlohmann::json;
using recordcheck::readError;

TEST(ApifoxConfigItem, WritesCompactTextInKeyOrder) {
    const std::vector<ConfigItem> items{{std::nullopt, "GamePadCfg/a.cfg", "a.cfg"},
                                        {std::string("KeyBoardCfg/b.ini"), "UserKeyBoardCfg/b.ini", "b.ini"}};
    EXPECT_EQ(json(items).dump(),
              R"([{"defaultsource":null,"source":"GamePadCfg/a.cfg","target":"a.cfg"},)"
              R"({"defaultsource":"KeyBoardCfg/b.ini","source":"UserKeyBoardCfg/b.ini","target":"b.ini"}])");
}

TEST(ApifoxConfigItem, RoundTripKeepsEveryItem) {
    const std::vector<ConfigItem> items{
        {std::nullopt, "s1", "t1"}, {std::string("d2"), "s2", "t2"}, {std::string(""), "中文/源", "目标"}};
    std::vector<ConfigItem> back;
    ASSERT_EQ(readError(json::parse(json(items).dump()), &back), 0);
    ASSERT_EQ(back.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(back[i].defaultsource, items[i].defaultsource) << i;
        EXPECT_EQ(back[i].source, items[i].source) << i;
        EXPECT_EQ(back[i].target, items[i].target) << i;
    }
}

TEST(ApifoxConfigItem, ReadingRules) {
    ConfigItem item;
    ASSERT_EQ(readError(json::parse(R"({"source": "s", "target": "t"})"), &item), 0);
    EXPECT_FALSE(item.defaultsource.has_value());
    EXPECT_EQ(readError<ConfigItem>(json::parse(R"({"source": "s"})")), 403);
    EXPECT_EQ(readError<ConfigItem>(json::parse(R"({"target": "t"})")), 403);
    EXPECT_EQ(readError<ConfigItem>(json::parse(R"({"source": null, "target": "t"})")), 302);
    EXPECT_EQ(readError<ConfigItem>(json::parse(R"({"defaultsource": 1, "source": "s", "target": "t"})")),
              302);
}
