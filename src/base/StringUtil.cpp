#include "base/StringUtil.h"

std::vector<std::string> StringUtil::split(const std::string& text, const std::string& sep) {
    std::vector<std::string> pieces;
    if (sep.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t from = 0;
    for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, from)) {
        pieces.push_back(text.substr(from, at - from));
        from = at + sep.size();
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

QStringList StringUtil::splitW(const QString& text, const QString& sep) {
    QStringList pieces;
    if (sep.isEmpty()) return QStringList{text};
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(sep); at >= 0; at = text.indexOf(sep, from)) {
        pieces.push_back(text.mid(from, at - from));
        from = at + sep.size();
    }
    pieces.push_back(text.mid(from));
    return pieces;
}

std::string StringUtil::trim(const std::string& text) {
    static const char kBlanks[] = " \t\n\r";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

std::string StringUtil::toUpper(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

QString StringUtil::toUpperW(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z') c = QChar(char16_t(u - u'a' + u'A'));
    }
    return out;
}

std::string StringUtil::replaceAll(const std::string& text, const std::string& pattern,
                                   const std::string& replacement) {
    if (pattern.empty()) return text;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
        out.append(text, from, at - from).append(replacement);
        from = at + pattern.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

QString StringUtil::utf8ToWString(const std::string& text) {
    const size_t nul = text.find('\0');
    const size_t length = nul == std::string::npos ? text.size() : nul;
    return QString::fromUtf8(text.data(), qsizetype(length));
}

QString StringUtil::fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string StringUtil::toUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}
