#include <gtest/gtest.h>
#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "download/ZipUtil.h"
#include "standin/StandIn.h"
#include "support/TestEnv.h"

using nlohmann::json;
using standin::Endpoint;
using standin::Fault;

namespace {

enum class Kind { Text, Integer, Flag, List, Object };

// The keys a reply record cannot do without, with the JSON type its reader accepts.
void expectKeys(const json& j, std::initializer_list<std::pair<const char*, Kind>> keys,
                const std::string& what) {
    ASSERT_TRUE(j.is_object()) << what;
    for (const auto& [key, kind] : keys) {
        ASSERT_TRUE(j.contains(key)) << what << " lacks " << key;
        const json& v = j.at(key);
        switch (kind) {
            case Kind::Text:
                EXPECT_TRUE(v.is_string()) << what << "." << key;
                break;
            case Kind::Integer:
                EXPECT_TRUE(v.is_number_integer()) << what << "." << key;
                break;
            case Kind::Flag:
                EXPECT_TRUE(v.is_boolean()) << what << "." << key;
                break;
            case Kind::List:
                EXPECT_TRUE(v.is_array()) << what << "." << key;
                break;
            case Kind::Object:
                EXPECT_TRUE(v.is_object()) << what << "." << key;
                break;
        }
    }
}

void expectGame(const json& g) {
    expectKeys(g,
               {{"categoryshortname", Kind::Text},
                {"emulatorid", Kind::Text},
                {"emulatorshortname", Kind::Text},
                {"gameid", Kind::Text},
                {"gamename", Kind::Text},
                {"icon", Kind::Text},
                {"needsize", Kind::Integer},
                {"size", Kind::Text}},
               "game");
    for (const char* optionalText : {"language", "rating", "orgname", "description", "filename"})
        if (g.contains(optionalText)) {
            EXPECT_TRUE(g[optionalText].is_string()) << optionalText;
        }
}

int started(standin::StandIn& s) {
    EXPECT_TRUE(s.start());
    return s.port();
}

// A running stand-in and a client for it.
struct Service {
    standin::StandIn s;
    httplib::Client cli{"127.0.0.1", started(s)};
    // Generous: pictures and packages are made on first request, and CI machines can be busy.
    Service() { cli.set_read_timeout(60, 0); }

