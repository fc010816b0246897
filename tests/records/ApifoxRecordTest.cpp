// The web service's records, read the way the client core reads them. One table holds every edit of
// a sample reply and what reading the edited reply gives (0, or the library's error id); the tests
// after it look at the fields a reply fills and at what only some records do.

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>
#include <optional>
#include <string>
#include <vector>

#include "records/CarouselResp.h"
#include "records/ConfigItem.h"
#include "records/ContactUs.h"
#include "records/DownloadUrl.h"
#include "records/EmulatorBase.h"
#include "records/Featured.h"
#include "records/Game.h"
#include "records/GameList.h"
#include "records/ModuleResp.h"
#include "records/UpdateInfo.h"
#include "records/UploadResp.h"
#include "records/UserInfo.h"
#include "support/RecordCheck.h"

using nlohmann::json;
using recordcheck::fullGame;
using recordcheck::minimalGame;
using recordcheck::readError;

namespace {

// Sample replies with every key each record knows.

json contactUs() {
    return json::parse(
        R"({"email": "help@example.com", "qq": "10001", "qq_group": "20002", "website": "https://www.example/"})");
}

json updateInfo() {
    return json::parse(R"({"description": "<b>修复</b>", "downloadurl": "https://u.example/setup.zip",
                           "pubdate": "2024-01-02", "version": "1.0.8"})");
}

json configItem() {
    return json::parse(R"({"source": "s", "target": "t"})");
}

json carousel() {
    return json::parse(R"({"code": 1, "msg": "ok", "data": [
        {"game_id": 1000123, "img_url": "https://img.example/b1.jpg", "turn_type": 1},
        {"img_url": "https://img.example/b2.jpg", "turn_type": 2, "turn_url": "https://www.example/news",
         "game_id": null}
    ]})");
}

json downloadUrl() {
    return json::parse(R"({
        "filelist": ["https://a.example/g.zip"], "filelist2": ["https://b.example/g.zip"],
        "filemd5": "0123456789abcdef0123456789abcdef", "fileurl": "https://a.example/g2.zip",
        "fileurl2": "https://b.example/g2.zip", "msg": "ok",
        "source_data": {"address": "网盘", "share_name": "someone"}, "status": 1, "volume": "0",
        "volumeurl": ""
    })");
}

json fceux() {
    return json::parse(R"({
        "configtype": 1,
        "dependencies": ["10001|10002", "10003"],
        "description": "FC 模拟器",
        "downloadurl": "https://dl.example/fceux.zip",
        "emulatorid": 7,
        "emulatortype": 125,
        "execute": ["fceux.exe"],
        "executeparam": "\"{rom}\"",
        "keyconfig": [{"source": "GamePadCfg/fceux.cfg", "target": "fceux.cfg", "defaultsource": "KeyBoardCfg/fceux.cfg"}],
        "name": "fceux",
        "setconfig": [{"source": "a.ini", "target": "b.ini"}, {"source": "c", "target": "d", "defaultsource": null}],
        "system": "64",
        "updatetime": "2023-05-01",
        "version": "2.6.4",
        "icon": "unused"
    })");
}

json catalogue() {
    json mame = recordcheck::without(fceux(), "dependencies");
    mame["emulatorid"] = 9;
    mame["emulatortype"] = 146;
    mame["name"] = "mameplus";
    return json{{"FC", json::array({fceux()})}, {"MAMEPlus", json::array({mame})}, {"PSP", json::array()}};
}

json featured() {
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
        j[list] = json::array({minimalGame()});
    j["game_list_hot"].push_back(fullGame());
    j["game_top"] = fullGame();
    return j;
}

json gameList() {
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
    j["gamelist"].push_back(fullGame());
    j["gamelist"].push_back(minimalGame());
    return j;
}

json modules() {
    return json::parse(R"({"code": 1, "data": [
        {"desc": "DirectX 运行库", "exe_name": "dxsetup.exe", "id": 10001, "name": "DirectX",
         "params": ["/silent"], "reg_name": "DirectX", "status": 0, "url": "https://dl.example/dx.zip"},
        {"desc": "VC", "id": 10002, "name": "VC++ 2015", "url": "https://dl.example/vc.zip", "status": null}
    ]})");
}

json upload() {
    return json::parse(R"({"code": 1, "msg": "ok", "time": "1700000000",
                           "data": {"fullurl": "https://f.example/up/log.zip", "url": "/up/log.zip"}})");
}

json userInfo() {
    return json::parse(R"({"_run_time": 0.25, "msg": "注册成功", "prohibited": false, "status": 1,
                           "ticket": "T-abc", "uid": "U-1", "username": "player"})");
}

