#pragma once
// Zip archives assembled byte by byte, so a test controls exactly what an entry claims to be: raw
// name bytes, the UTF-8 flag, Unix type and mode bits, link entries. Entries are stored uncompressed
// with correct checksums; a test damages them on purpose afterwards.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

#include "download/ZipUtil.h"

namespace testenv {

struct ZipFixtureEntry {
    QByteArray name;         // stored as given
    QByteArray data;         // a link entry's data is its target
    quint32 mode = 0100644;  // Unix type and permission bits (040755 folder, 0120777 link)
    bool utf8 = true;        // the "name is UTF-8" flag
    // The uncompressed size the headers claim; -1: the data's true size. From 4 GiB on it goes into
    // a ZIP64 extra field.
    qint64 declared = -1;
};

class ArchiveFixture {
public:
    static QByteArray zip(const std::vector<ZipFixtureEntry>& entries);
    static bool write(const QString& path, const QByteArray& bytes);
    // Cuts the bytes into `count` pieces of equal size (the last one shorter) written as path.001,
    // path.002, ...; returns their paths in order.
    static QStringList writeVolumes(const QString& path, const QByteArray& bytes, int count);
    // A plain file entry with a UTF-8 name.
    static ZipFixtureEntry file(const QString& name, const QByteArray& data, quint32 mode = 0100644);
};

}  // namespace testenv
