#include <gtest/gtest.h>

#include "records/ContactUs.h"
#include "support/RecordCheck.h"

using apifox::ContactUs;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;
using recordcheck::without;

TEST(ApifoxContactUs, Reply) {
    const json full = json::parse(
        R"({"email": "help@example.com", "qq": "10001", "qq_group": "20002", "website": "https://www.example/"})");
    ContactUs c;
    ASSERT_EQ(readError(full, &c), 0);
    EXPECT_EQ(c.email, "help@example.com");
    EXPECT_EQ(c.qq, "10001");
    EXPECT_EQ(c.qq_group, "20002");
    EXPECT_EQ(c.website, "https://www.example/");
    for (const char* key : {"email", "qq", "qq_group", "website"})
        EXPECT_EQ(readError<ContactUs>(without(full, key)), 403) << key;
    EXPECT_EQ(readError<ContactUs>(with(full, "qq", 10001)), 302);
}
