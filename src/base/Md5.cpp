#include "base/Md5.h"

Md5::Md5() = default;

Md5::Md5(const std::string& text) {
    update(text.data(), uint32_t(text.size()));
    finalize();
}

void Md5::update(const unsigned char* input, uint32_t length) {
    update(reinterpret_cast<const char*>(input), length);
}

void Md5::update(const char* input, uint32_t length) {
    if (finished || length == 0) return;
    hash.addData(QByteArrayView(input, qsizetype(length)));
}

Md5& Md5::finalize() {
    if (!finished) {
        hex = hash.result().toHex().toStdString();
        finished = true;
    }
    return *this;
}

std::string Md5::hexdigest() const {
    return finished ? hex : std::string();
}
