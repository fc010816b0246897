#include <gtest/gtest.h>

#include "base/Log.h"

TEST(Log, FormatsQtStringsAsUtf8) {
    EXPECT_EQ(fmt::format("{}|{}", QStringLiteral("佐卡 x"), QByteArray("raw")), "佐卡 x|raw");
}