    json store(const std::string& fields) {
        auto r = cli.Post("/clientapi/", fields + "&clientparams=1.0.7|%20|zh|%20|%20|pc1.0&source=pc",
                          "application/x-www-form-urlencoded");
        EXPECT_TRUE(r && r->status == 200);
        return r ? json::parse(r->body) : json();
    }
    json get(const std::string& path) {
        auto r = cli.Get(path);
        EXPECT_TRUE(r && r->status == 200) << path;
        return r ? json::parse(r->body) : json();
    }
};

std::string md5(const std::string& s) {
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

}  // namespace

TEST(StandIn, ServesOnLoopbackOnly) {
    standin::StandIn::Options options;
    options.host = "0.0.0.0";
    standin::StandIn open(options);
    EXPECT_FALSE(open.start());

    standin::StandIn local;
    ASSERT_TRUE(local.start());
    EXPECT_GT(local.port(), 0);
    EXPECT_EQ(local.baseUrl(), "http://127.0.0.1:" + std::to_string(local.port()));
    local.stop();
    EXPECT_FALSE(local.isRunning());
}

TEST(StandIn, CatalogueRepliesFitTheRecords) {
    Service svc;

    const json featured = svc.store("action=pc_index&model=appstore");
    EXPECT_EQ(featured["status"], 1);
    for (const char* list : {"game_list_hot", "game_list_totalhot", "game_list_recommend", "game_list_new",
                             "game_list_fight", "game_list_shoot", "game_list_racing", "game_list_action"}) {
        ASSERT_TRUE(featured[list].is_array()) << list;
        EXPECT_FALSE(featured[list].empty()) << list;
        for (const json& g : featured[list]) expectGame(g);
    }
    for (const json& s : featured["special_list"]) EXPECT_TRUE(s["commentcount"].is_number_integer());

    // Filter groups, then every page of the whole store.
    const json filters = svc.store("action=gamelist&model=appstore&orderby=new&page=0&pagesize=1");
    expectKeys(filters,
               {{"categorygroup", Kind::List},
                {"emulatorgroup", Kind::List},
                {"gamelist", Kind::List},
                {"languagegroup", Kind::List},
                {"msg", Kind::Text},
                {"status", Kind::Integer}},
               "gamelist");
    EXPECT_EQ(filters["emulatorgroup"].size(), 18u);
    for (const char* group : {"categorygroup", "emulatorgroup", "languagegroup"})
        for (const json& item : filters[group])
            expectKeys(item, {{"count", Kind::Text}, {"id", Kind::Text}, {"name", Kind::Text}}, group);
    const int total = std::stoi(filters["count"].get<std::string>());
    EXPECT_GE(total, 120);
    std::set<std::string> ids, platforms;
    int latin = 0;
    for (int page = 1; (page - 1) * 40 < total; ++page) {
        const json list =
            svc.store("action=gamelist&model=appstore&orderby=hot&pagesize=40&page=" + std::to_string(page));
        EXPECT_LE(list["gamelist"].size(), 40u);
        for (const json& g : list["gamelist"]) {
            expectGame(g);
            ids.insert(g["gameid"].get<std::string>());
            platforms.insert(g["emulatorid"].get<std::string>());
            const std::string name = g["gamename"];
            latin += name[0] >= 'A' && name[0] <= 'Z';
        }
    }
    EXPECT_EQ(int(ids.size()), total);
    EXPECT_EQ(platforms.size(), 18u);
    EXPECT_GT(latin, 2);
    EXPECT_LT(latin, total / 4);

    const json fc = svc.store("action=gamelist&emulatorid=125&keyword=%20&model=appstore&page=1&pagesize=40");
    ASSERT_FALSE(fc["gamelist"].empty());
    EXPECT_EQ(fc["count"], std::to_string(fc["gamelist"].size()));
    for (const json& g : fc["gamelist"]) EXPECT_EQ(g["emulatorid"], "125");

    const std::string id = fc["gamelist"][0]["gameid"];
    const json info = svc.store("action=gameinfo&gameid=" + id + "&model=appstore");
    expectGame(info["gameinfo"]);
    EXPECT_EQ(svc.store("action=gameinfo&gameid=42&model=appstore")["status"], 0);
    EXPECT_TRUE(
        svc.store("action=searchforkey&keyword=" + std::string("%E6%98%9F") + "&model=appstore")["data"]
            .size() > 0);

    const json user = svc.store("action=register&is_app=9&model=user&password=abcd1234");
    expectKeys(user,
               {{"msg", Kind::Text},
                {"prohibited", Kind::Flag},
                {"status", Kind::Integer},
                {"ticket", Kind::Text},
                {"uid", Kind::Text},
                {"username", Kind::Text}},
               "register");
    const std::string account =
        "&model=user&ticket=" + user["ticket"].get<std::string>() + "&uid=" + user["uid"].get<std::string>();
    const json urls = svc.store("action=downfile&gameid=" + id + account);
    expectKeys(urls,
               {{"filelist2", Kind::List},
                {"fileurl2", Kind::Text},
                {"msg", Kind::Text},
                {"source_data", Kind::Object},
                {"status", Kind::Integer},
                {"volume", Kind::Text}},
               "downfile");
    expectKeys(urls["source_data"], {{"address", Kind::Text}, {"share_name", Kind::Text}}, "source_data");
    EXPECT_EQ(svc.store("action=downfile&gameid=" + id +
                        "&model=user&ticket=forged&uid=" + user["uid"].get<std::string>())["status"],
              -9);

    const json emulators = svc.get("/index/index/emulators/");
    EXPECT_EQ(emulators["data"].size(), 17u);  // every platform but PC
    for (const auto& [platform, list] : emulators["data"].items()) {
        ASSERT_EQ(list.size(), 1u) << platform;
        expectKeys(list[0],
                   {{"configtype", Kind::Integer},
                    {"description", Kind::Text},
                    {"downloadurl", Kind::Text},
                    {"emulatorid", Kind::Integer},
                    {"emulatortype", Kind::Integer},
                    {"execute", Kind::List},
                    {"executeparam", Kind::Text},
                    {"keyconfig", Kind::List},
                    {"name", Kind::Text},
                    {"setconfig", Kind::List},
                    {"system", Kind::Text},
                    {"updatetime", Kind::Text},
                    {"version", Kind::Text}},
                   platform);
        for (const json& item : list[0]["keyconfig"])
            expectKeys(item, {{"source", Kind::Text}, {"target", Kind::Text}}, "keyconfig");
    }
    // Kept in a variable: a range-for over a member of the returned value would walk freed memory.
    const json modules = svc.get("/index/index/modules/");
    for (const json& m : modules["data"])
        expectKeys(m,
                   {{"desc", Kind::Text}, {"id", Kind::Integer}, {"name", Kind::Text}, {"url", Kind::Text}},
                   "module");
    expectKeys(svc.get("/api/index/contactus/"),
               {{"email", Kind::Text}, {"qq", Kind::Text}, {"qq_group", Kind::Text}, {"website", Kind::Text}},
               "contact");
    const json carousel = svc.get("/index/index/getAdList/");
    ASSERT_FALSE(carousel["data"].empty());
    for (const json& ad : carousel["data"]) {
        expectKeys(ad, {{"img_url", Kind::Text}, {"turn_type", Kind::Integer}}, "banner");
        EXPECT_EQ(ad["img_url"].get<std::string>().rfind(svc.s.baseUrl(), 0), 0u);  // used as it comes
    }
    auto version = svc.cli.Post("/pc_version.php", "v=1.0.7", "application/x-www-form-urlencoded");
    ASSERT_TRUE(version);
    expectKeys(json::parse(version->body),
               {{"description", Kind::Text}, {"downloadurl", Kind::Text}, {"version", Kind::Text}},
               "version");

    // Pictures: a PNG cover and screenshots, some of them portrait.
    auto cover = svc.cli.Get(info["gameinfo"]["icon"].get<std::string>());
    ASSERT_TRUE(cover && cover->status == 200);
    EXPECT_FALSE(cover->get_header_value("Content-Length").empty());  // the picture cache needs it
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(cover->body), "PNG").width(), 256);
    int portrait = 0;
    for (const auto& g : svc.s.catalogue().games()) {
        if (!g.portraitShots) continue;
        auto shot = svc.cli.Get("/pic/shot/" + std::to_string(g.id) + "-1.jpg");
        ASSERT_TRUE(shot && shot->status == 200);
        const QImage image = QImage::fromData(QByteArray::fromStdString(shot->body), "JPEG");
        EXPECT_GT(image.height(), image.width());
        if (++portrait == 2) break;
    }
    EXPECT_EQ(portrait, 2);
}

