#pragma once
// SHA-256 (FIPS 180-4) over a byte range. Stateless; any thread may call it.

#include <cstddef>
#include <cstdint>
#include <vector>

class Sha256 {
public:
    static constexpr size_t DIGEST_SIZE = 32;

    // Writes the digest of the bytes [first, last) into [outFirst, outLast), stopping when the output
    // range is full (a shorter range gets the leading digest bytes).
    template <typename InIt, typename OutIt>
    static void hash(InIt first, InIt last, OutIt outFirst, OutIt outLast) {
        std::vector<uint8_t> data;
        for (; first != last; ++first) data.push_back(static_cast<uint8_t>(*first));
        uint8_t d[DIGEST_SIZE];
        digest(data.data(), data.size(), d);
        for (size_t i = 0; i < DIGEST_SIZE && outFirst != outLast; ++i, ++outFirst) *outFirst = d[i];
    }

    static void digest(const uint8_t* data, size_t len, uint8_t out[DIGEST_SIZE]);
};