// One change of a reply: the value at a JSON pointer set (the whole reply for ""), or without a
// value the key taken out.
struct Edit {
    std::string pointer;
    std::optional<json> value;
};

json edited(json j, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        const json::json_pointer at(e.pointer);
        if (e.value) {
            j[at] = *e.value;
        } else {
            j[at.parent_pointer()].erase(at.back());
        }
    }
    return j;
}

std::string describe(const std::vector<Edit>& edits) {
    std::string out;
    for (const Edit& e : edits)
        out += (out.empty() ? "" : ", ") + (e.value ? e.pointer + "=" + e.value->dump() : "-" + e.pointer);
    return out.empty() ? "as sampled" : out;
}

using Reader = int (*)(const json&);
template <typename T>
int read(const json& j) {
    return readError<T>(j);
}

constexpr int kAnyError = -1;  // refused, whichever way the library says it

struct Case {
    const char* record;
    json (*sample)();
    Reader reader;
    std::vector<Edit> edits;
    int expected;  // 0 read; else the library's error id (403 missing key, 302 wrong type, 304 not an object)
};

// Every key of `keys` taken out of the sample on its own, each a case with the same outcome.
void eachWithout(std::vector<Case>& cases, const Case& base, const std::string& parent,
                 std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        Case c = base;
        c.edits.push_back({parent + "/" + key, std::nullopt});
        cases.push_back(c);
    }
}

const char* const kGameRequired[] = {"categoryshortname", "emulatorid", "emulatorshortname", "gameid",
                                     "gamename",          "icon",       "needsize",          "size"};