TEST(StandIn, PackagesAnswerHeadRangeAndOneRedirect) {
    Service svc;
    const auto [uid, ticket] = standin::StandIn::issueUser(7);
    const auto& games = svc.s.catalogue().games();
    const auto single = std::find_if(games.begin(), games.end(),
                                     [](const auto& g) { return g.volumes == 0 && !g.platform->arcade; });
    const auto split = std::find_if(games.begin(), games.end(), [](const auto& g) { return g.volumes > 0; });
    ASSERT_TRUE(single != games.end() && split != games.end());
    const json urls = svc.store("action=downfile&gameid=" + std::to_string(single->id) +
                                "&model=user&ticket=" + ticket + "&uid=" + uid);
    ASSERT_EQ(urls["status"], 1);

    const std::string base = svc.s.baseUrl();
    auto path = [&](std::string url) { return url.substr(base.size()); };
    std::string m1, m2, dead;
    for (const json& u : urls["filelist"]) {
        const std::string p = path(u);
        (p.find("/m1/") != std::string::npos ? m1 : p.find("/m2/") != std::string::npos ? m2 : dead) = p;
    }
    ASSERT_FALSE(m1.empty() || m2.empty() || dead.empty());

    auto whole = svc.cli.Get(m1);
    ASSERT_TRUE(whole && whole->status == 200);
    const std::string& bytes = whole->body;
    EXPECT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    EXPECT_NE(bytes.find(single->slug + "." + single->platform->extension), std::string::npos);
    EXPECT_EQ(urls["filemd5"], md5(bytes));

    auto head = svc.cli.Head(m1);
    ASSERT_TRUE(head && head->status == 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(bytes.size()));
    EXPECT_TRUE(head->body.empty());

    auto part = svc.cli.Get(m1, {{"Range", "bytes=100-"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"),
              "bytes 100-" + std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size()));
    EXPECT_EQ(part->body, bytes.substr(100));

    auto moved = svc.cli.Head(m2);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->get_header_value("Location"), base + m1);
    auto gone = svc.cli.Head(dead);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    httplib::Client follow("127.0.0.1", svc.s.port());
    follow.set_read_timeout(60, 0);
    follow.set_follow_location(true);
    auto followed = follow.Get(m2);
    ASSERT_TRUE(followed && followed->status == 200);
    EXPECT_EQ(followed->body, bytes);

    // Volumes: listed out of order, and together they are one archive.
    const json vols = svc.store("action=downfile&gameid=" + std::to_string(split->id) +
                                "&model=user&ticket=" + ticket + "&uid=" + uid);
    EXPECT_EQ(vols["volume"], std::to_string(split->volumes));
    const std::string list = vols["volumeurl"];
    std::vector<std::string> pieces;
    for (std::size_t pos = 0; pos < list.size();) {
        std::size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        pieces.push_back(list.substr(pos, list.find('|', pos) - pos));
        pos = end + 1;
    }
    ASSERT_EQ(int(pieces.size()), split->volumes);
    EXPECT_GT(pieces.front(), pieces.back());
    std::sort(pieces.begin(), pieces.end());
    std::string joined;
    for (const std::string& u : pieces) {
        auto r = svc.cli.Get(path(u));
        ASSERT_TRUE(r && r->status == 200) << u;
        joined += r->body;
    }
    auto package = svc.cli.Get("/files/m1/game/" + std::to_string(split->id) + ".zip");
    ASSERT_TRUE(package);
    EXPECT_EQ(joined, package->body);

    auto emulator = svc.cli.Get("/files/m1/emu/125.zip");
    ASSERT_TRUE(emulator && emulator->status == 200);
    EXPECT_NE(emulator->body.find(standin::Catalogue::kEmulatorExecutable), std::string::npos);
}

