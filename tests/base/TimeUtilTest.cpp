#include <gtest/gtest.h>

#include <QDateTime>

#include "base/TimeUtil.h"

TEST(TimeUtil, NowSecondsFollowsTheSystemClock) {
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const int64_t now = TimeUtil::nowSeconds();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}