std::vector<Case> editCases() {
    std::vector<Case> cases = {
        {"ContactUs", contactUs, read<apifox::ContactUs>, {}, 0},
        {"ContactUs", contactUs, read<apifox::ContactUs>, {{"/qq", 10001}}, 302},

        {"UpdateInfo", updateInfo, read<apifox::UpdateInfo>, {}, 0},
        {"UpdateInfo", updateInfo, read<apifox::UpdateInfo>, {{"/pubdate", std::nullopt}}, 0},

        {"ConfigItem", configItem, read<apifox::ConfigItem>, {}, 0},
        {"ConfigItem", configItem, read<apifox::ConfigItem>, {{"/source", nullptr}}, 302},
        {"ConfigItem", configItem, read<apifox::ConfigItem>, {{"/defaultsource", 1}}, 302},

        {"CarouselResp", carousel, read<apifox::CarouselResp>, {}, 0},
        {"CarouselResp", carousel, read<apifox::CarouselResp>, {{"/data", json::object()}}, 302},
        {"CarouselResp", carousel, read<apifox::CarouselResp>, {{"/data", nullptr}}, 302},
        {"CarouselResp", carousel, read<apifox::CarouselResp>, {{"/data/1/img_url", std::nullopt}}, 403},
        {"CarouselResp", carousel, read<apifox::CarouselResp>, {{"/data/0/game_id", "1000123"}}, 302},
        {"CarouselResp", carousel, read<apifox::CarouselResp>, {{"/data", json::array()}}, 0},

        {"DownloadUrl", downloadUrl, read<apifox::DownloadUrl>, {}, 0},
        {"DownloadUrl",
         downloadUrl,
         read<apifox::DownloadUrl>,
         {{"/filelist", std::nullopt},
          {"/filemd5", std::nullopt},
          {"/fileurl", std::nullopt},
          {"/volumeurl", std::nullopt}},
         0},
        {"DownloadUrl", downloadUrl, read<apifox::DownloadUrl>, {{"/source_data", "网盘"}}, 304},
        {"DownloadUrl", downloadUrl, read<apifox::DownloadUrl>, {{"/volume", 0}}, 302},
        {"DownloadUrl", downloadUrl, read<apifox::DownloadUrl>, {{"/filelist", json::array({nullptr})}}, 302},

        {"EmulatorBase", fceux, read<apifox::EmulatorBase>, {}, 0},
        {"EmulatorBase", fceux, read<apifox::EmulatorBase>, {{"/system", 64}}, 302},
        {"EmulatorBase", fceux, read<apifox::EmulatorBase>, {{"/emulatortype", "125"}}, 302},
        {"EmulatorBase", fceux, read<apifox::EmulatorBase>, {{"/emulatortype", true}}, 302},
        {"EmulatorBase", fceux, read<apifox::EmulatorBase>, {{"/execute", "fceux.exe"}}, 302},
        {"EmulatorBase", fceux, read<apifox::EmulatorBase>, {{"/dependencies", json::array({1})}}, 302},
        // One bad item fails the whole catalogue.
        {"EmulatorCatalogue", catalogue, read<apifox::EmulatorCatalogue>, {}, 0},
        {"EmulatorCatalogue",
         catalogue,
         read<apifox::EmulatorCatalogue>,
         {{"/MAMEPlus/0/keyconfig/0/target", std::nullopt}},
         403},
        {"EmulatorCatalogue", catalogue, read<apifox::EmulatorCatalogue>, {{"/PSP", fceux()}}, 302},
        {"EmulatorCatalogue",
         catalogue,
         read<apifox::EmulatorCatalogue>,
         {{"", json::array({fceux()})}},
         302},
        {"EmulatorCatalogue", catalogue, read<apifox::EmulatorCatalogue>, {{"", nullptr}}, 302},

        {"Featured", featured, read<apifox::Featured>, {}, 0},
        {"Featured", featured, read<apifox::Featured>, {{"/game_list_hot/2", nullptr}}, 304},
        {"Featured", featured, read<apifox::Featured>, {{"/special_list/0/commentcount", std::nullopt}}, 403},
        // An ad's keys are optional, but one present with the wrong type fails.
        {"Featured", featured, read<apifox::Featured>, {{"/ads_index_left/0/id", 1}}, 302},
        {"Featured", featured, read<apifox::Featured>, {{"/game_top", json::array()}}, 304},
        {"Featured", featured, read<apifox::Featured>, {{"/ads_index_left", json::object()}}, 302},
        // A reply without any known key reads as an empty one.
        {"Featured", featured, read<apifox::Featured>, {{"", json::object()}}, 0},
        {"Featured",
         featured,
         read<apifox::Featured>,
         {{"", json::parse(R"({"other": 1, "Game_Top": {}})")}},
         0},
        {"Featured", featured, read<apifox::Featured>, {{"", json::array()}}, 0},
        {"Featured", featured, read<apifox::Featured>, {{"", nullptr}}, 0},

        {"GameList", gameList, read<apifox::GameList>, {}, 0},
        {"GameList", gameList, read<apifox::GameList>, {{"/count", std::nullopt}}, 0},
        // One bad element fails the whole reply.
        {"GameList", gameList, read<apifox::GameList>, {{"/gamelist/1/gameid", std::nullopt}}, 403},
        {"GameList", gameList, read<apifox::GameList>, {{"/gamelist/2", nullptr}}, kAnyError},
        {"GameList", gameList, read<apifox::GameList>, {{"/emulatorgroup/0/id", 125}}, 302},
        {"GameList", gameList, read<apifox::GameList>, {{"/gamelist", json::object()}}, 302},
        {"GameList", gameList, read<apifox::GameList>, {{"/status", "1"}}, 302},

        {"Game", fullGame, read<apifox::Game>, {}, 0},
        {"Game", minimalGame, read<apifox::Game>, {}, 0},
        // Text fields given other types; an optional text forgives only absence and null.
        {"Game", fullGame, read<apifox::Game>, {{"/gameid", 1000123}}, kAnyError},
        {"Game", fullGame, read<apifox::Game>, {{"/gamename", true}}, kAnyError},
        {"Game", fullGame, read<apifox::Game>, {{"/icon", json::array()}}, kAnyError},
        {"Game", fullGame, read<apifox::Game>, {{"/language", 3}}, kAnyError},
        {"Game", fullGame, read<apifox::Game>, {{"/rating", json::object()}}, kAnyError},
        // An integer given digits as text, a boolean, or a number beyond 64 bits: refused, not cast.
        {"Game", fullGame, read<apifox::Game>, {{"/needsize", "300"}}, kAnyError},
        {"Game", fullGame, read<apifox::Game>, {{"/needsize", true}}, kAnyError},
        {"Game", fullGame, read<apifox::Game>, {{"/needsize", 1e300}}, kAnyError},
        {"Game",
         fullGame,
         read<apifox::Game>,
         {{"/needsize", json(std::uint64_t(18446744073709551615u))}},
         kAnyError},
        {"Game", fullGame, read<apifox::Game>, {{"/allscreens", "one.jpg"}}, kAnyError},
        {"Game", fullGame, read<apifox::Game>, {{"/allscreens", json::array({"a", 2})}}, kAnyError},
        // Keys are exact.
        {"Game", minimalGame, read<apifox::Game>, {{"/gameid", std::nullopt}, {"/GameId", "1"}}, 403},
        {"Game", fullGame, read<apifox::Game>, {{"", nullptr}}, 304},
        {"Game", fullGame, read<apifox::Game>, {{"", "game"}}, 304},
        {"Game", fullGame, read<apifox::Game>, {{"", json::array()}}, 304},
        {"Game", fullGame, read<apifox::Game>, {{"", 5}}, 304},

        {"ModuleResp", modules, read<apifox::ModuleResp>, {}, 0},
        {"ModuleResp", modules, read<apifox::ModuleResp>, {{"/data", std::nullopt}}, 0},
        {"ModuleResp", modules, read<apifox::ModuleResp>, {{"/data", nullptr}}, 0},
        {"ModuleResp", modules, read<apifox::ModuleResp>, {{"/data", json::object()}}, 302},
        {"ModuleResp", modules, read<apifox::ModuleResp>, {{"/data/0/status", "2"}}, 302},

        {"UploadResp", upload, read<apifox::UploadResp>, {}, 0},
        {"UploadResp", upload, read<apifox::UploadResp>, {{"/time", std::nullopt}, {"/data", nullptr}}, 0},
        {"UploadResp", upload, read<apifox::UploadResp>, {{"/data/fullurl", std::nullopt}}, 403},
        {"UploadResp", upload, read<apifox::UploadResp>, {{"/data", "x"}}, 304},
        {"UploadResp", upload, read<apifox::UploadResp>, {{"/time", 1700000000}}, 302},

        {"UserInfo", userInfo, read<apifox::UserInfo>, {}, 0},
        {"UserInfo", userInfo, read<apifox::UserInfo>, {{"/_run_time", 5}}, 0},
        {"UserInfo",
         userInfo,
         read<apifox::UserInfo>,
         {{"/_run_time", std::nullopt}, {"/prohibited", true}},
         0},
        // Strict types.
        {"UserInfo", userInfo, read<apifox::UserInfo>, {{"/prohibited", 0}}, 302},
        {"UserInfo", userInfo, read<apifox::UserInfo>, {{"/prohibited", "false"}}, 302},
        {"UserInfo", userInfo, read<apifox::UserInfo>, {{"/prohibited", nullptr}}, 302},
        {"UserInfo", userInfo, read<apifox::UserInfo>, {{"/_run_time", "0.1"}}, 302},
        {"UserInfo", userInfo, read<apifox::UserInfo>, {{"/_run_time", true}}, 302},
        {"UserInfo", userInfo, read<apifox::UserInfo>, {{"/status", "1"}}, 302},
        {"UserInfo", userInfo, read<apifox::UserInfo>, {{"/ticket", 123}}, 302},
    };
    // The keys each record must carry: without one the reply is refused.
    const auto missing = [](const char* record, json (*sample)(), Reader reader) {
        return Case{record, sample, reader, {}, 403};
    };
    eachWithout(cases, missing("ContactUs", contactUs, read<apifox::ContactUs>), "",
                {"email", "qq", "qq_group", "website"});
    eachWithout(cases, missing("UpdateInfo", updateInfo, read<apifox::UpdateInfo>), "",
                {"description", "downloadurl", "version"});
    eachWithout(cases, missing("ConfigItem", configItem, read<apifox::ConfigItem>), "", {"source", "target"});
    eachWithout(cases, missing("CarouselResp", carousel, read<apifox::CarouselResp>), "", {"code", "data"});
    eachWithout(cases, missing("DownloadUrl", downloadUrl, read<apifox::DownloadUrl>), "",
                {"filelist2", "fileurl2", "msg", "source_data", "status", "volume"});
    eachWithout(cases, missing("DownloadUrl", downloadUrl, read<apifox::DownloadUrl>), "/source_data",
                {"address", "share_name"});
    eachWithout(cases, missing("EmulatorBase", fceux, read<apifox::EmulatorBase>), "",
                {"configtype", "description", "downloadurl", "emulatorid", "emulatortype", "execute",
                 "executeparam", "keyconfig", "name", "setconfig", "system", "updatetime", "version"});
    eachWithout(cases, missing("GameList", gameList, read<apifox::GameList>), "",
                {"categorygroup", "emulatorgroup", "gamelist", "languagegroup", "msg", "status"});
    eachWithout(cases, missing("GameList", gameList, read<apifox::GameList>), "/categorygroup/0",
                {"count", "id", "name"});
    for (const char* key : kGameRequired) {
        cases.push_back(
            {"Game", fullGame, read<apifox::Game>, {{std::string("/") + key, std::nullopt}}, 403});
        cases.push_back({"Game", fullGame, read<apifox::Game>, {{std::string("/") + key, nullptr}}, 302});
    }
    eachWithout(cases, missing("ModuleResp", modules, read<apifox::ModuleResp>), "", {"code"});
    eachWithout(cases, missing("ModuleResp", modules, read<apifox::ModuleResp>), "/data/1",
                {"desc", "id", "name", "url"});
    eachWithout(cases, missing("UploadResp", upload, read<apifox::UploadResp>), "", {"code", "msg"});
    eachWithout(cases, missing("UserInfo", userInfo, read<apifox::UserInfo>), "",
                {"msg", "prohibited", "status", "ticket", "uid", "username"});
    return cases;
}

