// Where store pictures are fetched from: the image host only in front of a path on it.

#include <gtest/gtest.h>

#include "support/ScopedSeam.h"
#include "app/ZqUtil.h"
#include "webapi/ZQHttp.h"

TEST(ZqUtil, ImageUrlPutsTheHostOnlyBeforeAPath) {
    ScopedSeam host(IMAGE_HOST, std::string("https://img.example"));
    const struct {
        const char* address;
        const char* expected;
    } rows[] = {
        {"/pic/cover/1.png", "https://img.example/pic/cover/1.png"},
        {"https://cdn.example/a.png", "https://cdn.example/a.png"},
        {"http://cdn.example/a.png", "http://cdn.example/a.png"},
        {":/icon/zoqari.png", ":/icon/zoqari.png"},
        {"pic/cover/1.png", "pic/cover/1.png"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(ZqUtil::imageUrl(row.address), row.expected) << row.address;
}
