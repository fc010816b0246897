#include <gtest/gtest.h>

#include "records/Featured.h"
#include "support/RecordCheck.h"

using apifox::Featured;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;

namespace {
json fullFeatured() {
    json j = json::parse(R"({
        "ads_index_gamedetail": [],
        "ads_index_left": [
            {"action": "open", "ad_id": "9", "attach_id": "a", "desc": "d", "device": "pc", "group_id": "g",
             "icon": "i.png", "id": "1", "needlogin": "0", "order_num": "2", "target": "t", "title": "标题",
             "version": "v"},
            null,
            "not an ad"
        ],
        "special_list": [{"banner": "b.png", "commentcount": 4.7, "count": "3", "desc": "d", "icon": "i",
                          "id": "5", "name": "专题"}]
    })");
    for (const char* list :
         {"game_list_action", "game_list_fight", "game_list_hot", "game_list_new", "game_list_racing",
          "game_list_recommend", "game_list_shoot", "game_list_totalhot"})
        j[list] = json::array({recordcheck::minimalGame()});
    j["game_list_hot"].push_back(recordcheck::fullGame());
    j["game_top"] = recordcheck::fullGame();
    return j;
}
}  // namespace

TEST(ApifoxFeatured, FullReply) {
    Featured f;
    ASSERT_EQ(readError(fullFeatured(), &f), 0);
    ASSERT_TRUE(f.ads_index_gamedetail && f.ads_index_left && f.special_list && f.game_top);
    EXPECT_TRUE(f.ads_index_gamedetail->empty());
    ASSERT_EQ(f.ads_index_left->size(), 3u);
    const apifox::Ad& ad = (*f.ads_index_left)[0];
    EXPECT_EQ(ad.action, "open");
    EXPECT_EQ(ad.ad_id, "9");
    EXPECT_EQ(ad.attach_id, "a");
    EXPECT_EQ(ad.group_id, "g");
    EXPECT_EQ(ad.needlogin, "0");
    EXPECT_EQ(ad.order_num, "2");
    EXPECT_EQ(ad.title, "标题");
    EXPECT_EQ(ad.version, "v");
    for (size_t i : {1u, 2u}) {  // null and a text element are empty ads, not failures
        const apifox::Ad& e = (*f.ads_index_left)[i];
        EXPECT_FALSE(e.action || e.ad_id || e.attach_id || e.desc || e.device || e.group_id || e.icon ||
                     e.id || e.needlogin || e.order_num || e.target || e.title || e.version);
    }
    for (const auto* list : {&f.game_list_action, &f.game_list_fight, &f.game_list_new, &f.game_list_racing,
                             &f.game_list_recommend, &f.game_list_shoot, &f.game_list_totalhot}) {
        ASSERT_TRUE(list->has_value());
        ASSERT_EQ((*list)->size(), 1u);
        EXPECT_EQ((**list)[0].gameid, "1000456");
    }
    ASSERT_EQ(f.game_list_hot->size(), 2u);
    EXPECT_EQ(f.game_top->gamename, "魂斗罗");
    ASSERT_EQ(f.special_list->size(), 1u);
    EXPECT_EQ((*f.special_list)[0].commentcount, 4);
    EXPECT_EQ((*f.special_list)[0].name, "专题");
    EXPECT_EQ((*f.special_list)[0].banner, "b.png");
}

TEST(ApifoxFeatured, ReplyWithoutKnownKeysIsEmpty) {
    for (const json& v :
         {json::object(), json::parse(R"({"other": 1, "Game_Top": {}})"), json::array(), json(nullptr)}) {
        Featured f;
        ASSERT_EQ(readError(v, &f), 0) << v.dump();
        EXPECT_FALSE(f.ads_index_gamedetail || f.ads_index_left || f.game_list_action || f.game_list_fight ||
                     f.game_list_hot || f.game_list_new || f.game_list_racing || f.game_list_recommend ||
                     f.game_list_shoot || f.game_list_totalhot || f.game_top || f.special_list);
    }
}

TEST(ApifoxFeatured, BadElementsFailTheReply) {
    json nullGame = fullFeatured();
    nullGame["game_list_hot"].push_back(nullptr);
    EXPECT_EQ(readError<Featured>(nullGame), 304);

    json noComments = fullFeatured();
    noComments["special_list"][0].erase("commentcount");
    EXPECT_EQ(readError<Featured>(noComments), 403);

    json badAd = fullFeatured();
    badAd["ads_index_left"][0]["id"] = 1;  // optional, but present with the wrong type
    EXPECT_EQ(readError<Featured>(badAd), 302);

    EXPECT_EQ(readError<Featured>(with(fullFeatured(), "game_top", json::array())), 304);
    EXPECT_EQ(readError<Featured>(with(fullFeatured(), "ads_index_left", json::object())), 302);
}