using OptText = std::optional<std::string> apifox::Game::*;
// Every optional text field of a game with its key: a misspelt key would leave its field empty.
const std::pair<const char*, OptText> kGameOptionalTexts[] = {
    {"app_alias_name", &apifox::Game::app_alias_name},
    {"bad", &apifox::Game::bad},
    {"carfreestr", &apifox::Game::carfreestr},
    {"categoryid", &apifox::Game::categoryid},
    {"description", &apifox::Game::description},
    {"directx", &apifox::Game::directx},
    {"dotnet", &apifox::Game::dotnet},
    {"download_price", &apifox::Game::download_price},
    {"downloads", &apifox::Game::downloads},
    {"emucore", &apifox::Game::emucore},
    {"fbnname", &apifox::Game::fbnname},
    {"fee", &apifox::Game::fee},
    {"fid", &apifox::Game::fid},
    {"filename", &apifox::Game::filename},
    {"filesize", &apifox::Game::filesize},
    {"good", &apifox::Game::good},
    {"is_comment", &apifox::Game::is_comment},
    {"is_control", &apifox::Game::is_control},
    {"is_copyright", &apifox::Game::is_copyright},
    {"is_download", &apifox::Game::is_download},
    {"is_fight", &apifox::Game::is_fight},
    {"is_handle", &apifox::Game::is_handle},
    {"is_ol", &apifox::Game::is_ol},
    {"is_pk", &apifox::Game::is_pk},
    {"is_pthrough", &apifox::Game::is_pthrough},
    {"is_try", &apifox::Game::is_try},
    {"isrootdir", &apifox::Game::isrootdir},
    {"language", &apifox::Game::language},
    {"max", &apifox::Game::max},
    {"min", &apifox::Game::min},
    {"orgname", &apifox::Game::orgname},
    {"package_name", &apifox::Game::package_name},
    {"pcver", &apifox::Game::pcver},
    {"playurl", &apifox::Game::playurl},
    {"rating", &apifox::Game::rating},
    {"req_device_version", &apifox::Game::req_device_version},
    {"req_system_version", &apifox::Game::req_system_version},
    {"share_reason", &apifox::Game::share_reason},
    {"start_sell_time", &apifox::Game::start_sell_time},
    {"storeurl", &apifox::Game::storeurl},
    {"topicon", &apifox::Game::topicon},
    {"tv_icon", &apifox::Game::tv_icon},
    {"uid", &apifox::Game::uid},
    {"updatedtime", &apifox::Game::updatedtime},
    {"username", &apifox::Game::username},
    {"vcver", &apifox::Game::vcver},
    {"version", &apifox::Game::version},
    {"versioncode", &apifox::Game::versioncode},
    {"video_thumbnail", &apifox::Game::video_thumbnail},
    {"video_url", &apifox::Game::video_url},
    {"vr", &apifox::Game::vr},
};

