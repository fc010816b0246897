#include <gtest/gtest.h>

#include "records/UpdateInfo.h"
#include "support/RecordCheck.h"

using apifox::UpdateInfo;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::without;

TEST(ApifoxUpdateInfo, Reply) {
    const json full =
        json::parse(R"({"description": "<b>修复</b>", "downloadurl": "https://u.example/setup.zip",
                                      "pubdate": "2024-01-02", "version": "1.0.8"})");
    UpdateInfo u;
    ASSERT_EQ(readError(full, &u), 0);
    EXPECT_EQ(u.description, "<b>修复</b>");
    EXPECT_EQ(u.downloadurl, "https://u.example/setup.zip");
    EXPECT_EQ(u.pubdate, "2024-01-02");
    EXPECT_EQ(u.version, "1.0.8");
    ASSERT_EQ(readError(without(full, "pubdate"), &u), 0);
    EXPECT_FALSE(u.pubdate.has_value());
    for (const char* key : {"description", "downloadurl", "version"})
        EXPECT_EQ(readError<UpdateInfo>(without(full, key)), 403) << key;
}
