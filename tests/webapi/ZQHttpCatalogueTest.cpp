#include <gtest/gtest.h>

#include <functional>

#include "base/Version.h"
#include "webapi/ZQHttpStandIn.h"

using nlohmann::json;
using standin::Endpoint;
using standin::Fault;
using zqhttptest::Form;
using zqhttptest::Scope;
using zqhttptest::service;

namespace {

// The client parameters name the version this build was made as.
const std::string kZh = std::string(zq::kVersion) + "| |zh| | |pc1.0";
const std::string kEn = std::string(zq::kVersion) + "| |en| | |pc1.0";

int someGameId() {
    return static_cast<int>(service().catalogue().games().front().id);
}

const standin::RecordedRequest& lastRequest() {
    static standin::RecordedRequest last;
    const auto all = service().requests();
    EXPECT_FALSE(all.empty());
    if (!all.empty()) last = all.back();
    return last;
}

}  // namespace

TEST(ZQHttpCatalogue, ClientParamsFollowTheLanguage) {
    Scope scope;
    for (const auto& [lang, expected] :
         std::vector<std::pair<int, std::string>>{{0, kZh}, {1, kZh}, {2, kEn}}) {
        AppConfig::instance->update([lang = lang](AppConfig::Values& v) { v.Lang = lang; });
        EXPECT_EQ(ZQHttp::getClientParams(), expected) << lang;
    }
}

