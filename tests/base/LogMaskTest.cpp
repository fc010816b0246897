// The log's own mask: each form a secret takes in a line, and the lines it must leave alone.

#include <gtest/gtest.h>

#include <QByteArray>
#include <string>
#include <vector>

#include "base/LogMask.h"

namespace {

// Values the program learnt during the run: the settings' ticket and uid, a registration's password.
// The ticket's base64 holds '+' and '/', so its URL-safe form differs.
const std::string kTicket = "Tk>>>???Secret-42xyz";
const std::string kUid = "90210777";
const std::string kPassword = "Pa55w0rdZq";

std::string b64(const std::string& text, bool urlSafe = false) {
    const QByteArray bytes = QByteArray::fromStdString(text);
    return (urlSafe ? bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                    : bytes.toBase64())
        .toStdString();
}

std::string percent(const std::string& text) {
    return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

// The values above remembered while this lives, and nothing else.
struct Planted {
    Planted() {
        LogMask::forgetAll();
        for (const std::string& value : {kTicket, kUid, kPassword}) LogMask::remember(value);
    }
    ~Planted() { LogMask::forgetAll(); }
};

}  // namespace

TEST(LogMask, EverySpellingOfASecretIsMaskedAndTheRestOfTheLineKept) {
    Planted planted;
    const struct {
        const char* what;
        std::string line;
        std::vector<std::string> hidden;  // none of these may remain
        std::vector<std::string> kept;    // each of these must remain
    } cases[] = {
        {"an error reply's headers, one line",
         "header: X-Auth-Token: XAUTHSECRET1, Content-Type: text/html, WWW-Authenticate: Bearer "
         "realm=\"zq\", "
         "error=\"invalid\", token=\"CHALLENGE9SECRET\", Set-Cookie: sid=COOKIE7SECRET; Path=/; HttpOnly, "
         "Cookie: a=COOKIE8SECRET, Authorization: Basic QkFTSUNTRUNSRVQ=, Content-Length: 15, ",
         {"XAUTHSECRET1", "CHALLENGE9SECRET", "COOKIE7SECRET", "COOKIE8SECRET", "QkFTSUNTRUNSRVQ"},
         {"header: X-Auth-Token: ", "Content-Type: text/html",
          "WWW-Authenticate: ", "Set-Cookie: ", "Cookie: ", "Authorization: ", "Content-Length: 15"}},
        {"headers, one a line",
         "X-Auth-Token: XAUTHSECRET2\r\nAuthorization: Bearer BEARER2SECRET\r\nProxy-Authorization: Digest "
         "username=\"u\", response=\"DIGEST2SECRET\"\r\nContent-Type: text/plain",
         {"XAUTHSECRET2", "BEARER2SECRET", "DIGEST2SECRET"},
         {"Content-Type: text/plain"}},
        {"a bearer token without a header's name",
         "sent Bearer eyJhbGciOiJIUzI1NiJ9.BEARER3SECRET as asked",
         {"BEARER3SECRET", "eyJhbGciOiJIUzI1NiJ9"},
         {"sent Bearer ", " as asked"}},
        {"a picture's signed address",
         "glide http request error. url: "
         "http://img.example/p.png?ticket=QTICKET1&uid=QUID1234&sign=QSIGN5678, "
         "reason: timeout",
         {"QTICKET1", "QUID1234", "QSIGN5678"},
         {"url: http://img.example/p.png?ticket=", "&uid=", "&sign=", ", reason: timeout"}},
        {"a query with a password and a signature",
         "GET http://h.example/login?user=a&password=QPASSWORD1&Signature=QSIG9&sig=QSIG10&auth=QAUTH11#top",
         {"QPASSWORD1", "QSIG9", "QSIG10", "QAUTH11"},
         {"http://h.example/login?user=a&password="}},
        {"an address inside a URL-encoded address",
         "redirect=https%3A%2F%2Fh.example%2Fp%3Fticket%3DENCTICKET1%26uid%3DENCUID99%26password%3DENCPASS1%"
         "26x%3D1",
         {"ENCTICKET1", "ENCUID99", "ENCPASS1"},
         {"redirect=https%3A%2F%2Fh.example%2Fp%3Fticket%3D", "%26x%3D1"}},
        {"encoded twice",
         "next=%253Fticket%253DDBLTICKET1%2526page%253D2",
         {"DBLTICKET1"},
         {"%2526page%253D2"}},
        {"a name spelled with character references",
         "form t&#105;cket=ENTITY1SECRET u&#x69;d=ENTITY2SECRET ticket&#61;ENTITY3SECRET "
         "pass&#119;ord&equals;ENTITY4SECRET &#116;&#111;&#107;&#101;&#110;&colon;ENTITY5SECRET "
         "&amp;sign=ENTITY6SECRET t&#105cket=ENTITY7SECRET",
         {"ENTITY1SECRET", "ENTITY2SECRET", "ENTITY3SECRET", "ENTITY4SECRET", "ENTITY5SECRET",
          "ENTITY6SECRET", "ENTITY7SECRET"},
         {"form t&#105;cket="}},
        {"a name split by a line break",
         "tic\nket=SPLIT1SECRET\npass\r\nword: SPLIT2SECRET\nu\nid\r\n=SPLIT3SECRET\nsecond line",
         {"SPLIT1SECRET", "SPLIT2SECRET", "SPLIT3SECRET"},
         {"second line"}},
        {"a name split by an escaped line break",
         "{\"tic\\nket\": \"SPLIT4SECRET\", \"tic%0D%0Aket\": 1}",
         {"SPLIT4SECRET"},
         {}},
        {"JSON and escaped JSON",
         "{\"ticket\":\"JSON1SECRET\",\"name\":\"Mario\"} {\\\"uid\\\":\\\"JSON2SECRET\\\"} "
         "{\"\\u0074icket\": \"JSON3SECRET\"} {\"userPassword\": 123456789, \"size\": 5}",
         {"JSON1SECRET", "JSON2SECRET", "JSON3SECRET", "123456789"},
         {"\"name\":\"Mario\"", "\\\"} {\"", "\"size\": 5"}},
        {"an address's password",
         "fetch http://agent:USERINFOSECRET@h.example/files/a.bin",
         {"USERINFOSECRET"},
         {"fetch http://agent:", "@h.example/files/a.bin"}},
        {"the known ticket and uid as path segments and in a redirect target",
         "download fail. http://h.example/files/" + kTicket + "/a.bin led to http://other.example/u/" + kUid +
             "/x (redirect)",
         {kTicket, kUid},
         {"download fail. http://h.example/files/", "/a.bin led to http://other.example/u/",
          "/x (redirect)"}},
        {"the known values in another case and encoded",
         "x " + QByteArray::fromStdString(kPassword).toUpper().toStdString() + " y " + percent(kTicket) +
             " z",
         {QByteArray::fromStdString(kPassword).toUpper().toStdString(), percent(kTicket), "Secret-42"},
         {"x ", " y ", " z"}},
        {"the base64 of a known value, standard and URL-safe",
         "cookie-less " + b64(kTicket) + " and " + b64(kTicket, true) + " and " + b64(kUid) + " end",
         {b64(kTicket), b64(kTicket, true), b64(kUid).substr(0, 8)},
         {"cookie-less ", " and ", " end"}},
        {"the base64 of a text holding a known value, at each alignment",
         "a " + b64("u=" + kTicket) + " b " + b64("uu=" + kTicket) + " c " + b64("=" + kTicket + "&x=1") +
             " d " + b64("id:" + kUid + ";", true),
         {b64(kTicket).substr(4, 12), b64("u=" + kTicket).substr(4, 20), b64("uu=" + kTicket).substr(4, 20),
          b64("=" + kTicket + "&x=1").substr(4, 20), b64("id:" + kUid + ";", true).substr(4, 8)},
         {"a ", " b ", " c ", " d "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = LogMask::masked(c.line);
        if (getenv("SHOWMASK")) printf("%s\n  -> %s\n", c.line.c_str(), out.c_str());
        for (const std::string& secret : c.hidden)
            EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in: " << out;
        for (const std::string& text : c.kept)
            EXPECT_NE(out.find(text), std::string::npos) << text << " not in: " << out;
        EXPECT_NE(out.find(LogMask::kMask), std::string::npos) << out;
    }
}

TEST(LogMask, LinesWithoutASecretAreLeftAsTheyAre) {
    Planted planted;
    const std::string lines[] = {
        "----------------------------------",
        "mirror http://127.0.0.1:8080/files/m1/a.bin did not answer: timed out",
        "download fail. id:5, name:Super Game, status:3, reason: Not Found(404)",
        "pad guid: 030000005e040000e002000000007200, design: flat, signal: 11, sizing: 3",
        "unzip C:\\games\\ticketless\\tick.zip into D:\\roms & saved 50% of 20 MB",
        "user already registered. uid: " + std::string(LogMask::kMask),
        "[QD] QFont::setPointSize: Point size <= 0 (0), must be greater than 0",
        "key: F1, value: 3; a=b&c=d token count 5, sign in later",
        "save filepath /home/u/Games/a.zip, url http://h.example/files/a.zip",
        "the line is long, &amp; has &#65; reference and %41 an escape",
        "佐卡 游戏 下载 完成",
        "",
    };
    for (const std::string& line : lines) {
        std::string out;
        EXPECT_FALSE(LogMask::mask(line, out)) << line << " became " << out;
        EXPECT_EQ(LogMask::masked(line), line);
    }
}

TEST(LogMask, RememberedValuesAreMaskedFromTheMomentTheyAreKnownUntilForgotten) {
    Planted planted;
    const std::string line = "uploaded for NEWSECRETVALUE7 done";
    EXPECT_EQ(LogMask::masked(line), line) << "not yet known";
    LogMask::remember("NEWSECRETVALUE7");
    EXPECT_EQ(LogMask::masked(line), "uploaded for ****** done");
    LogMask::remember("abc");  // too short to be worth a mask
    EXPECT_EQ(LogMask::masked("abc abc"), "abc abc");
    LogMask::forgetAll();
    EXPECT_EQ(LogMask::masked(line), line);
    EXPECT_TRUE(LogMask::remembered().empty());
}

// The settings' ticket stays masked however many values come after it; the oldest of the others go.
// A new ticket takes its place, and the old one is still masked.
TEST(LogMask, AValueKeptByNameOutlivesAnyNumberOfOthers) {
    Planted planted;
    LogMask::rememberAs("settings.Ticket", "PINNEDTICKET1");
    for (int i = 0; i < 500; ++i) LogMask::remember("filler" + std::to_string(i) + "xyz");
    EXPECT_EQ(LogMask::masked("t PINNEDTICKET1 u"), "t ****** u");
    EXPECT_EQ(LogMask::masked("f filler0xyz"), "f filler0xyz") << "the oldest of the others went";
    EXPECT_EQ(LogMask::masked("f filler499xyz"), "f ******");
    LogMask::rememberAs("settings.Ticket", "PINNEDTICKET2");
    EXPECT_EQ(LogMask::masked("t PINNEDTICKET1 PINNEDTICKET2"), "t ****** ******");
    LogMask::rememberAs("settings.Ticket", "");
    EXPECT_EQ(LogMask::masked("t PINNEDTICKET2"), "t ******");
}

TEST(LogMask, SecretHeadersAreKnownByName) {
    Planted planted;
    for (const char* name :
         {"Authorization", "proxy-authorization", "Cookie", "Set-Cookie", "WWW-Authenticate",
          "Proxy-Authenticate", "X-Auth-Token", "X-Api-Secret", "X-Uid"})
        EXPECT_TRUE(LogMask::isSecretHeader(name)) << name;
    for (const char* name :
         {"Content-Type", "Content-Length", "Location", "ETag", "Last-Modified", "X-Guide"})
        EXPECT_FALSE(LogMask::isSecretHeader(name)) << name;
}