TEST(StandIn, FaultsSpoilTheirEndpointOnly) {
    Service svc;
    const std::string gamelist = "action=gamelist&model=appstore&page=1&pagesize=2";
    auto post = [&](const std::string& fields) {
        return svc.cli.Post("/clientapi/", fields + "&clientparams=x&source=pc",
                            "application/x-www-form-urlencoded");
    };

    struct Case {
        const char* name;
        Fault fault;
        std::function<void(const httplib::Result&)> check;
    };
    const Case cases[] = {
        {"http 404", Fault::status(404), [](const auto& r) { EXPECT_EQ(r->status, 404); }},
        {"empty body", Fault::emptyBody(), [](const auto& r) { EXPECT_TRUE(r->body.empty()); }},
        {"not json", Fault::notJson(),
         [](const auto& r) { EXPECT_TRUE(json::parse(r->body, nullptr, false).is_discarded()); }},
        {"status 0", Fault::envelope(0), [](const auto& r) { EXPECT_EQ(json::parse(r->body)["status"], 0); }},
        {"status -9", Fault::envelope(-9),
         [](const auto& r) { EXPECT_EQ(json::parse(r->body)["status"], -9); }},
        {"status true", Fault::envelope(true),
         [](const auto& r) { EXPECT_EQ(json::parse(r->body)["status"], true); }},
        {"status \"1\"", Fault::envelope("1"),
         [](const auto& r) { EXPECT_EQ(json::parse(r->body)["status"], "1"); }},
        {"missing key", Fault::missingKey("/gamelist/0/gameid"),
         [](const auto& r) {
             const json j = json::parse(r->body);
             EXPECT_FALSE(j["gamelist"][0].contains("gameid"));
             EXPECT_TRUE(j["gamelist"][1].contains("gameid"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc.s.setFault(Endpoint::GameList, c.fault);
        auto r = post(gamelist);
        ASSERT_TRUE(r);
        c.check(r);
        auto other = post("action=pc_index&model=appstore");
        ASSERT_TRUE(other && other->status == 200);
        EXPECT_EQ(json::parse(other->body)["status"], 1);
    }

    svc.s.setFault(Endpoint::GameList, Fault::dropped());
    auto dropped = post(gamelist);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), httplib::Error::Read);

    svc.s.setFault(Endpoint::GameList, Fault::slowBody(800));
    svc.cli.set_read_timeout(0, 200000);
    auto slow = post(gamelist);
    EXPECT_FALSE(slow);
    svc.cli.set_read_timeout(5, 0);

    Fault once = Fault::envelope(0);
    once.times = 1;
    svc.s.setFault(Endpoint::GameList, once);
    EXPECT_EQ(json::parse(post(gamelist)->body)["status"], 0);
    EXPECT_EQ(json::parse(post(gamelist)->body)["status"], 1);

    // The code rule is chosen by a reply's "Host" header: a fault can send one.
    Fault codeRule;
    codeRule.headers = {{"Host", "other.example"}};
    codeRule.set = {{"/code", 2}};
    svc.s.setFault(Endpoint::Modules, codeRule);
    auto modules = svc.cli.Get("/index/index/modules/");
    ASSERT_TRUE(modules);
    EXPECT_EQ(modules->get_header_value("Host"), "other.example");
    EXPECT_EQ(json::parse(modules->body)["code"], 2);

    const std::string file = "/files/m1/emu/125.zip";
    auto full = svc.cli.Get(file);
    svc.s.setFault(Endpoint::File, Fault::noRange());
    auto ignored = svc.cli.Get(file, {{"Range", "bytes=10-"}});
    ASSERT_TRUE(full && ignored);
    EXPECT_EQ(ignored->status, 200);
    EXPECT_EQ(ignored->body, full->body);
    svc.s.clearFaults();
    auto ranged = svc.cli.Get(file, {{"Range", "bytes=10-"}});
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->status, 206);
}

TEST(StandIn, RecordsWhatItReceived) {
    Service svc;
    // Fields out of name order: the record keeps the order they were sent in, decoded.
    auto form =
        svc.cli.Post("/clientapi/", "source=pc&model=appstore&action=gameinfo&keyword=a%20b+c&clientparams=x",
                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    httplib::MultipartFormDataItems items = {
        {"desc", "", "", ""},
        {"img_url", "http://x/1.png", "", ""},
        {"file", std::string(60, 'z'), "a.png", "image/png"},
        {"macid", "ABCD", "", ""},
        {"info", "{}", "", ""},
    };
    auto multipart = svc.cli.Post("/index/index/feedback/", items);
    ASSERT_TRUE(multipart && multipart->status == 200);
    EXPECT_EQ(json::parse(multipart->body)["code"], 1);
    auto head = svc.cli.Head("/files/m1/emu/125.zip?x=1");
    auto ranged = svc.cli.Get("/files/m1/emu/125.zip", {{"Range", "bytes=5-"}});
    ASSERT_TRUE(head && ranged);

    const auto all = svc.s.requests();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].endpoint, Endpoint::GameInfo);
    EXPECT_EQ(all[0].method, "POST");
    EXPECT_EQ(all[0].fieldNames(),
              (std::vector<std::string>{"source", "model", "action", "keyword", "clientparams"}));
    EXPECT_EQ(all[0].field("keyword"), "a b c");

    const auto& fb = all[1];
    EXPECT_EQ(fb.endpoint, Endpoint::Feedback);
    EXPECT_EQ(fb.fieldNames(), (std::vector<std::string>{"desc", "img_url", "file", "macid", "info"}));
    ASSERT_EQ(fb.parts.size(), 5u);
    EXPECT_TRUE(fb.hasField("desc"));
    EXPECT_EQ(fb.field("desc"), "");
    EXPECT_EQ(fb.parts[2].filename, "a.png");
    EXPECT_EQ(fb.parts[2].contentType, "image/png");
    EXPECT_EQ(fb.parts[2].content.size(), 60u);
    EXPECT_TRUE(fb.parts[0].filename.empty());

    EXPECT_EQ(all[2].method, "HEAD");
    EXPECT_EQ(all[2].endpoint, Endpoint::File);
    EXPECT_EQ(all[2].path, "/files/m1/emu/125.zip");
    EXPECT_EQ(all[2].query, "x=1");
    EXPECT_EQ(all[3].header("Range"), "bytes=5-");

    EXPECT_EQ(svc.s.requests(Endpoint::Feedback).size(), 1u);
    svc.s.clearRequests();
    EXPECT_TRUE(svc.s.requests().empty());

    // An upload is kept and served back under the address the reply gives.
    auto up =
        svc.cli.Post("/index/index/upload",
                     httplib::MultipartFormDataItems{{"file", "log bytes", "zq log.zip", "application/zip"}});
    ASSERT_TRUE(up);
    const json reply = json::parse(up->body);
    ASSERT_EQ(reply["code"], 1);
    const std::string url = reply["data"]["url"];
    EXPECT_EQ(url.find(".."), std::string::npos);
    EXPECT_EQ(svc.s.uploaded(url), std::optional<std::string>("log bytes"));
    EXPECT_EQ(reply["data"]["fullurl"], svc.s.baseUrl() + url);
}