TEST(ZQHttpCatalogue, PostFormsInSendingOrder) {
    const int id = someGameId();
    struct Case {
        const char* name;
        std::function<int()> call;
        std::string path;
        Form form;
    };
    const Case cases[] = {
        {"featured",
         [] {
             apifox::Featured f;
             return ZQHttp::getFeatured(f, std::make_shared<std::string>());
         },
         "/clientapi/",
         {{"action", "pc_index"}, {"clientparams", kZh}, {"model", "appstore"}, {"source", "pc"}}},
        {"filter groups",
         [] {
             apifox::GameList l;
             return ZQHttp::getClassifyItemData(l, std::make_shared<std::string>());
         },
         "/clientapi/",
         {{"action", "gamelist"},
          {"clientparams", kZh},
          {"model", "appstore"},
          {"orderby", "new"},
          {"page", "0"},
          {"pagesize", "1"},
          {"source", "pc"}}},
        {"category, everything",
         [] {
             apifox::GameList l;
             return ZQHttp::getClassifyGames(l, 2, "0", "0", 0, "0", "", std::make_shared<std::string>());
         },
         "/clientapi/",
         {{"action", "gamelist"},
          {"clientparams", kZh},
          {"model", "appstore"},
          {"orderby", "recommend"},
          {"page", "2"},
          {"pagesize", "40"},
          {"source", "pc"}}},
        {"category, every filter",
         [] {
             apifox::GameList l;
             return ZQHttp::getClassifyGames(l, 1, "00", "", 7, "3", " 魂 ", std::make_shared<std::string>());
         },
         "/clientapi/",
         {{"action", "gamelist"},
          {"categoryid", "00"},
          {"clientparams", kZh},
          {"emulatorid", ""},
          {"keyword", " 魂 "},
          {"language", "3"},
          {"model", "appstore"},
          {"orderby", "hot"},
          {"page", "1"},
          {"pagesize", "40"},
          {"source", "pc"}}},
        {"category, blank keyword",
         [] {
             apifox::GameList l;
             return ZQHttp::getClassifyGames(l, 1, "0", "5", 1, "0", "   ", std::make_shared<std::string>());
         },
         "/clientapi/",
         {{"action", "gamelist"},
          {"clientparams", kZh},
          {"emulatorid", "5"},
          {"model", "appstore"},
          {"orderby", "new"},
          {"page", "1"},
          {"pagesize", "40"},
          {"source", "pc"}}},
        {"category, order -1",
         [] {
             apifox::GameList l;
             return ZQHttp::getClassifyGames(l, 1, "0", "0", -1, "0", "", std::make_shared<std::string>());
         },
         "/clientapi/",
         {{"action", "gamelist"},
          {"clientparams", kZh},
          {"model", "appstore"},
          {"orderby", "hot"},
          {"page", "1"},
          {"pagesize", "40"},
          {"source", "pc"}}},
        {"game details",
         [id] {
             apifox::Game g;
             return ZQHttp::getGameInfo(g, id, std::make_shared<std::string>());
         },
         "/clientapi/",
         {{"action", "gameinfo"},
          {"clientparams", kZh},
          {"gameid", std::to_string(id)},
          {"model", "appstore"},
          {"source", "pc"}}},
        {"suggestions",
         [] {
             QStringList names;
             return ZQHttp::getGameNames(" a", names) ? 1 : 0;
         },
         "/clientapi/",
         {{"action", "searchforkey"},
          {"clientparams", kZh},
          {"keyword", " a"},
          {"model", "appstore"},
          {"source", "pc"}}},
        {"version check",
         [] {
             apifox::UpdateInfo u;
             return ZQHttp::getPcVersion(u, std::make_shared<std::string>());
         },
         "/pc_version.php",
         {{"v", zq::kVersion}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scope scope;
        EXPECT_EQ(c.call(), 1);
        ASSERT_EQ(service().requests().size(), 1u);
        const auto& r = lastRequest();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.form, c.form);
    }
}

TEST(ZQHttpCatalogue, RegistrationSendsANewPasswordEachTime) {
    Scope scope;
    std::vector<std::string> passwords;
    for (int i = 0; i < 2; ++i) {
        apifox::UserInfo user;
        auto text = std::make_shared<std::string>();
        EXPECT_EQ(ZQHttp::registerUser(user, text), 1);
        EXPECT_FALSE(user.uid.empty());
        EXPECT_FALSE(user.ticket.empty());
        const auto& r = lastRequest();
        EXPECT_EQ(r.fieldNames(),
                  (std::vector<std::string>{"action", "is_app", "model", "password", "source"}));
        EXPECT_EQ(r.field("action"), "register");
        EXPECT_EQ(r.field("is_app"), "9");
        EXPECT_EQ(r.field("model"), "user");
        EXPECT_EQ(r.field("source"), "pc");
        const std::string password = r.field("password");
        EXPECT_EQ(password.size(), 8u);
        EXPECT_EQ(password.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
        passwords.push_back(password);
    }
    EXPECT_NE(passwords[0], passwords[1]);
    // No key: a registration always reaches the service.
    EXPECT_EQ(service().requests(Endpoint::Register).size(), 2u);
}

TEST(ZQHttpCatalogue, GetRequestsCarryNoQueryOrBody) {
    struct Case {
        std::function<int()> call;
        std::string path;
    };
    const Case cases[] = {
        {[] {
             apifox::CarouselResp c;
             return ZQHttp::getCarousel(c, std::make_shared<std::string>());
         },
         "/index/index/getAdList/"},
        {[] {
             apifox::EmulatorCatalogue m;
             return ZQHttp::getEmulators(m, std::make_shared<std::string>());
         },
         "/index/index/emulators/"},
        {[] {
             apifox::ModuleResp m;
             return ZQHttp::getModules(m, std::make_shared<std::string>());
         },
         "/index/index/modules/"},
        {[] {
             apifox::ContactUs c;
             return ZQHttp::contactUs(c, std::make_shared<std::string>());
         },
         "/api/index/contactus/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Scope scope;
        EXPECT_EQ(c.call(), 1);
        ASSERT_EQ(service().requests().size(), 1u);
        const auto& r = lastRequest();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, c.path);
        EXPECT_TRUE(r.query.empty());
        EXPECT_TRUE(r.body.empty());
    }
}

TEST(ZQHttpCatalogue, CacheKeysAndSecondCallFromTheCache) {
    const int id = someGameId();
    struct Case {
        std::string key;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"featured" + kZh,
         [] {
             apifox::Featured f;
             return ZQHttp::getFeatured(f, std::make_shared<std::string>());
         }},
        {"carousel" + kZh,
         [] {
             apifox::CarouselResp c;
             return ZQHttp::getCarousel(c, std::make_shared<std::string>());
         }},
        {"classifyItemData" + kZh,
         [] {
             apifox::GameList l;
             return ZQHttp::getClassifyItemData(l, std::make_shared<std::string>());
         }},
        // Every value is in the key, also those the form leaves out.
        {"classify-2-40-0-0-0-0--" + kZh,
         [] {
             apifox::GameList l;
             const int code =
                 ZQHttp::getClassifyGames(l, 2, "0", "0", 0, "0", "", std::make_shared<std::string>());
             return code == 1 && !l.gamelist.empty() ? 1 : -1;
         }},
        {"classify-1-40-3-5-2-1-  -" + kZh,
         [] {
             apifox::GameList l;
             return ZQHttp::getClassifyGames(l, 1, "3", "5", 2, "1", "  ", std::make_shared<std::string>());
         }},
        {"getGameInfo-" + std::to_string(id) + kZh,
         [id] {
             apifox::Game g;
             const int code = ZQHttp::getGameInfo(g, id, std::make_shared<std::string>());
             return code == 1 && g.gameid == std::to_string(id) ? 1 : -1;
         }},
        {"getGameNames-" + kZh + "-a",
         [] {
             QStringList names;
             return ZQHttp::getGameNames("a", names) ? 1 : 0;
         }},
        {"getEmulators",
         [] {
             apifox::EmulatorCatalogue m;
             const int code = ZQHttp::getEmulators(m, std::make_shared<std::string>());
             return code == 1 && !m.empty() ? 1 : -1;
         }},
        {"getModules",
         [] {
             apifox::ModuleResp m;
             return ZQHttp::getModules(m, std::make_shared<std::string>());
         }},
        {"contactUs",
         [] {
             apifox::ContactUs c;
             return ZQHttp::contactUs(c, std::make_shared<std::string>());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Scope scope;
        EXPECT_EQ(c.call(), 1);
        EXPECT_TRUE(scope.cached(c.key));
        EXPECT_EQ(service().requests().size(), 1u);
        EXPECT_EQ(c.call(), 1);
        EXPECT_EQ(service().requests().size(), 1u);
    }
    // The version check is never cached.
    Scope scope;
    apifox::UpdateInfo u;
    EXPECT_EQ(ZQHttp::getPcVersion(u, std::make_shared<std::string>()), 1);
    EXPECT_EQ(ZQHttp::getPcVersion(u, std::make_shared<std::string>()), 1);
    EXPECT_EQ(service().requests(Endpoint::PcVersion).size(), 2u);
}

TEST(ZQHttpCatalogue, RepliesThatDoNotFitAreRefusedAndNotCached) {
    const int id = someGameId();
    const std::string infoKey = "getGameInfo-" + std::to_string(id) + kZh;
    for (const char* pointer : {"/gameinfo", "/gameinfo/gamename"}) {
        SCOPED_TRACE(pointer);
        Scope scope;
        service().setFault(Endpoint::GameInfo, Fault::missingKey(pointer));
        apifox::Game g;
        g.gamename = "untouched";
        auto text = std::make_shared<std::string>();
        EXPECT_EQ(ZQHttp::getGameInfo(g, id, text), 900);
        EXPECT_EQ(*text, "JSON解析错误");
        EXPECT_EQ(g.gamename, "untouched");
        EXPECT_FALSE(scope.cached(infoKey));
    }
    {
        Scope scope;
        Fault f;
        f.set.emplace_back("/gamelist", 5);
        service().setFault(Endpoint::GameList, f);
        apifox::GameList l;
        auto text = std::make_shared<std::string>();
        EXPECT_EQ(ZQHttp::getClassifyItemData(l, text), 900);
        EXPECT_EQ(*text, "JSON解析错误");
        EXPECT_FALSE(scope.cached("classifyItemData" + kZh));
    }
    {
        // A failure reply that has the record's shape still fills it; the envelope's text stays.
        Scope scope;
        service().setFault(Endpoint::Register, Fault::envelope(0));
        apifox::UserInfo user;
        auto text = std::make_shared<std::string>();
        EXPECT_EQ(ZQHttp::registerUser(user, text), 0);
        EXPECT_EQ(*text, "注册成功");
        EXPECT_FALSE(user.uid.empty());
    }
}

TEST(ZQHttpCatalogue, EmulatorCatalogueReplacesTheMapOnlyOnSuccess) {
    apifox::EmulatorCatalogue map{{"old", {}}};
    {
        Scope scope;
        Fault f;
        f.set.emplace_back("/data", 7);
        service().setFault(Endpoint::Emulators, f);
        EXPECT_EQ(ZQHttp::getEmulators(map, std::make_shared<std::string>()), 900);
        EXPECT_EQ(map.count("old"), 1u);
        EXPECT_FALSE(scope.cached("getEmulators"));
    }
    {
        Scope scope;
        Fault f;
        f.set.emplace_back("/data", json::object());
        service().setFault(Endpoint::Emulators, f);
        EXPECT_EQ(ZQHttp::getEmulators(map, std::make_shared<std::string>()), 1);
        EXPECT_TRUE(map.empty());
    }
}

TEST(ZQHttpCatalogue, GameNamesFailuresLeaveTheListAlone) {
    Fault notList;
    notList.set.emplace_back("/data", "x");
    const std::pair<const char*, Fault> faults[] = {
        {"dropped", Fault::dropped()},
        {"HTTP 500", Fault::status(500)},
        {"status 0", Fault::envelope(0)},
        {"data not a list", notList},
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        Scope scope;
        service().setFault(Endpoint::SearchForKey, fault);
        QStringList names{QStringLiteral("before")};
        EXPECT_FALSE(ZQHttp::getGameNames("a", names));
        EXPECT_EQ(names, QStringList{QStringLiteral("before")});
    }
    Scope scope;
    QStringList names{QStringLiteral("before")};
    EXPECT_TRUE(ZQHttp::getGameNames("a", names));
    EXPECT_GT(names.size(), 1);
    EXPECT_EQ(names.front(), QStringLiteral("before"));
}

TEST(ZQHttpCatalogue, FailuresSetTheirOwnCodeAndTextWhateverTheTextHeld) {
    const std::string stale = "earlier failure";
    const int id = someGameId();
    auto missing = [](const char* pointer) { return Fault::missingKey(pointer); };
    auto setTo = [](const char* pointer, const json& value) {
        Fault f;
        f.set.emplace_back(pointer, value);
        return f;
    };
    struct Case {
        const char* name;
        Endpoint endpoint;
        Fault fault;
        std::function<int(ErrorText)> run;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {"game details (looped, read here)", Endpoint::GameInfo, missing("/gameinfo/gamename"),
         [id](ErrorText t) {
             apifox::Game g;
             return ZQHttp::getGameInfo(g, id, t);
         },
         900, "JSON解析错误"},
        {"emulator catalogue (plain, read here)", Endpoint::Emulators, setTo("/data", 7),
         [](ErrorText t) {
             apifox::EmulatorCatalogue m;
             return ZQHttp::getEmulators(m, t);
         },
         900, "JSON解析错误"},
        {"category groups (typed post)", Endpoint::GameList, setTo("/gamelist", 5),
         [](ErrorText t) {
             apifox::GameList l;
             return ZQHttp::getClassifyItemData(l, t);
         },
         900, "JSON解析错误"},
        {"carousel (typed get)", Endpoint::AdList, missing("/data"),
         [](ErrorText t) {
             apifox::CarouselResp c;
             return ZQHttp::getCarousel(c, t);
         },
         900, "JSON解析错误"},
        {"registration (looped, typed)", Endpoint::Register, missing("/ticket"),
         [](ErrorText t) {
             apifox::UserInfo u;
             return ZQHttp::registerUser(u, t);
         },
         900, "JSON解析错误"},
        {"category page (looped, HTTP 500)", Endpoint::GameList, Fault::status(500),
         [](ErrorText t) {
             apifox::GameList l;
             return ZQHttp::getClassifyGames(l, 0, "0", "0", 0, "0", "", t);
         },
         500, "网络错误(500)"},
        {"registration that succeeds (looped)", Endpoint::Register, Fault(),
         [](ErrorText t) {
             apifox::UserInfo u;
             return ZQHttp::registerUser(u, t);
         },
         1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scope scope;
        service().setFault(c.endpoint, c.fault);
        auto text = std::make_shared<std::string>(stale);
        EXPECT_EQ(c.run(text), c.code);
        // A looped request hands over its task's own text, which is empty after a success.
        EXPECT_EQ(*text, c.text);
    }
}

TEST(ZQHttpCatalogue, CachedRepliesBelongToTheServiceThatGaveThem) {
    // A second run of the program meets the stand-in on a new port: what the first one kept must
    // not hand out the old port's addresses.
    Scope scope;
    const auto [uid, ticket] = standin::StandIn::issueUser(3);
    AppConfig::instance->update([u = uid, t = ticket](AppConfig::Values& v) {
        v.Uid = QString::fromStdString(u);
        v.Ticket = QString::fromStdString(t);
    });
    uint64_t gameId = 0;
    for (const auto& g : service().catalogue().games())
        if (g.volumes == 0) gameId = uint64_t(g.id);
    ASSERT_NE(gameId, 0u);
    struct Answers {
        std::string emulatorUrl, downloadUrl, website;
    };
    const auto ask = [gameId](Answers& a) {
        auto error = std::make_shared<std::string>();
        apifox::EmulatorCatalogue emulators;
        ASSERT_EQ(ZQHttp::getEmulators(emulators, error), 1) << *error;
        ASSERT_FALSE(emulators.empty());
        ASSERT_FALSE(emulators.begin()->second.empty());
        a.emulatorUrl = emulators.begin()->second.front().downloadurl;
        apifox::DownloadUrl urls;
        ASSERT_EQ(ZQHttp::getDownloadUrl(gameId, urls, error), 1) << *error;
        ASSERT_TRUE(urls.filelist && !urls.filelist->empty());
        a.downloadUrl = urls.filelist->back();
        apifox::ContactUs contact;
        ASSERT_EQ(ZQHttp::contactUs(contact, error), 1) << *error;
        a.website = contact.website;
    };
    const auto startsWith = [](const std::string& text, const std::string& prefix) {
        return text.compare(0, prefix.size(), prefix) == 0;
    };

    Answers first;
    ask(first);
    for (const std::string* answer : {&first.emulatorUrl, &first.downloadUrl, &first.website})
        EXPECT_TRUE(startsWith(*answer, service().baseUrl())) << *answer;

    standin::StandIn other;
    ASSERT_TRUE(other.start());
    ASSERT_NE(other.port(), service().port());
    for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
        setenv(variable, other.baseUrl().c_str(), 1);
    ZQHttp::initHosts();

    Answers second;
    ask(second);
    for (const std::string* answer : {&second.emulatorUrl, &second.downloadUrl, &second.website})
        EXPECT_TRUE(startsWith(*answer, other.baseUrl())) << *answer;
    EXPECT_EQ(other.requests(Endpoint::Emulators).size(), 1u);
    EXPECT_EQ(other.requests(Endpoint::DownFile).size(), 1u);
    EXPECT_EQ(other.requests(Endpoint::ContactUs).size(), 1u);

    // Each service's replies stay cached for it: asking the first one again sends nothing.
    const std::size_t sent = service().requests().size();
    for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
        setenv(variable, service().baseUrl().c_str(), 1);
    ZQHttp::initHosts();
    Answers again;
    ask(again);
    EXPECT_EQ(again.emulatorUrl, first.emulatorUrl);
    EXPECT_EQ(again.downloadUrl, first.downloadUrl);
    EXPECT_EQ(service().requests().size(), sent);
}
