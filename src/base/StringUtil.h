#pragma once
// Text helpers shared by every subsystem. Any thread may call them; they own nothing.
// Narrow strings hold UTF-8 or plain bytes; wide strings are QString (UTF-16).

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class StringUtil {
public:
    // Pieces between the occurrences of `sep`, empty pieces kept; an empty text gives one empty piece.
    // An empty separator gives the text as its only piece.
    static std::vector<std::string> split(const std::string& text, const std::string& sep);
    static QStringList splitW(const QString& text, const QString& sep);
    // Strips space, tab, LF and CR from both ends, and no other white space.
    static std::string trim(const std::string& text);
    // Only the ASCII letters a to z change; everything else, UTF-8 bytes included, stays.
    static std::string toUpper(const std::string& text);
    static QString toUpperW(const QString& text);
    // Left to right, without overlap; inserted text is never searched again. An empty pattern
    // leaves the text unchanged.
    static std::string replaceAll(const std::string& text, const std::string& pattern,
                                  const std::string& replacement);
    // The text up to its first NUL, decoded from UTF-8; each invalid sequence becomes U+FFFD.
    static QString utf8ToWString(const std::string& text);
    // The whole text (NULs included) decoded from UTF-8, and back: each invalid sequence becomes
    // U+FFFD. For the records' and the database's narrow strings.
    static QString fromUtf8(const std::string& text);
    static std::string toUtf8(const QString& text);
};

namespace detail {
constexpr std::array<int8_t, 256> makeBase64Table() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        table[size_t(i)] = int8_t(alphabet[i]);
        table[size_t(128 + alphabet[i])] = int8_t(i);
    }
    table[128 + '='] = 0;
    return table;
}
}  // namespace detail

// Entries 0-63: the base64 alphabet, entry i being the character of value i. Entry 128 + c, for a 7-bit
// character c: its value when c is in the alphabet, 0 for '=', -1 when c is not base64. Entries 64-127
// are -1 and unused. A decoder rejects bytes of 128 and above before looking them up.
inline constexpr std::array<int8_t, 256> BASE64_TABLE = detail::makeBase64Table();
