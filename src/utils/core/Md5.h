#pragma once
// MD5 (RFC 1321) digest, fed incrementally. One object is fed by one thread at a time.

#include <cstdint>
#include <string>

class Md5 {
public:
    Md5();
    // Hashes every byte of text and finalizes, so hexdigest() is ready at once.
    explicit Md5(const std::string& text);

    // Callers feed less than 4 GiB per call (the length is 32-bit).
    void update(const unsigned char* input, uint32_t length);
    void update(const char* input, uint32_t length);
    // Pads and finishes; a second call changes nothing.
    Md5& finalize();
    // 32 lower-case hex characters, or "" while the digest is not finished.
    std::string hexdigest() const;

private:
    void init();
    void transform(const uint8_t block[64]);

    bool finished = false;
    uint8_t buffer[64];
    uint32_t count[2];  // bits fed so far modulo 2^64, low word first
    uint32_t state[4];
    uint8_t digest[16];
};
