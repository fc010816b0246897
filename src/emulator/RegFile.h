#pragma once
// A registry file (.reg) as regedit reads it: its encoding, the keys it names, and the bytes to hand
// to Wine's regedit. A plain value: any thread may use its own copy.

#include <QByteArray>
#include <QString>
#include <QStringList>

class RegFile {
public:
    enum class Encoding { Utf16, Utf8, Ansi };

    // False when the bytes are no registry file (no known header line, or NUL characters inside).
    // UTF-16LE needs its BOM; UTF-8 is taken with or without one; anything else is the legacy
    // ANSI form, read here byte by byte.
    bool parse(const QByteArray& bytes);

    Encoding encoding() const { return m_encoding; }
    // Every key the file names, deletions ("[-...]") included, in file order. A line that opens a
    // key but doesn't close it is kept whole, so it never passes a containment check.
    const QStringList& keys() const { return m_keys; }
    // True when every key named is `key` itself or lies below it (ASCII case ignored, as the registry
    // does) and none has an empty, "." or ".." part.
    bool keysWithin(const QString& key) const;
    // What regedit should be given: UTF-16LE with its BOM for a version 5 file, since Wine reads
    // every other encoding in the ANSI code page; the original bytes for an ANSI or REGEDIT4 file.
    QByteArray importBytes() const;

    // UTF-16LE with a BOM.
    static QByteArray toUtf16(const QString& text);
    // Decodes UTF-16LE (BOM) and UTF-8 (BOM optional); other bytes one to one (Latin-1).
    static QString decode(const QByteArray& bytes, Encoding* encoding = nullptr);

private:
    QByteArray m_bytes;
    QString m_text;
    Encoding m_encoding = Encoding::Ansi;
    bool m_version5 = false;
    QStringList m_keys;
};
