#include <gtest/gtest.h>

#include "records/UploadResp.h"
#include "support/RecordCheck.h"

using apifox::UploadResp;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;
using recordcheck::without;

namespace {
json fullReply() {
    return json::parse(R"({"code": 1, "msg": "ok", "time": "1700000000",
                           "data": {"fullurl": "https://f.example/up/log.zip", "url": "/up/log.zip"}})");
}
}  // namespace

TEST(ApifoxUploadResp, Reply) {
    UploadResp r;
    ASSERT_EQ(readError(fullReply(), &r), 0);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.msg, "ok");
    EXPECT_EQ(r.time, "1700000000");
    ASSERT_TRUE(r.data.has_value());
    EXPECT_EQ(r.data->fullurl, "https://f.example/up/log.zip");
    EXPECT_EQ(r.data->url, "/up/log.zip");

    ASSERT_EQ(readError(with(without(fullReply(), "time"), "data", nullptr), &r), 0);
    EXPECT_FALSE(r.data || r.time);
}

TEST(ApifoxUploadResp, Failures) {
    EXPECT_EQ(readError<UploadResp>(without(fullReply(), "code")), 403);
    EXPECT_EQ(readError<UploadResp>(without(fullReply(), "msg")), 403);
    json noFull = fullReply();
    noFull["data"].erase("fullurl");
    EXPECT_EQ(readError<UploadResp>(noFull), 403);
    EXPECT_EQ(readError<UploadResp>(with(fullReply(), "data", "x")), 304);
    EXPECT_EQ(readError<UploadResp>(with(fullReply(), "time", 1700000000)), 302);
}
