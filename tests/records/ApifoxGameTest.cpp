#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

#include "records/Game.h"
#include "support/RecordCheck.h"

using apifox::Game;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;
using recordcheck::without;

namespace {
using OptText = std::optional<std::string> Game::*;
// Every optional text field with its key: a misspelt key would leave its field empty.
const std::pair<const char*, OptText> kOptionalTexts[] = {
    {"app_alias_name", &Game::app_alias_name},
    {"bad", &Game::bad},
    {"carfreestr", &Game::carfreestr},
    {"categoryid", &Game::categoryid},
    {"description", &Game::description},
    {"directx", &Game::directx},
    {"dotnet", &Game::dotnet},
    {"download_price", &Game::download_price},
    {"downloads", &Game::downloads},
    {"emucore", &Game::emucore},
    {"fbnname", &Game::fbnname},
    {"fee", &Game::fee},
    {"fid", &Game::fid},
    {"filename", &Game::filename},
    {"filesize", &Game::filesize},
    {"good", &Game::good},
    {"is_comment", &Game::is_comment},
    {"is_control", &Game::is_control},
    {"is_copyright", &Game::is_copyright},
    {"is_download", &Game::is_download},
    {"is_fight", &Game::is_fight},
    {"is_handle", &Game::is_handle},
    {"is_ol", &Game::is_ol},
    {"is_pk", &Game::is_pk},
    {"is_pthrough", &Game::is_pthrough},
    {"is_try", &Game::is_try},
    {"isrootdir", &Game::isrootdir},
    {"language", &Game::language},
    {"max", &Game::max},
    {"min", &Game::min},
    {"orgname", &Game::orgname},
    {"package_name", &Game::package_name},
    {"pcver", &Game::pcver},
    {"playurl", &Game::playurl},
    {"rating", &Game::rating},
    {"req_device_version", &Game::req_device_version},
    {"req_system_version", &Game::req_system_version},
    {"share_reason", &Game::share_reason},
    {"start_sell_time", &Game::start_sell_time},
    {"storeurl", &Game::storeurl},
    {"topicon", &Game::topicon},
    {"tv_icon", &Game::tv_icon},
    {"uid", &Game::uid},
    {"updatedtime", &Game::updatedtime},
    {"username", &Game::username},
    {"vcver", &Game::vcver},
    {"version", &Game::version},
    {"versioncode", &Game::versioncode},
    {"video_thumbnail", &Game::video_thumbnail},
    {"video_url", &Game::video_url},
    {"vr", &Game::vr},
};
const char* const kRequired[] = {"categoryshortname", "emulatorid", "emulatorshortname", "gameid",
                                 "gamename",          "icon",       "needsize",          "size"};
}  // namespace

TEST(ApifoxGame, FullReplyFillsEveryField) {
    Game g;
    ASSERT_EQ(readError(recordcheck::fullGame(), &g), 0);
    EXPECT_EQ(g.categoryshortname, "动作");
    EXPECT_EQ(g.emulatorid, "125");
    EXPECT_EQ(g.emulatorshortname, "FC");
    EXPECT_EQ(g.gameid, "1000123");
    EXPECT_EQ(g.gamename, "魂斗罗");
    EXPECT_EQ(g.icon, "/icon/1000123.png");
    EXPECT_EQ(g.needsize, 300);
    EXPECT_EQ(g.size, "12.5");
    ASSERT_TRUE(g.allscreens.has_value());
    EXPECT_EQ(*g.allscreens,
              (std::vector<std::string>{"https://img.example/s1.jpg", "https://img.example/s2.jpg"}));
    for (const auto& [key, field] : kOptionalTexts) {
        ASSERT_TRUE((g.*field).has_value()) << key;
        EXPECT_EQ(*(g.*field), std::string(key) + "-v");
    }
}

