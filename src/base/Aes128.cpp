#include "base/Aes128.h"

#include <stdexcept>
#include <string>

namespace {

constexpr uint8_t SBOX[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

struct InvSbox {
    uint8_t v[256];
    constexpr InvSbox() : v() {
        for (int i = 0; i < 256; ++i) v[SBOX[i]] = uint8_t(i);
    }
};
constexpr InvSbox INV_SBOX;

constexpr uint8_t RCON[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

inline uint8_t xtime(uint8_t x) {
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

inline uint8_t mul(uint8_t x, uint8_t y) {
    uint8_t r = 0;
    for (; y; y >>= 1, x = xtime(x))
        if (y & 1) r ^= x;
    return r;
}

// The state is kept column by column, as the input bytes arrive: s[r + 4c].
void addRoundKey(uint8_t s[16], const uint8_t* rk) {
    for (int i = 0; i < 16; ++i) s[i] ^= rk[i];
}

void shiftRows(uint8_t s[16]) {
    uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[r + 4 * c] = s[r + 4 * ((c + r) % 4)];
    for (int i = 0; i < 16; ++i) s[i] = t[i];
}

void invShiftRows(uint8_t s[16]) {
    uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[r + 4 * ((c + r) % 4)] = s[r + 4 * c];
    for (int i = 0; i < 16; ++i) s[i] = t[i];
}

void mixColumns(uint8_t s[16]) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = s + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = uint8_t(xtime(a0) ^ (xtime(a1) ^ a1) ^ a2 ^ a3);
        col[1] = uint8_t(a0 ^ xtime(a1) ^ (xtime(a2) ^ a2) ^ a3);
        col[2] = uint8_t(a0 ^ a1 ^ xtime(a2) ^ (xtime(a3) ^ a3));
        col[3] = uint8_t((xtime(a0) ^ a0) ^ a1 ^ a2 ^ xtime(a3));
    }
}

void invMixColumns(uint8_t s[16]) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = s + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = mul(a0, 0x0e) ^ mul(a1, 0x0b) ^ mul(a2, 0x0d) ^ mul(a3, 0x09);
        col[1] = mul(a0, 0x09) ^ mul(a1, 0x0e) ^ mul(a2, 0x0b) ^ mul(a3, 0x0d);
        col[2] = mul(a0, 0x0d) ^ mul(a1, 0x09) ^ mul(a2, 0x0e) ^ mul(a3, 0x0b);
        col[3] = mul(a0, 0x0b) ^ mul(a1, 0x0d) ^ mul(a2, 0x09) ^ mul(a3, 0x0e);
    }
}

std::vector<uint8_t> ecb(const std::vector<uint8_t>& input, const std::vector<uint8_t>& key, bool encrypt) {
    if (input.size() % Aes128::BLOCK_SIZE != 0) {
        throw std::length_error("Plaintext length must be divisible by " +
                                std::to_string(Aes128::BLOCK_SIZE));
    }
    // A short key would have the schedule read past its end.
    if (key.size() < 16) throw std::invalid_argument("AES-128 key must have 16 bytes");
    const Aes128::KeySchedule rk = Aes128::expandKey(key.data());
    std::vector<uint8_t> out(input.size());
    for (size_t off = 0; off < input.size(); off += Aes128::BLOCK_SIZE) {
        if (encrypt)
            Aes128::encryptBlock(&input[off], &out[off], rk);
        else
            Aes128::decryptBlock(&input[off], &out[off], rk);
    }
    return out;
}

}  // namespace

Aes128::KeySchedule Aes128::expandKey(const uint8_t key[16]) {
    KeySchedule w{};
    for (int i = 0; i < 16; ++i) w[i] = key[i];
    for (int i = KEY_WORDS; i < 4 * (ROUNDS + 1); ++i) {
        uint8_t t[4] = {w[4 * (i - 1)], w[4 * (i - 1) + 1], w[4 * (i - 1) + 2], w[4 * (i - 1) + 3]};
        if (i % KEY_WORDS == 0) {
            const uint8_t first = t[0];
            t[0] = uint8_t(SBOX[t[1]] ^ RCON[i / KEY_WORDS]);
            t[1] = SBOX[t[2]];
            t[2] = SBOX[t[3]];
            t[3] = SBOX[first];
        }
        for (int j = 0; j < 4; ++j) w[4 * i + j] = uint8_t(w[4 * (i - KEY_WORDS) + j] ^ t[j]);
    }
    return w;
}

void Aes128::encryptBlock(const uint8_t in[16], uint8_t out[16], const KeySchedule& roundKeys) {
    uint8_t s[16];
    for (int i = 0; i < 16; ++i) s[i] = in[i];
    addRoundKey(s, roundKeys.data());
    for (int round = 1; round <= ROUNDS; ++round) {
        for (int i = 0; i < 16; ++i) s[i] = SBOX[s[i]];
        shiftRows(s);
        if (round != ROUNDS) mixColumns(s);
        addRoundKey(s, roundKeys.data() + 16 * round);
    }
    for (int i = 0; i < 16; ++i) out[i] = s[i];
}

void Aes128::decryptBlock(const uint8_t in[16], uint8_t out[16], const KeySchedule& roundKeys) {
    uint8_t s[16];
    for (int i = 0; i < 16; ++i) s[i] = in[i];
    addRoundKey(s, roundKeys.data() + 16 * ROUNDS);
    for (int round = ROUNDS - 1; round >= 0; --round) {
        invShiftRows(s);
        for (int i = 0; i < 16; ++i) s[i] = INV_SBOX.v[s[i]];
        addRoundKey(s, roundKeys.data() + 16 * round);
        if (round != 0) invMixColumns(s);
    }
    for (int i = 0; i < 16; ++i) out[i] = s[i];
}

std::vector<uint8_t> Aes128::encryptEcb(const std::vector<uint8_t>& input, const std::vector<uint8_t>& key) {
    return ecb(input, key, true);
}

std::vector<uint8_t> Aes128::decryptEcb(const std::vector<uint8_t>& input, const std::vector<uint8_t>& key) {
    return ecb(input, key, false);
}
