#pragma once
// An INI file with Windows private-profile semantics, edited in place: sections and keys match
// without regard to case, a written key replaces its own line, a new key goes to the end of its
// section and a new section to the end of the file; every other line (comments, blank lines, keys
// we never touch, even bytes that are not UTF-8) is written back byte for byte.
// The empty section name is the head: the lines before the first header, as the private-profile
// functions see them (some emulators keep their settings there). It never gets a header line, and a
// "[]" header in the file is no way into it.
// A plain value type: one thread at a time per object.

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class IniFile {
public:
    // Private-profile reads go through a 512-character buffer, so a value comes back cut to 511.
    static constexpr int kMaxValueLength = 511;

    IniFile() = default;

    // Replaces the content with the file's. A missing file gives an empty INI and true; false only
    // when the file exists but cannot be read (the content is then empty as well).
    bool load(const QString& path);
    // Replaces the content with the given bytes (UTF-8, optional byte-order mark, LF or CRLF).
    void loadData(const QByteArray& data);
    // The content as it would be written: untouched lines keep their bytes, line ends and BOM.
    QByteArray toData() const;
    // Writes the whole content at once through a temporary file renamed into place, so a reader never
    // sees a half-written file. With permissions given, the file gets exactly those; otherwise an
    // existing file keeps its own. False when the file cannot be written.
    bool save(const QString& path, std::optional<QFileDevice::Permissions> permissions = std::nullopt) const;

    bool isEmpty() const { return m_lines.empty(); }
    // Whether the content is text an INI can be: UTF-8 without NUL or other control characters
    // (tab and line ends aside). Random or binary bytes are not; a hand-edited file with a stray
    // line still is.
    bool isText() const;
    bool contains(const QString& section, const QString& key) const;
    // The value of the first matching key of the first matching section, with surrounding blanks and
    // one pair of surrounding quotes removed, cut to maxLength UTF-16 units (never inside a surrogate
    // pair). The default, cut the same way, when the section or key is missing.
    QString value(const QString& section, const QString& key, const QString& defaultValue = QString(),
                  int maxLength = kMaxValueLength) const;
    // The value read as the C library reads a long, kept to the 32-bit range (see parseInt).
    int intValue(const QString& section, const QString& key, int defaultValue) const;

    // Sets the key, creating the section or key when missing. A new key of the head goes after the
    // head's last key, or first in the file when the head has none, or last in a file without any
    // header. Line breaks in the value become blanks (they would end the line and start a key of
    // their own); a value that would lose blanks or quotes when read back is written in quotes.
    // False, with nothing changed, for a section or key that cannot be written as one line of its
    // kind (an empty key, a line break, '=' or ']' where it would end the name, blanks around it, a
    // key beginning with U+FEFF, which first in a file would read back as the byte-order mark).
    bool setValue(const QString& section, const QString& key, const QString& value);
    bool setInt(const QString& section, const QString& key, int value);

    // Named sections in file order (first spelling of each; neither the head nor "[]"), and the
    // keys of a section (of the head for the empty name).
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Leading white space, an optional sign, decimal digits; anything after them ignored. The
    // default when there is no digit or the number lies outside the 32-bit signed range.
    static int parseInt(const QString& text, int defaultValue);

private:
    enum class Kind { Blank, Comment, Section, Key, Other };
    struct Line {
        QByteArray raw;  // the line's bytes without its '\n' (a '\r' before it stays)
        Kind kind = Kind::Other;
        QString name;   // section or key name
        QString value;  // raw value text (trimmed, quotes kept)
    };

    static Line parseLine(const QByteArray& raw);
    static bool validSection(const QString& section);
    static bool validKey(const QString& key);
    static QString encodeValue(const QString& value);
    QByteArray newLine(const QString& text) const;

    // The lines of a section's body, [begin, end): after its header up to the next header.
    struct Span {
        int begin = 0;
        int end = 0;
    };
    int firstHeader() const;
    // The body of the first section of this name; the head for the empty name, which always exists.
    bool findSection(const QString& section, Span* span) const;
    // Index of the first matching key line in the section's body, or -1.
    int findKey(const QString& section, const QString& key) const;

    std::vector<Line> m_lines;
    bool m_bom = false;
    bool m_crlf = false;
    bool m_finalNewline = true;
};
