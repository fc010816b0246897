#include <gtest/gtest.h>

#include "records/DownloadUrl.h"
#include "support/RecordCheck.h"

using apifox::DownloadUrl;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;
using recordcheck::without;

namespace {
json fullReply() {
    return json::parse(R"({
        "filelist": ["https://a.example/g.zip"], "filelist2": ["https://b.example/g.zip"],
        "filemd5": "0123456789abcdef0123456789abcdef", "fileurl": "https://a.example/g2.zip",
        "fileurl2": "https://b.example/g2.zip", "msg": "ok",
        "source_data": {"address": "网盘", "share_name": "someone"}, "status": 1, "volume": "0",
        "volumeurl": ""
    })");
}
}  // namespace

TEST(ApifoxDownloadUrl, FullReply) {
    DownloadUrl d;
    ASSERT_EQ(readError(fullReply(), &d), 0);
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

    json sparse = fullReply();
    for (const char* key : {"filelist", "filemd5", "fileurl", "volumeurl"}) sparse.erase(key);
    ASSERT_EQ(readError(sparse, &d), 0);
    EXPECT_FALSE(d.filelist || d.filemd5 || d.fileurl || d.volumeurl);
}

TEST(ApifoxDownloadUrl, RequiredKeys) {
    for (const char* key : {"filelist2", "fileurl2", "msg", "source_data", "status", "volume"})
        EXPECT_EQ(readError<DownloadUrl>(without(fullReply(), key)), 403) << key;
    for (const char* key : {"address", "share_name"}) {
        json j = fullReply();
        j["source_data"].erase(key);
        EXPECT_EQ(readError<DownloadUrl>(j), 403) << key;
    }
    EXPECT_EQ(readError<DownloadUrl>(with(fullReply(), "source_data", "网盘")), 304);
    EXPECT_EQ(readError<DownloadUrl>(with(fullReply(), "volume", 0)), 302);
    EXPECT_EQ(readError<DownloadUrl>(with(fullReply(), "filelist", json::array({nullptr}))), 302);
}
