#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <string>

#include "base/CryptoUtil.h"
#include "base/Sha256.h"

namespace {
std::string sha256Hex(const std::string& s) {
    std::string out;
    CryptoUtil::sha256Hex(s.begin(), s.end(), out);
    return out;
}
}  // namespace

TEST(Sha256, Fips180KnownAnswers) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length around the padding limits (55/56 and 63/64 bytes) and several blocks, with any byte value.
TEST(Sha256, MatchesReferenceForEveryLengthUpTo200) {
    std::string text;
    for (int len = 0; len <= 200; ++len) {
        const QByteArray ref =
            QCryptographicHash::hash(QByteArray(text.data(), int(text.size())), QCryptographicHash::Sha256)
                .toHex();
        EXPECT_EQ(sha256Hex(text), ref.toStdString()) << "length " << len;
        text.push_back(char(len * 37 + 11));
    }
}

TEST(Sha256, StopsWhenTheOutputRangeIsFull) {
    const std::string text = "abc";
    uint8_t out[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    Sha256::hash(text.begin(), text.end(), out, out + 4);
    EXPECT_EQ(CryptoUtil::toHex(out, 8), "ba7816bf00000000");
}