TEST(StandIn, PackageFilesCarryValidatorsThatIfRangeAndReplacementFollow) {
    Service svc;
    const std::string bytes(5000, 'a');
    svc.s.putFile("/files/v/a.bin", bytes);
    svc.s.putGeneratedFile("/files/v/g.bin", 3000);
    for (const std::string path : {"/files/v/a.bin", "/files/v/g.bin"}) {
        SCOPED_TRACE(path);
        const std::string address = "/files/m1" + path.substr(6);
        const auto v = svc.s.validators(path);
        ASSERT_TRUE(v);
        auto head = svc.cli.Head(address);
        ASSERT_TRUE(head && head->status == 200);
        EXPECT_EQ(head->get_header_value("ETag"), v->etag);
        EXPECT_EQ(head->get_header_value("Last-Modified"), v->lastModified);
        EXPECT_EQ(v->lastModified.size(), std::string("Mon, 01 Jan 2024 00:01:00 GMT").size());
        auto whole = svc.cli.Get(address);
        ASSERT_TRUE(whole && whole->status == 200);

        // Either validator keeps the range; anything else gets the whole file.
        for (const std::string& validator : {v->etag, v->lastModified}) {
            auto part = svc.cli.Get(address, {{"Range", "bytes=100-"}, {"If-Range", validator}});
            ASSERT_TRUE(part);
            EXPECT_EQ(part->status, 206) << validator;
            EXPECT_EQ(part->body, whole->body.substr(100));
        }
        auto other = svc.cli.Get(address, {{"Range", "bytes=100-"}, {"If-Range", "\"something else\""}});
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 200);
        EXPECT_EQ(other->body, whole->body);

        // A replaced file: same length, other bytes, other validators; the old ones get it whole.
        ASSERT_TRUE(svc.s.replaceContent(path));
        const auto w = svc.s.validators(path);
        ASSERT_TRUE(w);
        EXPECT_NE(w->etag, v->etag);
        EXPECT_NE(w->lastModified, v->lastModified);
        auto replaced = svc.cli.Get(address, {{"Range", "bytes=100-"}, {"If-Range", v->etag}});
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->status, 200);
        EXPECT_EQ(replaced->body.size(), whole->body.size());
        for (std::size_t i = 0; i < whole->body.size(); ++i)
            ASSERT_NE(replaced->body[i], whole->body[i]) << "byte " << i;
        EXPECT_EQ(replaced->get_header_value("ETag"), w->etag);
    }
    EXPECT_FALSE(svc.s.replaceContent("/files/v/none.bin"));

    Fault bare;
    bare.noValidators = true;
    svc.s.setFault(Endpoint::File, bare);
    auto head = svc.cli.Head("/files/m1/v/a.bin");
    ASSERT_TRUE(head && head->status == 200);
    EXPECT_FALSE(head->has_header("ETag"));
    EXPECT_FALSE(head->has_header("Last-Modified"));
}

