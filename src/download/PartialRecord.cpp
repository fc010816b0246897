#include "download/PartialRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "base/FileUtil.h"

namespace {

const QString kInfoSuffix = QStringLiteral(".info");
// The longest file name most file systems take, in bytes of the name's encoding on disk.
constexpr int kNameMax = 255;

}  // namespace

QString PartialRecord::targetPath(const tagDownloadTaskItem& item, const tagDownloadTaskItemUrl& url) {
    QString name = item.fileName;
    if (item.multiVolume) {
        const int slash = url.url.lastIndexOf(QLatin1Char('/'));
        name = slash < 0 ? url.url : url.url.mid(slash + 1);
    }
    // The name comes from the service or from an address: it may only name a file in saveDir.
    if (item.saveDir.isEmpty() || !FileUtil::isSafeName(name)) return {};
    return item.saveDir + QLatin1Char('/') + name;
}

QString PartialRecord::partialPath(const tagDownloadTaskItem& item, const tagDownloadTaskItemUrl& url) {
    const QString target = targetPath(item, url);
    if (target.isEmpty()) return {};
    const QString suffix = QStringLiteral(".%1-%2.cache").arg(item.type).arg(item.id);
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QString name = target.mid(slash + 1);
    // The file's own name with the suffix, as it always was, so that a partial file begun before
    // is resumed; a name too long for that (with its record's suffix) gets a hashed one instead,
    // so that any name the folder takes can be downloaded.
    if (QFile::encodeName(name + suffix + kInfoSuffix).size() <= kNameMax) return target + suffix;
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
    return target.left(slash + 1) + QStringLiteral(".zq-") + QString::fromLatin1(hash.left(40)) + suffix;
}

QString PartialRecord::recordPath(const QString& partial) {
    return partial + kInfoSuffix;
}

std::string PartialRecord::resumeValidator() const {
    // A date may stand in If-Range only where the server gave no entity tag at all; a weak tag
    // can be used neither for a range nor beside a date.
    if (!etag.empty()) return etag.compare(0, 2, "W/") != 0 ? etag : std::string();
    return lastModified;
}

bool PartialRecord::write(const QString& partial, const PartialRecord& info) {
    QJsonObject o;
    o.insert(QStringLiteral("url"), info.url);
    o.insert(QStringLiteral("length"), QString::number(info.length));
    o.insert(QStringLiteral("etag"), QString::fromStdString(info.etag));
    o.insert(QStringLiteral("lastModified"), QString::fromStdString(info.lastModified));
    QSaveFile file(recordPath(partial));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    return file.commit();
}

std::optional<PartialRecord> PartialRecord::read(const QString& partial) {
    QFile file(recordPath(partial));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    PartialRecord info;
    bool ok = false;
    info.url = o.value(QStringLiteral("url")).toString();
    info.length = o.value(QStringLiteral("length")).toString().toLongLong(&ok);
    if (!ok || info.url.isEmpty()) return std::nullopt;
    info.etag = o.value(QStringLiteral("etag")).toString().toStdString();
    info.lastModified = o.value(QStringLiteral("lastModified")).toString().toStdString();
    return info;
}

bool PartialRecord::removeOrphan(const QString& partial) {
    const QString record = recordPath(partial);
    if (QFileInfo::exists(partial) || !QFileInfo(record).isFile()) return false;
    return QFile::remove(record);
}

int64_t PartialRecord::fileSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}
