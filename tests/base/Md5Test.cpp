#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <string>

#include "base/Md5.h"

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5(c.text).hexdigest(), c.hex) << '"' << c.text << '"';
}

// Every length around the padding limits (55/56 and 63/64 bytes) and several blocks, with any byte value.
TEST(Md5, MatchesReferenceForEveryLengthUpTo200) {
    std::string text;
    for (int len = 0; len <= 200; ++len) {
        const QByteArray ref =
            QCryptographicHash::hash(QByteArray(text.data(), int(text.size())), QCryptographicHash::Md5)
                .toHex();
        EXPECT_EQ(Md5(text).hexdigest(), ref.toStdString()) << "length " << len;
        text.push_back(char(len * 37 + 11));
    }
}

TEST(Md5, AnySplitOverUpdatesGivesTheSameDigest) {
    std::string text;
    for (int i = 0; i < 300; ++i) text.push_back(char(i * 13));
    const std::string whole = Md5(text).hexdigest();
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 128u, 1024u}) {
        Md5 md5;
        for (size_t off = 0; off < text.size(); off += piece) {
            const size_t n = std::min(piece, text.size() - off);
            md5.update(text.data() + off, uint32_t(n));
        }
        EXPECT_EQ(md5.finalize().hexdigest(), whole) << "pieces of " << piece;
    }
}

TEST(Md5, DigestOnlyOnceFinished) {
    Md5 md5;
    md5.update("abc", 3);
    EXPECT_EQ(md5.hexdigest(), "");
    md5.finalize();
    EXPECT_EQ(md5.hexdigest(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5.finalize().hexdigest(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5().finalize().hexdigest(), "d41d8cd98f00b204e9800998ecf8427e");
}
