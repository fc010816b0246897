#include <gtest/gtest.h>

#include "records/UserInfo.h"
#include "support/RecordCheck.h"

using apifox::UserInfo;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;
using recordcheck::without;

namespace {
json fullReply() {
    return json::parse(R"({"_run_time": 0.25, "msg": "注册成功", "prohibited": false, "status": 1,
                           "ticket": "T-abc", "uid": "U-1", "username": "player"})");
}
}  // namespace

TEST(ApifoxUserInfo, FullReply) {
    UserInfo u;
    ASSERT_EQ(readError(fullReply(), &u), 0);
    EXPECT_EQ(u._run_time, 0.25);
    EXPECT_EQ(u.msg, "注册成功");
    EXPECT_FALSE(u.prohibited);
    EXPECT_EQ(u.status, 1);
    EXPECT_EQ(u.ticket, "T-abc");
    EXPECT_EQ(u.uid, "U-1");
    EXPECT_EQ(u.username, "player");

    ASSERT_EQ(readError(with(fullReply(), "_run_time", 5), &u), 0);
    EXPECT_EQ(u._run_time, 5.0);
    ASSERT_EQ(readError(with(without(fullReply(), "_run_time"), "prohibited", true), &u), 0);
    EXPECT_FALSE(u._run_time.has_value());
    EXPECT_TRUE(u.prohibited);
}

TEST(ApifoxUserInfo, StrictTypes) {
    const struct {
        const char* key;
        json value;
    } cases[] = {{"prohibited", 0},   {"prohibited", "false"}, {"prohibited", nullptr}, {"_run_time", "0.1"},
                 {"_run_time", true}, {"status", "1"},         {"ticket", 123}};
    for (const auto& c : cases)
        EXPECT_EQ(readError<UserInfo>(with(fullReply(), c.key, c.value)), 302)
            << c.key << "=" << c.value.dump();
    for (const char* key : {"msg", "prohibited", "status", "ticket", "uid", "username"})
        EXPECT_EQ(readError<UserInfo>(without(fullReply(), key)), 403) << key;
}