// The record read from an edited sample; a failed read fails the test.
template <typename T>
T readAs(const json& j) {
    T v{};
    EXPECT_EQ(readError(j, &v), 0) << j.dump();
    return v;
}

}  // namespace

TEST(ApifoxRecord, EditedRepliesAreReadOrRefused) {
    for (const Case& c : editCases()) {
        const int got = c.reader(edited(c.sample(), c.edits));
        if (c.expected == kAnyError) {
            EXPECT_NE(got, 0) << c.record << ": " << describe(c.edits);
        } else {
            EXPECT_EQ(got, c.expected) << c.record << ": " << describe(c.edits);
        }
    }
}

// The full samples fill every field with what they hold.
TEST(ApifoxRecord, FullRepliesFillEveryField) {
    const auto contact = readAs<apifox::ContactUs>(contactUs());
    EXPECT_EQ(contact.email, "help@example.com");
    EXPECT_EQ(contact.qq, "10001");
    EXPECT_EQ(contact.qq_group, "20002");
    EXPECT_EQ(contact.website, "https://www.example/");

    const auto update = readAs<apifox::UpdateInfo>(updateInfo());
    EXPECT_EQ(update.description, "<b>修复</b>");
    EXPECT_EQ(update.downloadurl, "https://u.example/setup.zip");
    EXPECT_EQ(update.pubdate, "2024-01-02");
    EXPECT_EQ(update.version, "1.0.8");

    const auto banners = readAs<apifox::CarouselResp>(carousel());
    EXPECT_EQ(banners.code, 1);
    ASSERT_EQ(banners.data.size(), 2u);
    EXPECT_EQ(banners.data[0].game_id, 1000123);
    EXPECT_EQ(banners.data[0].img_url, "https://img.example/b1.jpg");
    EXPECT_EQ(banners.data[0].turn_type, 1);
    EXPECT_FALSE(banners.data[0].turn_url.has_value());
    EXPECT_FALSE(banners.data[1].game_id.has_value());
    EXPECT_EQ(banners.data[1].turn_url, "https://www.example/news");

    const auto d = readAs<apifox::DownloadUrl>(downloadUrl());
    EXPECT_EQ(d.filelist, std::vector<std::string>{"https://a.example/g.zip"});
    EXPECT_EQ(d.filelist2, std::vector<std::string>{"https://b.example/g.zip"});
    EXPECT_EQ(d.filemd5, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(d.fileurl, "https://a.example/g2.zip");
    EXPECT_EQ(d.fileurl2, "https://b.example/g2.zip");
    EXPECT_EQ(d.msg, "ok");
    EXPECT_EQ(d.source_data.address, "网盘");
    EXPECT_EQ(d.source_data.share_name, "someone");
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.volume, "0");
    EXPECT_EQ(d.volumeurl, "");

    const auto list = readAs<apifox::GameList>(gameList());
    ASSERT_EQ(list.categorygroup.size(), 1u);
    EXPECT_EQ(list.categorygroup[0].name, "动作");
    EXPECT_EQ(list.categorygroup[0].count, "12");
    ASSERT_EQ(list.emulatorgroup.size(), 2u);
    EXPECT_EQ(list.emulatorgroup[1].id, "120");
    EXPECT_TRUE(list.languagegroup.empty());
    ASSERT_EQ(list.gamelist.size(), 2u);
    EXPECT_EQ(list.gamelist[0].gameid, "1000123");
    EXPECT_EQ(list.gamelist[1].gameid, "1000456");
    EXPECT_EQ(list.count, std::optional<std::string>("2"));
    EXPECT_EQ(list.msg, "ok");
    EXPECT_EQ(list.status, 1);

    const auto mods = readAs<apifox::ModuleResp>(modules());
    EXPECT_EQ(mods.code, 1);
    ASSERT_TRUE(mods.data.has_value());
    ASSERT_EQ(mods.data->size(), 2u);
    const apifox::Module& dx = (*mods.data)[0];
    EXPECT_EQ(dx.desc, "DirectX 运行库");
    EXPECT_EQ(dx.exe_name, "dxsetup.exe");
    EXPECT_EQ(dx.id, 10001);
    EXPECT_EQ(dx.name, "DirectX");
    EXPECT_EQ(dx.params, std::vector<std::string>{"/silent"});
    EXPECT_EQ(dx.reg_name, "DirectX");
    EXPECT_EQ(dx.status, 0);
    EXPECT_EQ(dx.url, "https://dl.example/dx.zip");
    const apifox::Module& vc = (*mods.data)[1];
    EXPECT_FALSE(vc.exe_name || vc.params || vc.reg_name || vc.status);

    const auto up = readAs<apifox::UploadResp>(upload());
    EXPECT_EQ(up.code, 1);
    EXPECT_EQ(up.msg, "ok");
    EXPECT_EQ(up.time, "1700000000");
    ASSERT_TRUE(up.data.has_value());
    EXPECT_EQ(up.data->fullurl, "https://f.example/up/log.zip");
    EXPECT_EQ(up.data->url, "/up/log.zip");

    const auto user = readAs<apifox::UserInfo>(userInfo());
    EXPECT_EQ(user._run_time, 0.25);
    EXPECT_EQ(user.msg, "注册成功");
    EXPECT_FALSE(user.prohibited);
    EXPECT_EQ(user.status, 1);
    EXPECT_EQ(user.ticket, "T-abc");
    EXPECT_EQ(user.uid, "U-1");
    EXPECT_EQ(user.username, "player");
}

