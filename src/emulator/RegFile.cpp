#include "emulator/RegFile.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include "base/StringUtil.h"

namespace {

const QByteArray kUtf16Bom("\xFF\xFE", 2);
const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimmed(const QString& line) {
    qsizetype begin = 0, end = line.size();
    while (begin < end && isBlank(line.at(begin))) ++begin;
    while (end > begin && isBlank(line.at(end - 1))) --end;
    return line.mid(begin, end - begin);
}

}  // namespace

QString RegFile::decode(const QByteArray& bytes, Encoding* encoding) {
    Encoding found = Encoding::Ansi;
    QString text;
    if (bytes.startsWith(kUtf16Bom)) {
        found = Encoding::Utf16;
        QStringDecoder decoder(QStringConverter::Utf16LE);
        text = decoder.decode(bytes.mid(kUtf16Bom.size()));
    } else {
        const QByteArray body = bytes.startsWith(kUtf8Bom) ? bytes.mid(kUtf8Bom.size()) : bytes;
        QStringDecoder decoder(QStringConverter::Utf8);
        text = decoder.decode(body);
        if (!decoder.hasError()) {
            found = Encoding::Utf8;
        } else {
            text = QString::fromLatin1(bytes);
        }
    }
    if (encoding) *encoding = found;
    return text;
}

QByteArray RegFile::toUtf16(const QString& text) {
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return kUtf16Bom + QByteArray(encoder.encode(text));
}

bool RegFile::parse(const QByteArray& bytes) {
    m_bytes = bytes;
    m_keys.clear();
    m_version5 = false;
    m_text = decode(bytes, &m_encoding);
    while (m_text.endsWith(QChar(0))) m_text.chop(1);
    // Wine stops reading a line at a NUL, so the rest of it would escape the checks below.
    if (m_text.contains(QChar(0))) return false;

    bool header = false;
    // A lone CR ends a line for regedit too, so it must end one here.
    const QStringList lines = m_text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& raw : lines) {
        const QString line = trimmed(raw);
        if (!header) {
            if (line.isEmpty()) continue;
            if (line == QStringLiteral("Windows Registry Editor Version 5.00")) {
                m_version5 = true;
            } else if (line != QStringLiteral("REGEDIT4")) {
                return false;
            }
            header = true;
            continue;
        }
        if (!line.startsWith(QLatin1Char('['))) continue;
        const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
        QString name = close > 0 ? line.mid(1, close - 1) : line;
        if (close > 0 && name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
        m_keys.append(name);
    }
    return header;
}

bool RegFile::keysWithin(const QString& key) const {
    if (key.isEmpty()) return false;
    const QString root = StringUtil::toUpperW(key);
    const QString below = root + QLatin1Char('\\');
    for (const QString& name : m_keys) {
        const QString upper = StringUtil::toUpperW(name);
        if (upper != root && !upper.startsWith(below)) return false;
        for (const QString& part : name.split(QLatin1Char('\\'))) {
            if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) return false;
        }
    }
    return true;
}

QByteArray RegFile::importBytes() const {
    if (m_encoding == Encoding::Utf8) {
        if (m_version5) return toUtf16(m_text);
        return m_bytes.startsWith(kUtf8Bom) ? m_bytes.mid(kUtf8Bom.size()) : m_bytes;
    }
    return m_bytes;
}
