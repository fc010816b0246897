#include <gtest/gtest.h>

#include "base/StringUtil.h"

using Pieces = std::vector<std::string>;

TEST(StringUtil, SplitKeepsEmptyPieces) {
    const struct {
        std::string text, sep;
        Pieces pieces;
    } cases[] = {
        {"1.0.7", ".", {"1", "0", "7"}},
        {"", ".", {""}},
        {"a..", ".", {"a", "", ""}},
        {"a,,b", ",", {"a", "", "b"}},
        {"abc", ",", {"abc"}},
        {"a::b::", "::", {"a", "b", ""}},
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::split(c.text, c.sep), c.pieces) << c.text;
        QStringList wide;
        for (const auto& p : c.pieces) wide << QString::fromStdString(p);
        EXPECT_EQ(StringUtil::splitW(QString::fromStdString(c.text), QString::fromStdString(c.sep)), wide)
            << c.text;
    }
    EXPECT_EQ(StringUtil::splitW(QStringLiteral("佐卡|游戏|"), QStringLiteral("|")),
              (QStringList{QStringLiteral("佐卡"), QStringLiteral("游戏"), QString()}));
}

TEST(StringUtil, TrimStripsOnlySpaceTabLfCr) {
    EXPECT_EQ(StringUtil::trim(" \tkeep  inner\t blanks\r\n"), "keep  inner\t blanks");
    EXPECT_EQ(StringUtil::trim(" \t\r\n "), "");
    EXPECT_EQ(StringUtil::trim(""), "");
    EXPECT_EQ(StringUtil::trim("\v x \f"), "\v x \f");
    EXPECT_EQ(StringUtil::trim("x"), "x");
}

TEST(StringUtil, UpperCasesAsciiLettersOnly) {
    EXPECT_EQ(StringUtil::toUpper("abz09-AZ{}`\xC3\xA4"), "ABZ09-AZ{}`\xC3\xA4");
    EXPECT_EQ(StringUtil::toUpperW(QStringLiteral("game.nes ä ß ı 中")), QStringLiteral("GAME.NES ä ß ı 中"));
}

TEST(StringUtil, ReplaceAllDoesNotRescanInsertedText) {
    EXPECT_EQ(StringUtil::replaceAll("a-b-c", "-", "--"), "a--b--c");
    EXPECT_EQ(StringUtil::replaceAll("a-b-c", "b-", ""), "a-c");
    EXPECT_EQ(StringUtil::replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(StringUtil::replaceAll("abc", "x", "y"), "abc");
    EXPECT_EQ(StringUtil::replaceAll("abc", "", "y"), "abc");
}

TEST(StringUtil, Utf8ToWStringStopsAtNulAndReplacesBadBytes) {
    const QString zhong = StringUtil::utf8ToWString("\xE4\xB8\xAD");
    ASSERT_EQ(zhong.size(), 1);
    EXPECT_EQ(zhong.at(0).unicode(), 0x4E2D);
    EXPECT_EQ(StringUtil::utf8ToWString("\xFF"), QString(QChar(0xFFFD)));
    EXPECT_EQ(StringUtil::utf8ToWString(std::string("ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_TRUE(StringUtil::utf8ToWString("").isEmpty());
}

TEST(StringUtil, Base64TableHoldsAlphabetAndReverseMap) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(BASE64_TABLE[size_t(i)], alphabet[size_t(i)]);
        EXPECT_EQ(BASE64_TABLE[size_t(128 + alphabet[size_t(i)])], i);
    }
    for (int i = 64; i < 128; ++i) EXPECT_EQ(BASE64_TABLE[size_t(i)], -1) << i;
    EXPECT_EQ(BASE64_TABLE[128 + '='], 0);
    for (char c : std::string("-_ .\n\0@[`{", 11)) EXPECT_EQ(BASE64_TABLE[size_t(128 + c)], -1) << int(c);
}
