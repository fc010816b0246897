#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "utils/core/RandomUtil.h"

TEST(RandomUtil, RandomIntStaysInTheClosedRange) {
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int v = RandomUtil::randomInt(100000, 199999);
        ASSERT_GE(v, 100000);
        ASSERT_LE(v, 199999);
        const int small = RandomUtil::randomInt(-1, 1);
        ASSERT_GE(small, -1);
        ASSERT_LE(small, 1);
        seen.insert(small);
    }
    EXPECT_EQ(seen.size(), 3u) << "both ends of the range must be reachable";
    EXPECT_EQ(RandomUtil::randomInt(7, 7), 7);
    const int swapped = RandomUtil::randomInt(5, 3);
    EXPECT_TRUE(swapped >= 3 && swapped <= 5);
    RandomUtil::randomInt(INT_MIN, INT_MAX);  // the full range must not overflow
}

TEST(RandomUtil, RandomStringUsesLowerCaseLettersAndDigits) {
    const std::string s = RandomUtil::randomString(8);
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << s;
    EXPECT_NE(RandomUtil::randomString(8), RandomUtil::randomString(8));
    EXPECT_EQ(RandomUtil::randomString(0), "");
    EXPECT_EQ(RandomUtil::randomString(-3), "");

    std::set<char> chars;
    for (int i = 0; i < 200; ++i) {
        for (char c : RandomUtil::randomString(16)) chars.insert(c);
    }
    EXPECT_EQ(chars.size(), 36u) << "every character of the alphabet should turn up";
}