// Optional keys left out (or null) leave their fields empty; the other fields are read as given.
TEST(ApifoxRecord, OptionalKeysLeftOutStayEmpty) {
    EXPECT_FALSE(readAs<apifox::UpdateInfo>(edited(updateInfo(), {{"/pubdate", std::nullopt}})).pubdate);
    EXPECT_FALSE(readAs<apifox::ConfigItem>(configItem()).defaultsource.has_value());
    EXPECT_TRUE(readAs<apifox::CarouselResp>(edited(carousel(), {{"/data", json::array()}})).data.empty());

    const auto d = readAs<apifox::DownloadUrl>(edited(downloadUrl(), {{"/filelist", std::nullopt},
                                                                      {"/filemd5", std::nullopt},
                                                                      {"/fileurl", std::nullopt},
                                                                      {"/volumeurl", std::nullopt}}));
    EXPECT_FALSE(d.filelist || d.filemd5 || d.fileurl || d.volumeurl);

    EXPECT_FALSE(readAs<apifox::GameList>(edited(gameList(), {{"/count", std::nullopt}})).count.has_value());
    for (const json& j :
         {edited(modules(), {{"/data", std::nullopt}}), edited(modules(), {{"/data", nullptr}})})
        EXPECT_FALSE(readAs<apifox::ModuleResp>(j).data.has_value()) << j.dump();

    const auto up =
        readAs<apifox::UploadResp>(edited(upload(), {{"/time", std::nullopt}, {"/data", nullptr}}));
    EXPECT_FALSE(up.data || up.time);

    EXPECT_EQ(readAs<apifox::UserInfo>(edited(userInfo(), {{"/_run_time", 5}}))._run_time, 5.0);
    const auto user =
        readAs<apifox::UserInfo>(edited(userInfo(), {{"/_run_time", std::nullopt}, {"/prohibited", true}}));
    EXPECT_FALSE(user._run_time.has_value());
    EXPECT_TRUE(user.prohibited);

    const auto mame = readAs<apifox::EmulatorCatalogue>(catalogue()).at("MAMEPlus").at(0);
    EXPECT_FALSE(mame.dependencies.has_value());
    EXPECT_EQ(mame.emulatortype, 146);
}