// A fault can let the first requests through, so the third of three uploads is the one that fails.
TEST(StandIn, FaultSkipsTheFirstMatchingRequests) {
    Service svc;
    standin::Fault third = standin::Fault::status(500);
    third.skip = 2;
    third.times = 1;
    svc.s.setFault(standin::Endpoint::Upload, third);
    httplib::MultipartFormDataItems file = {{"file", "bytes", "a.png", "image/png"}};
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        auto r = svc.cli.Post("/index/index/upload", file);
        statuses.push_back(r ? r->status : -1);
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 500, 200}));
}

// A port one stand-in serves is refused to a second one: two servers on one port would each take
// a share of the connections, and the share of one that no longer serves would wait unanswered.
TEST(StandIn, ATakenPortIsRefused) {
    standin::StandIn first;
    ASSERT_TRUE(first.start());
    standin::StandIn::Options options;
    options.port = first.port();
    standin::StandIn second(options);
    EXPECT_FALSE(second.start());
    httplib::Client cli("127.0.0.1", first.port());
    cli.set_read_timeout(60, 0);
    const auto reply = cli.Get("/index/index/modules/");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

namespace {

// A gate a request of the test is held at on the service's thread; opened when the test ends, so a
// failed assertion leaves no service thread waiting.
struct HeldBuild {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> entered;
    bool open = false;

    void hold(const std::string& path) {
        std::unique_lock<std::mutex> lock(mutex);
        entered.insert(path);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(120), [this] { return open; });
    }
    bool waitEntered(const std::string& path) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered.count(path) > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

}  // namespace

// A picture still being drawn holds up neither the replies (every game record names its package's
// size, which is a generated file too) nor the other files.
TEST(StandIn, RepliesDoNotWaitForAFileBeingBuilt) {
    auto held = std::make_shared<HeldBuild>();
    standin::StandIn::Options options;
    const std::string banner = "/pic/banner/1.jpg";
    options.beforeBuild = [held, banner](const std::string& path) {
        if (path == banner) held->hold(path);
    };
    standin::StandIn service(options);
    ASSERT_TRUE(service.start());
    struct Release {
        std::shared_ptr<HeldBuild> gate;
        ~Release() { gate->release(); }
    } release{held};

    auto picture = std::async(std::launch::async, [&service, banner] {
        httplib::Client cli("127.0.0.1", service.port());
        cli.set_read_timeout(120, 0);
        const auto r = cli.Get(banner);
        return r ? r->status : -1;
    });
    ASSERT_TRUE(held->waitEntered(banner));

    auto featured = std::async(std::launch::async, [&service] {
        httplib::Client cli("127.0.0.1", service.port());
        cli.set_read_timeout(120, 0);
        const auto r = cli.Post("/clientapi/", "action=pc_index&model=appstore&source=pc",
                                "application/x-www-form-urlencoded");
        return r ? r->status : -1;
    });
    // Bounded by the request, not by a time: the reply comes while the picture is still held.
    ASSERT_EQ(featured.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(featured.get(), 200);
    EXPECT_EQ(picture.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    held->release();
    EXPECT_EQ(picture.get(), 200);
}

// Requests held by a fault (a body that waits) keep their threads; more of them than the library's
// default pool has threads still leave room for an ordinary request.
TEST(StandIn, HeldRequestsLeaveRoomForOthers) {
    standin::StandIn service;
    ASSERT_TRUE(service.start());
    std::atomic<bool> open{false};
    Fault held;
    held.holdUntil = [&open] { return open.load(); };
    service.setFault(Endpoint::AdList, held);
    struct Release {
        std::atomic<bool>& gate;
        ~Release() { gate = true; }
    } release{open};

    const int heldCount = 16;
    std::vector<std::future<int>> waiting;
    for (int i = 0; i < heldCount; ++i)
        waiting.push_back(std::async(std::launch::async, [&service] {
            httplib::Client cli("127.0.0.1", service.port());
            cli.set_read_timeout(120, 0);
            const auto r = cli.Get("/index/index/getAdList/");
            return r ? r->status : -1;
        }));
    // Every held request has reached the service before the ordinary one is sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (service.requests(Endpoint::AdList).size() < std::size_t(heldCount) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(service.requests(Endpoint::AdList).size(), std::size_t(heldCount));

    auto ordinary = std::async(std::launch::async, [&service] {
        httplib::Client cli("127.0.0.1", service.port());
        cli.set_read_timeout(120, 0);
        const auto r = cli.Get("/index/index/modules/");
        return r ? r->status : -1;
    });
    ASSERT_EQ(ordinary.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(ordinary.get(), 200);
    open = true;
    for (auto& w : waiting) EXPECT_EQ(w.get(), 200);
}

// The components' packages hold the demo installer of their width made out for the component (its
// reg_name in the installer's name slot, nothing else changed), named as a Windows program; given no
// installer, or a file that is not one, a package holds the placeholder script as before.
TEST(StandIn, ComponentPackagesHoldTheDemoInstallerMadeOutForTheirComponent) {
    const QString dir = testenv::freshDir(QStringLiteral("installers"));
    const std::string marker = standin::Catalogue::kInstallerNameMarker;
    const auto program = [&](const std::string& head) {
        return "MZ" + head + marker + std::string(standin::Catalogue::kInstallerNameSlot, '\0') + "tail";
    };
    const std::string installer32 = program("32-bit"), installer64 = program("64-bit");
    const auto write = [&](const QString& name, const std::string& bytes) {
        QFile f(dir + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return f.fileName();
    };
    const QString path32 = write(QStringLiteral("32.exe"), installer32);
    const QString path64 = write(QStringLiteral("64.exe"), installer64);
    const QString other = write(QStringLiteral("other.exe"), "MZ not the demo installer");

    const struct {
        const char* what;
        QString given32, given64;
        bool served;
    } cases[] = {
        {"both installers", path32, path64, true},
        {"none", QString(), QString(), false},
        {"files that are not the installer", other, dir + QStringLiteral("/missing.exe"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin::StandIn::Options options;
        options.installer32 = c.given32;
        options.installer64 = c.given64;
        standin::StandIn service(options);
        ASSERT_TRUE(service.start());
        EXPECT_EQ(service.catalogue().hasInstaller(32), c.served);
        EXPECT_EQ(service.catalogue().hasInstaller(64), c.served);
        httplib::Client cli("127.0.0.1", service.port());
        cli.set_read_timeout(60, 0);
        const auto list = cli.Get("/index/index/modules/");
        ASSERT_TRUE(list && list->status == 200);
        const json components = json::parse(list->body)["data"];
        ASSERT_EQ(components.size(), 2u);
        for (const json& m : components) {
            const std::string exe = m["exe_name"], regName = m["reg_name"];
            SCOPED_TRACE(exe);
            EXPECT_EQ(QString::fromStdString(exe).endsWith(QStringLiteral(".exe")), c.served);
            const std::string url = m["url"];
            const auto package = cli.Get(url.substr(service.baseUrl().size()));
            ASSERT_TRUE(package && package->status == 200);
            const QString unpacked = testenv::freshDir(QStringLiteral("component"));
            const QString zip = write(QStringLiteral("component.zip"), package->body);
            ASSERT_TRUE(ZipUtil::extract(zip, unpacked));
            EXPECT_EQ(QDir(unpacked).entryList(QDir::Files), QStringList{QString::fromStdString(exe)});
            QFile f(unpacked + QLatin1Char('/') + QString::fromStdString(exe));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const std::string bytes = f.readAll().toStdString();
            if (!c.served) {
                EXPECT_EQ(bytes.rfind("#!/bin/sh\n", 0), 0u);
                continue;
            }
            // Component A is the 32-bit one, B the 64-bit one.
            const std::string& original = regName.back() == 'A' ? installer32 : installer64;
            ASSERT_EQ(bytes.size(), original.size());
            const std::size_t slot = original.find(marker) + marker.size();
            EXPECT_EQ(bytes.substr(0, slot), original.substr(0, slot));
            EXPECT_EQ(bytes.substr(slot, regName.size() + 1), regName + std::string(1, '\0'));
            EXPECT_EQ(bytes.substr(slot + regName.size()), original.substr(slot + regName.size()));
        }
    }
}
