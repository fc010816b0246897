#include <gtest/gtest.h>

#include "records/EmuType.h"

TEST(EmuType, NamesEveryCodeOfTheTable) {
    const struct {
        int code;
        const char* name;
    } cases[] = {{0, "ALLEMULATOR"}, {119, "PS"},  {120, "GBA"},      {121, "SFC"},    {122, "MD"},
                 {123, "MAME"},      {124, "GBC"}, {125, "FC"},       {126, "ARCADE"}, {127, "NDS"},
                 {129, "PSP"},       {130, "N64"}, {131, "WSC"},      {133, "DC"},     {138, "PC"},
                 {140, "WII"},       {142, "PS2"}, {146, "MAMEPlus"}, {148, "PCE"}};
    for (const auto& c : cases) {
        EXPECT_EQ(EmuType::name(c.code), QString::fromLatin1(c.name)) << c.code;
        EXPECT_TRUE(EmuType::contains(c.code)) << c.code;
    }
}

TEST(EmuType, CodesAscendInTableOrder) {
    for (int i = 1; i < EmuType::kCount; ++i)
        EXPECT_LT(EmuType::kCodes[size_t(i - 1)], EmuType::kCodes[size_t(i)]);
    EXPECT_EQ(EmuType::kCodes.front(), EmuType::ALLEMULATOR);
    EXPECT_EQ(EmuType::kCodes.back(), EmuType::PCE);
}

TEST(EmuType, UnknownCodeHasEmptyName) {
    for (int code : {128, 1000, -1, 1, 147, 149}) {
        EXPECT_TRUE(EmuType::name(code).isEmpty()) << code;
        EXPECT_FALSE(EmuType::contains(code)) << code;
    }
}