TEST(ApifoxRecord, EmulatorCatalogueFillsEveryField) {
    const apifox::EmulatorCatalogue c = readAs<apifox::EmulatorCatalogue>(catalogue());
    ASSERT_EQ(c.size(), 3u);
    EXPECT_TRUE(c.at("PSP").empty());
    const apifox::EmulatorBase& e = c.at("FC").at(0);
    EXPECT_EQ(e.configtype, 1);
    EXPECT_EQ(e.dependencies, (std::vector<std::string>{"10001|10002", "10003"}));
    EXPECT_EQ(e.description, "FC 模拟器");
    EXPECT_EQ(e.downloadurl, "https://dl.example/fceux.zip");
    EXPECT_EQ(e.emulatorid, 7);
    EXPECT_EQ(e.emulatortype, 125);
    EXPECT_EQ(e.execute, std::vector<std::string>{"fceux.exe"});
    EXPECT_EQ(e.executeparam, "\"{rom}\"");
    ASSERT_EQ(e.keyconfig.size(), 1u);
    EXPECT_EQ(e.keyconfig[0].source, "GamePadCfg/fceux.cfg");
    EXPECT_EQ(e.keyconfig[0].target, "fceux.cfg");
    EXPECT_EQ(e.keyconfig[0].defaultsource, "KeyBoardCfg/fceux.cfg");
    EXPECT_EQ(e.name, "fceux");
    ASSERT_EQ(e.setconfig.size(), 2u);
    EXPECT_FALSE(e.setconfig[0].defaultsource.has_value());
    EXPECT_FALSE(e.setconfig[1].defaultsource.has_value());
    EXPECT_EQ(e.system, "64");
    EXPECT_EQ(e.updatetime, "2023-05-01");
    EXPECT_EQ(e.version, "2.6.4");
}

TEST(ApifoxRecord, FeaturedFillsItsListsAndTakesOddAdsAsEmpty) {
    const apifox::Featured f = readAs<apifox::Featured>(featured());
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

    for (const json& v :
         {json::object(), json::parse(R"({"other": 1, "Game_Top": {}})"), json::array(), json(nullptr)}) {
        const apifox::Featured e = readAs<apifox::Featured>(v);
        EXPECT_FALSE(e.ads_index_gamedetail || e.ads_index_left || e.game_list_action || e.game_list_fight ||
                     e.game_list_hot || e.game_list_new || e.game_list_racing || e.game_list_recommend ||
                     e.game_list_shoot || e.game_list_totalhot || e.game_top || e.special_list)
            << v.dump();
    }
}

