#include "platform/WineRegistry.h"

#include <QFile>
#include <QSet>

namespace platform {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the quoted text that starts at `pos` up to the unescaped `end` character, the way Wine
// writes it: C escapes, \ooo octal, \xhhhh UTF-16 units. Raw bytes above ASCII (a hand-edited file)
// are read as UTF-8. `pos` is left behind the closing character. False when the line ends first.
bool decodeQuoted(const QByteArray& line, int& pos, char end, QString* out) {
    QString text;
    QByteArray raw;
    const auto flush = [&] {
        if (!raw.isEmpty()) text += QString::fromUtf8(raw);
        raw.clear();
    };
    while (pos < line.size()) {
        const char c = line.at(pos++);
        if (c == end) {
            flush();
            *out = text;
            return true;
        }
        if (c != '\\' || pos >= line.size()) {
            raw += c;
            continue;
        }
        flush();
        const char e = line.at(pos++);
        switch (e) {
            case 'a':
                text += QChar(0x07);
                break;
            case 'b':
                text += QChar(0x08);
                break;
            case 'e':
                text += QChar(0x1b);
                break;
            case 'f':
                text += QChar(0x0c);
                break;
            case 'n':
                text += QChar(0x0a);
                break;
            case 'r':
                text += QChar(0x0d);
                break;
            case 't':
                text += QChar(0x09);
                break;
            case 'v':
                text += QChar(0x0b);
                break;
            case 'x': {
                const bool braced = pos < line.size() && line.at(pos) == '{';
                if (braced) ++pos;
                uint value = 0;
                int digits = 0;
                while (pos < line.size() && digits < 4 && hexValue(line.at(pos)) >= 0) {
                    value = value * 16 + uint(hexValue(line.at(pos++)));
                    ++digits;
                }
                if (braced && pos < line.size() && line.at(pos) == '}') ++pos;
                text += digits ? QChar(char16_t(value)) : QChar(u'x');
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    uint value = uint(e - '0');
                    for (int n = 0; n < 2 && pos < line.size() && line.at(pos) >= '0' && line.at(pos) <= '7';
                         ++n)
                        value = value * 8 + uint(line.at(pos++) - '0');
                    text += QChar(char16_t(value));
                } else {
                    raw += e;  // \\, \" and \] stand for themselves
                }
        }
    }
    return false;
}

}  // namespace

bool WineRegistry::load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return parse(f.readAll());
}

bool WineRegistry::parse(const QByteArray& text) {
    m_keys.clear();
    m_arch.clear();
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || !lines.first().trimmed().startsWith("WINE REGISTRY Version 2")) return false;

    Key* current = nullptr;
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.startsWith("#arch=")) {
            m_arch = QString::fromLatin1(line.mid(6)).trimmed();
            continue;
        }
        if (line.startsWith('[')) {
            int pos = 1;
            QString path;
            current = nullptr;
            if (!decodeQuoted(line, pos, ']', &path) || path.isEmpty()) continue;
            Key& key = m_keys[path.toLower()];
            if (key.path.isEmpty()) key.path = path;
            current = &key;
            continue;
        }
        if (!current || (!line.startsWith('"') && !line.startsWith('@'))) continue;

        // "name"=value or @=value; only string values are of interest.
        int pos = 1;
        QString name;
        if (line.at(0) == '"' && !decodeQuoted(line, pos, '"', &name)) continue;
        if (pos >= line.size() || line.at(pos) != '=') continue;
        ++pos;
        if (line.mid(pos).startsWith("str(")) {
            const int close = line.indexOf("):", pos);
            const QByteArray type = close < 0 ? QByteArray() : line.mid(pos + 4, close - pos - 4);
            if (type != "1" && type != "2") continue;
            pos = close + 2;
        }
        if (pos >= line.size() || line.at(pos) != '"') continue;
        ++pos;
        QString value;
        if (decodeQuoted(line, pos, '"', &value)) current->strings.insert(name.toLower(), value);
    }
    return true;
}

bool WineRegistry::hasKey(const QString& key) const {
    const QString lower = key.toLower();
    if (m_keys.contains(lower)) return true;
    const auto it = m_keys.lowerBound(lower + QLatin1Char('\\'));
    return it != m_keys.end() && it.key().startsWith(lower + QLatin1Char('\\'));
}

QStringList WineRegistry::subkeys(const QString& key) const {
    const QString prefix = key.toLower() + QLatin1Char('\\');
    QStringList names;
    QSet<QString> seen;
    for (auto it = m_keys.lowerBound(prefix); it != m_keys.end() && it.key().startsWith(prefix); ++it) {
        const QString rest = it.value().path.mid(prefix.size());
        const QString name = rest.left(rest.indexOf(QLatin1Char('\\')));
        if (!name.isEmpty() && !seen.contains(name.toLower())) {
            seen.insert(name.toLower());
            names.append(name);
        }
    }
    return names;
}

std::optional<QString> WineRegistry::stringValue(const QString& key, const QString& name) const {
    const auto it = m_keys.constFind(key.toLower());
    if (it == m_keys.cend()) return std::nullopt;
    const auto v = it->strings.constFind(name.toLower());
    if (v == it->strings.cend()) return std::nullopt;
    return *v;
}

}  // namespace platform
