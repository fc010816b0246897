#include "base/CryptoUtil.h"

#include <stdexcept>

#include "base/Aes128.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

std::string CryptoUtil::toHex(const uint8_t* data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out(2 * len, '0');
    for (size_t i = 0; i < len; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0xf];
    }
    return out;
}

void CryptoUtil::hexToBytes(const std::string& hex, std::vector<uint8_t>& out) {
    if (hex.size() % 2 != 0) throw std::invalid_argument("Hex string length must be even.");
    out.clear();
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        // std::stoi's leniency (leading blanks, a sign, stopping at a non-digit) is the accepted format;
        // a pair with no digit at all throws std::invalid_argument.
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16) & 0xff));
    }
}

std::string CryptoUtil::aesEncryptHex(const std::string& text, const std::string& key) {
    std::vector<uint8_t> data = bytesOf(text);
    if (data.size() % Aes128::BLOCK_SIZE != 0) {
        data.resize(data.size() + Aes128::BLOCK_SIZE - data.size() % Aes128::BLOCK_SIZE, 0);
    }
    const std::vector<uint8_t> cipher = Aes128::encryptEcb(data, bytesOf(key));
    return toHex(cipher.data(), cipher.size());
}

std::string CryptoUtil::aesDecryptHex(const std::string& hex, const std::string& key) {
    std::vector<uint8_t> data;
    hexToBytes(hex, data);
    const std::vector<uint8_t> plain = Aes128::decryptEcb(data, bytesOf(key));
    return std::string(plain.begin(), plain.end());
}
