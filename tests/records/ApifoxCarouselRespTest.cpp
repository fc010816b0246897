#include <gtest/gtest.h>

#include "records/CarouselResp.h"
#include "support/RecordCheck.h"

using apifox::CarouselAd;
using apifox::CarouselResp;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;
using recordcheck::without;

namespace {
json fullReply() {
    return json::parse(R"({"code": 1, "msg": "ok", "data": [
        {"game_id": 1000123, "img_url": "https://img.example/b1.jpg", "turn_type": 1},
        {"img_url": "https://img.example/b2.jpg", "turn_type": 2, "turn_url": "https://www.example/news",
         "game_id": null}
    ]})");
}
}  // namespace

TEST(ApifoxCarouselResp, FullReply) {
    CarouselResp r;
    ASSERT_EQ(readError(fullReply(), &r), 0);
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.data.size(), 2u);
    EXPECT_EQ(r.data[0].game_id, 1000123);
    EXPECT_EQ(r.data[0].img_url, "https://img.example/b1.jpg");
    EXPECT_EQ(r.data[0].turn_type, 1);
    EXPECT_FALSE(r.data[0].turn_url.has_value());
    EXPECT_FALSE(r.data[1].game_id.has_value());
    EXPECT_EQ(r.data[1].turn_url, "https://www.example/news");
}

TEST(ApifoxCarouselResp, DataMustBeAnArrayOfBanners) {
    EXPECT_EQ(readError<CarouselResp>(without(fullReply(), "data")), 403);
    EXPECT_EQ(readError<CarouselResp>(with(fullReply(), "data", json::object())), 302);
    EXPECT_EQ(readError<CarouselResp>(with(fullReply(), "data", nullptr)), 302);
    EXPECT_EQ(readError<CarouselResp>(without(fullReply(), "code")), 403);
    json noImage = fullReply();
    noImage["data"][1].erase("img_url");
    EXPECT_EQ(readError<CarouselResp>(noImage), 403);
    json textId = fullReply();
    textId["data"][0]["game_id"] = "1000123";
    EXPECT_EQ(readError<CarouselResp>(textId), 302);
    CarouselResp empty;
    ASSERT_EQ(readError(with(fullReply(), "data", json::array()), &empty), 0);
    EXPECT_TRUE(empty.data.empty());
}

TEST(ApifoxCarouselResp, BannerRoundTrip) {
    const CarouselAd game{1000123, "https://img.example/b1.jpg", 1, std::nullopt};
    const CarouselAd page{std::nullopt, "https://img.example/b2.jpg", 2, std::string("https://www.example/")};
    EXPECT_EQ(
        json(page).dump(),
        R"({"game_id":null,"img_url":"https://img.example/b2.jpg","turn_type":2,"turn_url":"https://www.example/"})");
    for (const CarouselAd& ad : {game, page}) {
        CarouselAd back;
        ASSERT_EQ(readError(json::parse(json(ad).dump()), &back), 0);
        EXPECT_EQ(back.game_id, ad.game_id);
        EXPECT_EQ(back.img_url, ad.img_url);
        EXPECT_EQ(back.turn_type, ad.turn_type);
        EXPECT_EQ(back.turn_url, ad.turn_url);
    }
}
