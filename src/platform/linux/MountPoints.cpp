#include "platform/MountPoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {
namespace {

// mountinfo writes a blank, tab, newline and backslash in a path as a backslash and three octal
// digits.
QString unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

}  // namespace

Seam<QString>& mountTableSeam() {
    static auto* slot = new Seam<QString>(QStringLiteral("/proc/self/mountinfo"));
    return *slot;
}

std::optional<QStringList> mountPoints() {
    QStringList out;
    QFile file(mountTableSeam().get());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Fields: id, parent id, major:minor, root, mount point, ...
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5) continue;
        out.append(unescape(fields.at(4)));
    }
    if (out.isEmpty()) return std::nullopt;
    return out;
}

std::optional<QString> mountPointAtOrBelow(const QString& folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty()) return std::nullopt;
    const std::optional<QStringList> points = mountPoints();
    if (!points) return std::nullopt;
    const QString prefix = real.endsWith(QLatin1Char('/')) ? real : real + QLatin1Char('/');
    // Named as the caller names the folder, which may reach it through a link.
    const QString given = QDir::cleanPath(folder);
    for (const QString& point : *points) {
        if (point == real) return given;
        if (point.startsWith(prefix)) return given + QLatin1Char('/') + point.mid(prefix.size());
    }
    return QString();
}

}  // namespace platform