TEST(ApifoxRecord, GameFillsEveryFieldAndLeavesAbsentOrNullOptionalsEmpty) {
    const apifox::Game g = readAs<apifox::Game>(fullGame());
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
    for (const auto& [key, field] : kGameOptionalTexts) {
        ASSERT_TRUE((g.*field).has_value()) << key;
        EXPECT_EQ(*(g.*field), std::string(key) + "-v");
    }

    json nulls = fullGame();
    for (const auto& [key, field] : kGameOptionalTexts) nulls[key] = nullptr;
    nulls["allscreens"] = nullptr;
    for (const json& sparse : {minimalGame(), nulls}) {
        const apifox::Game e = readAs<apifox::Game>(sparse);
        EXPECT_FALSE(e.allscreens.has_value());
        for (const auto& [key, field] : kGameOptionalTexts) EXPECT_FALSE((e.*field).has_value()) << key;
    }

    // Unknown keys, and known ones in another case, are ignored.
    json odd = minimalGame();
    odd["GameName"] = "other";
    odd["Language"] = "zh";
    odd["unheard_of"] = json::object({{"x", 1}});
    const apifox::Game ignored = readAs<apifox::Game>(odd);
    EXPECT_EQ(ignored.gamename, "g");
    EXPECT_FALSE(ignored.language.has_value());
}

TEST(ApifoxRecord, GameIntegerConversions) {
    const struct {
        json value;
        std::int64_t expected;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {-7, -7}, {0.0, 0}, {json(std::uint64_t(4000000000u)), 4000000000}};
    for (const auto& c : cases)
        EXPECT_EQ(readAs<apifox::Game>(edited(minimalGame(), {{"/needsize", c.value}})).needsize, c.expected)
            << c.value.dump();
}

TEST(ApifoxRecord, GameTravelsInQVariant) {
    const int id = qRegisterMetaType<apifox::Game>();
    EXPECT_EQ(QMetaType::fromName("apifox::Game").id(), id);

    const apifox::Game g = readAs<apifox::Game>(fullGame());
    const QVariant v = QVariant::fromValue(g);
    EXPECT_STREQ(v.typeName(), "apifox::Game");
    const apifox::Game back = v.value<apifox::Game>();
    EXPECT_EQ(back.gamename, "魂斗罗");
    EXPECT_EQ(back.allscreens, g.allscreens);
}

// The records the program writes back: compact text in key order, read back unchanged.
TEST(ApifoxRecord, WrittenRecordsReadBackUnchanged) {
    using apifox::ConfigItem;
    const std::vector<ConfigItem> pair{{std::nullopt, "GamePadCfg/a.cfg", "a.cfg"},
                                       {std::string("KeyBoardCfg/b.ini"), "UserKeyBoardCfg/b.ini", "b.ini"}};
    EXPECT_EQ(json(pair).dump(),
              R"([{"defaultsource":null,"source":"GamePadCfg/a.cfg","target":"a.cfg"},)"
              R"({"defaultsource":"KeyBoardCfg/b.ini","source":"UserKeyBoardCfg/b.ini","target":"b.ini"}])");

    const std::vector<ConfigItem> items{
        {std::nullopt, "s1", "t1"}, {std::string("d2"), "s2", "t2"}, {std::string(""), "中文/源", "目标"}};
    const auto back = readAs<std::vector<ConfigItem>>(json::parse(json(items).dump()));
    ASSERT_EQ(back.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(back[i].defaultsource, items[i].defaultsource) << i;
        EXPECT_EQ(back[i].source, items[i].source) << i;
        EXPECT_EQ(back[i].target, items[i].target) << i;
    }

    using apifox::CarouselAd;
    const CarouselAd game{1000123, "https://img.example/b1.jpg", 1, std::nullopt};
    const CarouselAd page{std::nullopt, "https://img.example/b2.jpg", 2, std::string("https://www.example/")};
    EXPECT_EQ(
        json(page).dump(),
        R"({"game_id":null,"img_url":"https://img.example/b2.jpg","turn_type":2,"turn_url":"https://www.example/"})");
    for (const CarouselAd& ad : {game, page}) {
        const CarouselAd read = readAs<CarouselAd>(json::parse(json(ad).dump()));
        EXPECT_EQ(read.game_id, ad.game_id);
        EXPECT_EQ(read.img_url, ad.img_url);
        EXPECT_EQ(read.turn_type, ad.turn_type);
        EXPECT_EQ(read.turn_url, ad.turn_url);
    }
}