TEST(ApifoxGame, AbsentOrNullOptionalsStayEmpty) {
    Game g;
    ASSERT_EQ(readError(recordcheck::minimalGame(), &g), 0);
    EXPECT_FALSE(g.allscreens.has_value());
    for (const auto& [key, field] : kOptionalTexts) EXPECT_FALSE((g.*field).has_value()) << key;

    json nulls = recordcheck::fullGame();
    for (const auto& [key, field] : kOptionalTexts) nulls[key] = nullptr;
    nulls["allscreens"] = nullptr;
    ASSERT_EQ(readError(nulls, &g), 0);
    EXPECT_FALSE(g.allscreens.has_value());
    for (const auto& [key, field] : kOptionalTexts) EXPECT_FALSE((g.*field).has_value()) << key;
}

TEST(ApifoxGame, MissingOrNullRequiredKeyFails) {
    for (const char* key : kRequired) {
        EXPECT_EQ(readError<Game>(without(recordcheck::fullGame(), key)), 403) << key;
        EXPECT_EQ(readError<Game>(with(recordcheck::fullGame(), key, nullptr)), 302) << key;
    }
}

TEST(ApifoxGame, WrongTypesFailTheReply) {
    const struct {
        const char* key;
        json value;
    } cases[] = {
        {"gameid", 1000123},         // text field given a number
        {"gamename", true},          //
        {"icon", json::array()},     //
        {"language", 3},             // optional text: only absence and null are forgiven
        {"rating", json::object()},  //
        {"needsize", "300"},         // integer given digits as text
        {"needsize", true},          // a boolean is no integer here
        {"needsize", 1e300},         // beyond 64 bits: refused rather than cast
        {"needsize", json(std::uint64_t(18446744073709551615u))},  // beyond int64: refused, not wrapped
        {"allscreens", "one.jpg"},                                 // list given a single text
        {"allscreens", json::array({"a", 2})},
    };
    for (const auto& c : cases) {
        EXPECT_NE(readError<Game>(with(recordcheck::fullGame(), c.key, c.value)), 0)
            << c.key << "=" << c.value.dump();
    }
}

TEST(ApifoxGame, IntegerConversions) {
    const struct {
        json value;
        std::int64_t expected;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {-7, -7}, {0.0, 0}, {json(std::uint64_t(4000000000u)), 4000000000}};
    for (const auto& c : cases) {
        Game g;
        ASSERT_EQ(readError(with(recordcheck::minimalGame(), "needsize", c.value), &g), 0) << c.value.dump();
        EXPECT_EQ(g.needsize, c.expected) << c.value.dump();
    }
}

TEST(ApifoxGame, KeysAreExactAndUnknownOnesIgnored) {
    Game g;
    json j = recordcheck::minimalGame();
    j["GameName"] = "other";
    j["Language"] = "zh";
    j["unheard_of"] = json::object({{"x", 1}});
    ASSERT_EQ(readError(j, &g), 0);
    EXPECT_EQ(g.gamename, "g");
    EXPECT_FALSE(g.language.has_value());

    EXPECT_EQ(readError<Game>(with(without(recordcheck::minimalGame(), "gameid"), "GameId", "1")), 403);
}

TEST(ApifoxGame, NonObjectFails) {
    for (const json& v : {json(nullptr), json("game"), json::array(), json(5)})
        EXPECT_EQ(readError<Game>(v), 304) << v.dump();
}

TEST(ApifoxGame, TravelsInQVariant) {
    const int id = qRegisterMetaType<Game>();
    EXPECT_EQ(QMetaType::fromName("apifox::Game").id(), id);

    Game g;
    ASSERT_EQ(readError(recordcheck::fullGame(), &g), 0);
    const QVariant v = QVariant::fromValue(g);
    EXPECT_STREQ(v.typeName(), "apifox::Game");
    const Game back = v.value<Game>();
    EXPECT_EQ(back.gamename, "魂斗罗");
    EXPECT_EQ(back.allscreens, g.allscreens);
}
