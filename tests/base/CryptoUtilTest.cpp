#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CryptoUtil.h"

namespace {
const std::string KEY = "0123456789abcdef";

template <typename E>
std::string errorOf(const std::string& hex) {
    try {
        CryptoUtil::aesDecryptHex(hex, KEY);
    } catch (const E& e) {
        return e.what();
    }
    return "<no error>";
}
}  // namespace

TEST(CryptoUtil, BuiltInKeyIsSixteenLettersAndDigits) {
    const std::string key = CryptoUtil::AES_KEY;
    ASSERT_EQ(key.size(), 16u);
    for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
}

// The wrapper against FIPS-197 Appendix C.1: the key text's bytes are the key, cipher bytes come out as hex.
TEST(CryptoUtil, EncipherKnownAnswer) {
    const std::string key("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
    const std::string plain("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
    EXPECT_EQ(CryptoUtil::aesEncryptHex(plain, key), "69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(CryptoUtil::aesDecryptHex("69C4E0D86A7B0430D8CDB78070B4C55A", key), plain);
}

TEST(CryptoUtil, PadsWithZerosOnlyWhenNeeded) {
    const struct {
        size_t len;
        size_t hexLen;
    } cases[] = {{0, 0}, {1, 32}, {15, 32}, {16, 32}, {17, 64}, {32, 64}, {33, 96}};
    for (const auto& c : cases) {
        const std::string text(c.len, 'x');
        const std::string enc = CryptoUtil::aesEncryptHex(text, KEY);
        EXPECT_EQ(enc.size(), c.hexLen) << c.len;
        EXPECT_EQ(enc.find_first_not_of("0123456789abcdef"), std::string::npos) << enc;
        std::string expected = text;
        expected.resize(c.hexLen / 2, '\0');
        EXPECT_EQ(CryptoUtil::aesDecryptHex(enc, KEY), expected) << c.len;
    }
    EXPECT_EQ(CryptoUtil::aesDecryptHex("", KEY), "");
}

TEST(CryptoUtil, RoundTripsUtf8UnderTheBuiltInKey) {
    const std::string serial = "WD-WX11A2B3C4D5 序列号";
    const std::string back = CryptoUtil::aesDecryptHex(CryptoUtil::aesEncryptHex(serial));
    EXPECT_EQ(std::string(back.c_str()), serial);
    // The wrong key yields other bytes, not the text.
    EXPECT_NE(CryptoUtil::aesDecryptHex(CryptoUtil::aesEncryptHex(serial), KEY).substr(0, serial.size()),
              serial);
}

TEST(CryptoUtil, DecipherRejectsBadHex) {
    EXPECT_EQ(errorOf<std::invalid_argument>(std::string(31, 'a')), "Hex string length must be even.");
    EXPECT_EQ(errorOf<std::length_error>(std::string(30, 'a')), "Plaintext length must be divisible by 16");
    EXPECT_THROW(CryptoUtil::aesDecryptHex("zz" + std::string(30, '0'), KEY), std::invalid_argument);
    EXPECT_THROW(CryptoUtil::aesEncryptHex("text", "short"), std::invalid_argument);
}

TEST(CryptoUtil, HexToBytesReadsEachPairAsAnInteger) {
    const struct {
        const char* hex;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {}},
        {"00ff7fA0", {0x00, 0xff, 0x7f, 0xa0}},
        // Integer conversion leniency: a leading blank, a sign, a trailing non-digit.
        {" f", {0x0f}},
        {"+a", {0x0a}},
        {"-1", {0xff}},
        {"1g", {0x01}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out = {1, 2, 3};
        CryptoUtil::hexToBytes(c.hex, out);
        EXPECT_EQ(out, c.bytes) << '"' << c.hex << '"';
    }
    std::vector<uint8_t> out = {9};
    EXPECT_THROW(CryptoUtil::hexToBytes("abc", out), std::invalid_argument);
    EXPECT_EQ(out, std::vector<uint8_t>{9});
    for (const char* noDigit : {"g0", "zz", "  ", "--"}) {
        EXPECT_THROW(CryptoUtil::hexToBytes(std::string("00") + noDigit, out), std::invalid_argument)
            << noDigit;
    }
}
