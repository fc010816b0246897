#pragma once
// MD5 (RFC 1321) digest, fed incrementally. One object is fed by one thread at a time.

#include <QCryptographicHash>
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
    // Finishes the digest; a second call changes nothing, and later updates are ignored.
    Md5& finalize();
    // 32 lower-case hex characters, or "" while the digest is not finished.
    std::string hexdigest() const;

private:
    QCryptographicHash hash{QCryptographicHash::Md5};
    std::string hex;  // the finished digest
    bool finished = false;
};
