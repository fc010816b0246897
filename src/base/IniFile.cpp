#include "base/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <cstdint>

namespace {
const QByteArray kBom("\xEF\xBB\xBF");

QString cut(const QString& s, int maxLength) {
    if (maxLength < 0) maxLength = 0;
    if (s.size() <= maxLength) return s;
    int n = maxLength;
    // Half a surrogate pair is not a character; drop it rather than leave a broken one behind.
    if (n > 0 && s.at(n - 1).isHighSurrogate()) --n;
    return s.left(n);
}

QString unquote(const QString& v) {
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q) return v.mid(1, v.size() - 2);
    }
    return v;
}

bool hasLineBreak(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}
}  // namespace

IniFile::Line IniFile::parseLine(const QByteArray& raw) {
    Line line;
    line.raw = raw;
    QByteArray body = raw;
    if (body.endsWith('\r')) body.chop(1);
    // A byte-order mark counts only at the very start of the file (loadData takes it there); in any
    // other line it is part of the text, or a key written with one would read back as another key.
    QStringDecoder decode(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString s = QString(decode(body)).trimmed();
    if (s.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (s.startsWith(QLatin1Char(';'))) {
        line.kind = Kind::Comment;
    } else if (s.startsWith(QLatin1Char('['))) {
        line.kind = Kind::Section;
        const int close = s.indexOf(QLatin1Char(']'));
        line.name = (close < 0 ? s.mid(1) : s.mid(1, close - 1)).trimmed();
    } else {
        const int eq = s.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? QString() : s.left(eq).trimmed();
        if (key.isEmpty()) {
            line.kind = Kind::Other;
        } else {
            line.kind = Kind::Key;
            line.name = key;
            line.value = s.mid(eq + 1).trimmed();
        }
    }
    return line;
}

bool IniFile::load(const QString& path) {
    // Open first and ask about existence only after a failure: QFile::exists() can miss a file that
    // another thread is replacing by rename at that moment, while open() always finds one version.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        loadData(QByteArray());
        return !QFileInfo::exists(path);
    }
    loadData(f.readAll());
    return true;
}

void IniFile::loadData(const QByteArray& input) {
    m_lines.clear();
    QByteArray data = input;
    m_bom = data.startsWith(kBom);
    if (m_bom) data.remove(0, kBom.size());
    const int firstNl = data.indexOf('\n');
    m_crlf = firstNl > 0 && data.at(firstNl - 1) == '\r';
    m_finalNewline = data.isEmpty() || data.endsWith('\n');
    if (data.isEmpty()) return;
    QList<QByteArray> parts = data.split('\n');
    if (m_finalNewline) parts.removeLast();  // the empty piece behind the last '\n'
    m_lines.reserve(size_t(parts.size()));
    for (const QByteArray& p : parts) m_lines.push_back(parseLine(p));
}

QByteArray IniFile::toData() const {
    QByteArray out;
    if (m_bom) out += kBom;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i) out += '\n';
        out += m_lines[i].raw;
    }
    if (!m_lines.empty() && m_finalNewline) out += '\n';
    return out;
}

bool IniFile::save(const QString& path, std::optional<QFileDevice::Permissions> permissions) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (permissions && !f.setPermissions(*permissions)) {
        f.cancelWriting();
        return false;
    }
    const QByteArray data = toData();
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool IniFile::isText() const {
    for (const Line& line : m_lines) {
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decode(line.raw);
        if (decode.hasError()) return false;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if ((u < 0x20 && u != u'\t' && u != u'\r') || u == 0x7f) return false;
        }
    }
    return true;
}

int IniFile::firstHeader() const {
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section) return int(i);
    }
    return int(m_lines.size());
}

bool IniFile::findSection(const QString& section, Span* span) const {
    // The empty name is the head, the lines before the first header. A "[]" header further down
    // names no section of its own: the head, which always comes first, shadows it.
    if (section.isEmpty()) {
        *span = Span{0, firstHeader()};
        return true;
    }
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines[i];
        if (l.kind == Kind::Section && l.name.compare(section, Qt::CaseInsensitive) == 0) {
            int end = int(i) + 1;
            while (end < int(m_lines.size()) && m_lines[size_t(end)].kind != Kind::Section) ++end;
            *span = Span{int(i) + 1, end};
            return true;
        }
    }
    return false;
}

