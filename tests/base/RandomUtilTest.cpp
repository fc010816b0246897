#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "base/RandomUtil.h"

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
}

// Ranges at the ends of int and the full range, where a computed width (b - a + 1) would overflow:
// every value stays inside and the range is covered, not folded onto a few values.
TEST(RandomUtil, RandomIntCoversRangesAtTheLimitsOfInt) {
    const struct {
        int a;
        int b;
    } cases[] = {{INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {INT_MAX - 1, INT_MAX}, {INT_MIN, INT_MIN + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ".." << c.b);
        const long long low = std::min(c.a, c.b);
        const long long high = std::max(c.a, c.b);
        std::set<int> seen;
        bool belowMiddle = false;
        bool aboveMiddle = false;
        for (int i = 0; i < 200; ++i) {
            const int v = RandomUtil::randomInt(c.a, c.b);
            ASSERT_GE(v, low);
            ASSERT_LE(v, high);
            seen.insert(v);
            // Twice the value against the sum of the ends: no overflow in long long.
            belowMiddle = belowMiddle || 2LL * v < low + high;
            aboveMiddle = aboveMiddle || 2LL * v > low + high;
        }
        EXPECT_TRUE(belowMiddle && aboveMiddle) << "both halves of the range must be reached";
        if (high - low == 1) {
            EXPECT_EQ(seen.size(), 2u);
        } else {
            EXPECT_GT(seen.size(), 190u) << "draws from 2^32 values rarely repeat";
        }
    }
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
