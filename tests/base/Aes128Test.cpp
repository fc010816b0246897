#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "base/Aes128.h"
#include "base/CryptoUtil.h"

namespace {
std::vector<uint8_t> hex(const std::string& h) {
    std::vector<uint8_t> out;
    CryptoUtil::hexToBytes(h, out);
    return out;
}
std::string hexOf(const std::vector<uint8_t>& v) {
    return CryptoUtil::toHex(v.data(), v.size());
}
}  // namespace

TEST(Aes128, Fips197KnownAnswers) {
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        // Appendix B and Appendix C.1.
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexOf(Aes128::encryptEcb(hex(c.plain), hex(c.key))), c.cipher);
        EXPECT_EQ(hexOf(Aes128::decryptEcb(hex(c.cipher), hex(c.key))), c.plain);
    }
}

TEST(Aes128, KeyExpansionMatchesFips197AppendixA) {
    const std::vector<uint8_t> key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Aes128::KeySchedule rk = Aes128::expandKey(key.data());
    EXPECT_EQ(CryptoUtil::toHex(rk.data() + 16, 16), "a0fafe1788542cb123a339392a6c7605");
    EXPECT_EQ(CryptoUtil::toHex(rk.data() + 160, 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
}

TEST(Aes128, EcbEnciphersEachBlockOnItsOwn) {
    const std::vector<uint8_t> key = hex("000102030405060708090a0b0c0d0e0f");
    const std::vector<uint8_t> two = hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    EXPECT_EQ(hexOf(Aes128::encryptEcb(two, key)),
              "69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_TRUE(Aes128::encryptEcb({}, key).empty());
    EXPECT_TRUE(Aes128::decryptEcb({}, key).empty());
}

TEST(Aes128, RejectsPartialBlocksAndShortKeys) {
    const std::vector<uint8_t> key(16, 'k');
    for (size_t len : {1u, 15u, 17u, 31u}) {
        const std::vector<uint8_t> in(len, 0);
        for (bool encrypt : {true, false}) {
            try {
                encrypt ? Aes128::encryptEcb(in, key) : Aes128::decryptEcb(in, key);
                ADD_FAILURE() << "no error for length " << len;
            } catch (const std::length_error& e) {
                EXPECT_STREQ(e.what(), "Plaintext length must be divisible by 16");
            }
        }
    }
    EXPECT_THROW(Aes128::encryptEcb(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(15, 'k')),
                 std::invalid_argument);
}