int IniFile::findKey(const QString& section, const QString& key) const {
    Span span;
    if (!findSection(section, &span)) return -1;
    for (int i = span.begin; i < span.end; ++i) {
        const Line& l = m_lines[size_t(i)];
        if (l.kind == Kind::Key && l.name.compare(key, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

bool IniFile::contains(const QString& section, const QString& key) const {
    return findKey(section, key) >= 0;
}

QString IniFile::value(const QString& section, const QString& key, const QString& defaultValue,
                       int maxLength) const {
    const int k = findKey(section, key);
    if (k < 0) return cut(defaultValue, maxLength);
    return cut(unquote(m_lines[size_t(k)].value), maxLength);
}

int IniFile::intValue(const QString& section, const QString& key, int defaultValue) const {
    return parseInt(value(section, key, QString::number(defaultValue)), defaultValue);
}

int IniFile::parseInt(const QString& text, int defaultValue) {
    const int n = text.size();
    int i = 0;
    // The C library's white space: blank, tab, and the line and page breaks.
    while (i < n && (text[i] == QLatin1Char(' ') || (text[i].unicode() >= 9 && text[i].unicode() <= 13))) ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX);
    int64_t v = 0;
    bool anyDigit = false;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        anyDigit = true;
        v = v * 10 + (text[i].unicode() - '0');
        if (v > limit) return defaultValue;
    }
    if (!anyDigit) return defaultValue;
    return int(negative ? -v : v);
}

bool IniFile::validSection(const QString& section) {
    // Empty is the head, which needs no header line.
    if (section.isEmpty()) return true;
    return section == section.trimmed() && !section.contains(QLatin1Char(']')) && !hasLineBreak(section);
}

bool IniFile::validKey(const QString& key) {
    return !key.isEmpty() && key == key.trimmed() && !key.contains(QLatin1Char('=')) && !hasLineBreak(key) &&
           !key.startsWith(QLatin1Char(';')) && !key.startsWith(QLatin1Char('[')) &&
           // First in a file it would be read as the file's byte-order mark and the key lose it.
           !key.startsWith(QChar(0xFEFF));
}

QString IniFile::encodeValue(const QString& value) {
    QString v = value;
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Reading trims blanks and strips one pair of quotes; quoting keeps such a value as it was.
    if (v != v.trimmed() || unquote(v) != v) return QLatin1Char('"') + v + QLatin1Char('"');
    return v;
}

QByteArray IniFile::newLine(const QString& text) const {
    QByteArray raw = text.toUtf8();
    if (m_crlf) raw += '\r';
    return raw;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    if (!validSection(section) || !validKey(key)) return false;
    const QString encoded = encodeValue(value);

    const int k = findKey(section, key);
    if (k >= 0) {
        // Keep the line's own spelling of the key and its spacing around '='.
        Line& l = m_lines[size_t(k)];
        const bool cr = l.raw.endsWith('\r');
        int cutAt = l.raw.indexOf('=') + 1;
        while (cutAt < l.raw.size() && (l.raw.at(cutAt) == ' ' || l.raw.at(cutAt) == '\t')) ++cutAt;
        QByteArray raw = l.raw.left(cutAt) + encoded.toUtf8();
        if (cr) raw += '\r';
        l = parseLine(raw);
        return true;
    }

    const auto insertAt = [this](int pos, const QString& text) {
        if (pos == int(m_lines.size())) {
            // The old last line gets a line end of its own before anything follows it.
            if (!m_finalNewline && m_crlf && !m_lines.empty() && !m_lines.back().raw.endsWith('\r'))
                m_lines.back().raw += '\r';
            m_finalNewline = true;
        }
        m_lines.insert(m_lines.begin() + pos, parseLine(newLine(text)));
    };
    const QString line = key + QLatin1Char('=') + encoded;

    Span span;
    if (!findSection(section, &span)) {
        insertAt(int(m_lines.size()), QLatin1Char('[') + section + QLatin1Char(']'));
        span = Span{int(m_lines.size()), int(m_lines.size())};
    } else if (section.isEmpty() && span.end == int(m_lines.size())) {
        // A file without any header is all head, and nothing follows it to be led into.
        insertAt(span.end, line);
        return true;
    }
    // After the section's last entry, so blank lines and comments that lead into the next section
    // stay where they are; in a section without entries, first (for the head: first in the file).
    int last = span.begin - 1;
    for (int i = span.begin; i < span.end; ++i) {
        const Kind kind = m_lines[size_t(i)].kind;
        if (kind == Kind::Key || kind == Kind::Other) last = i;
    }
    insertAt(last + 1, line);
    return true;
}

bool IniFile::setInt(const QString& section, const QString& key, int value) {
    return setValue(section, key, QString::number(value));
}

QStringList IniFile::sections() const {
    QStringList out;
    for (const Line& l : m_lines) {
        // A "[]" header is shadowed by the head, which is no named section.
        if (l.kind == Kind::Section && !l.name.isEmpty() && !out.contains(l.name, Qt::CaseInsensitive))
            out << l.name;
    }
    return out;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    Span span;
    if (!findSection(section, &span)) return out;
    for (int i = span.begin; i < span.end; ++i) {
        const Line& l = m_lines[size_t(i)];
        if (l.kind == Kind::Key && !out.contains(l.name, Qt::CaseInsensitive)) out << l.name;
    }
    return out;
}
