#pragma once
// The program's thin wrappers over SHA-256 and AES-128: text in, lower-case hex out.
// Stateless; any thread may call them.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Sha256.h"

namespace detail {
constexpr bool isAlnumKey(const char* s) {
    for (; *s; ++s) {
        const bool alnum = (*s >= '0' && *s <= '9') || (*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z');
        if (!alnum) return false;
    }
    return true;
}
}  // namespace detail

class CryptoUtil {
public:
    // The one AES-128 key of every encipherment in the program (settings file, device texts). It comes
    // from the build setting ZQ_AES_KEY; texts already written with it can only be read back with it.
    static constexpr const char AES_KEY[] = ZQ_AES_KEY;
    static_assert(sizeof(AES_KEY) == 16 + 1, "ZQ_AES_KEY must be exactly 16 characters");
    static_assert(detail::isAlnumKey(AES_KEY), "ZQ_AES_KEY must hold ASCII letters and digits only");

    // Sets out to the 64 lower-case hex characters of the SHA-256 of the bytes [first, last).
    template <typename InIt>
    static void sha256Hex(InIt first, InIt last, std::string& out) {
        uint8_t digest[Sha256::DIGEST_SIZE];
        Sha256::hash(first, last, digest, digest + Sha256::DIGEST_SIZE);
        out = toHex(digest, Sha256::DIGEST_SIZE);
    }

    // Decodes pairs of hex digits (either case). Throws std::invalid_argument on an odd length
    // ("Hex string length must be even.") or on a pair holding no digit.
    static void hexToBytes(const std::string& hex, std::vector<uint8_t>& out);

    // Zero-pads the text to a multiple of 16 bytes (never a whole block), enciphers it with AES-128 ECB
    // under the first 16 bytes of key and returns lower-case hex; "" for "".
    // Throws std::invalid_argument when the key has fewer than 16 bytes.
    static std::string aesEncryptHex(const std::string& text, const std::string& key = AES_KEY);

    // Deciphers hex written by aesEncryptHex; the zero padding is left at the end of the result.
    // Throws std::invalid_argument (bad hex, short key) or std::length_error (not whole blocks).
    static std::string aesDecryptHex(const std::string& hex, const std::string& key = AES_KEY);

    static std::string toHex(const uint8_t* data, size_t len);
};
