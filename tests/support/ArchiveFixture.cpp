#include "support/ArchiveFixture.h"

#include <QFile>
#include <array>

namespace testenv {
namespace {

quint32 crc32(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : data) c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put16(QByteArray& out, quint32 v) {
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

constexpr quint32 kDosTime = 0;
constexpr quint32 kDosDate = (44u << 9) | (1u << 5) | 1u;  // 2024-01-01

}  // namespace

QByteArray ArchiveFixture::zip(const std::vector<ZipFixtureEntry>& entries) {
    QByteArray out;
    QByteArray central;
    for (const ZipFixtureEntry& e : entries) {
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(e.data);
        const quint32 flags = e.utf8 ? 0x0800 : 0;
        const quint64 size = e.declared < 0 ? quint64(e.data.size()) : quint64(e.declared);
        const bool zip64 = size >= 0xFFFFFFFFu;
        QByteArray extra;
        if (zip64) {
            put16(extra, 0x0001);
            put16(extra, 8);
            put32(extra, quint32(size & 0xFFFFFFFFu));
            put32(extra, quint32(size >> 32));
        }
        const quint32 version = zip64 ? 45 : 20;
        put32(out, 0x04034b50);
        put16(out, version);
        put16(out, flags);
        put16(out, 0);  // stored
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, crc);
        put32(out, quint32(e.data.size()));
        put32(out, zip64 ? 0xFFFFFFFFu : quint32(size));
        put16(out, quint32(e.name.size()));
        put16(out, quint32(extra.size()));
        out.append(e.name).append(extra).append(e.data);

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | version);  // made on Unix, so the mode bits count
        put16(central, version);
        put16(central, flags);
        put16(central, 0);
        put16(central, kDosTime);
        put16(central, kDosDate);
        put32(central, crc);
        put32(central, quint32(e.data.size()));
        put32(central, zip64 ? 0xFFFFFFFFu : quint32(size));
        put16(central, quint32(e.name.size()));
        put16(central, quint32(extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, (e.mode << 16) | ((e.mode & 0170000) == 040000 ? 0x10u : 0u));
        put32(central, offset);
        central.append(e.name).append(extra);
    }
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

bool ArchiveFixture::write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList ArchiveFixture::writeVolumes(const QString& path, const QByteArray& bytes, int count) {
    QStringList paths;
    const qsizetype piece = (bytes.size() + count - 1) / count;
    for (int n = 0; n < count; ++n) {
        const QString name = path + QStringLiteral(".%1").arg(n + 1, 3, 10, QLatin1Char('0'));
        if (!write(name, bytes.mid(n * piece, piece))) return {};
        paths.append(name);
    }
    return paths;
}

ZipFixtureEntry ArchiveFixture::file(const QString& name, const QByteArray& data, quint32 mode) {
    return ZipFixtureEntry{name.toUtf8(), data, mode, true};
}

}  // namespace testenv
