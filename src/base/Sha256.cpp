#include "base/Sha256.h"

#include <QCryptographicHash>
#include <cstring>

void Sha256::digest(const uint8_t* data, size_t len, uint8_t out[DIGEST_SIZE]) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // QByteArrayView takes a qsizetype; feed very large ranges in slices.
    constexpr size_t slice = size_t(1) << 30;
    for (size_t done = 0; done < len; done += slice) {
        const size_t n = len - done < slice ? len - done : slice;
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(data) + done, qsizetype(n)));
    }
    const QByteArray result = hash.result();
    std::memcpy(out, result.constData(), DIGEST_SIZE);
}
