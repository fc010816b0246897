#pragma once
// The AES-128 block cipher (FIPS-197) in ECB mode. Stateless; any thread may call it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class Aes128 {
public:
    static constexpr int KEY_WORDS = 4;
    static constexpr int ROUNDS = 10;
    static constexpr size_t BLOCK_SIZE = 16;
    using KeySchedule = std::array<uint8_t, 16 * (ROUNDS + 1)>;

    static KeySchedule expandKey(const uint8_t key[16]);
    static void encryptBlock(const uint8_t in[16], uint8_t out[16], const KeySchedule& roundKeys);
    static void decryptBlock(const uint8_t in[16], uint8_t out[16], const KeySchedule& roundKeys);

    // Each 16-byte block on its own, under the first 16 key bytes. Throw std::length_error when the
    // input is not whole blocks, std::invalid_argument when the key has fewer than 16 bytes.
    static std::vector<uint8_t> encryptEcb(const std::vector<uint8_t>& input,
                                           const std::vector<uint8_t>& key);
    static std::vector<uint8_t> decryptEcb(const std::vector<uint8_t>& input,
                                           const std::vector<uint8_t>& key);
};
