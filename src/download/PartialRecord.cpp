#include "download/PartialRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "download/DownloadMgr.h"

namespace {

const QString kInfoSuffix = QStringLiteral(".info");

}  // namespace

QString PartialRecord::partialPath(const tagDownloadTaskItem& item, const tagDownloadTaskItemUrl& url) {
    const QString target = DownloadMgr::getFilePath(item, url);
    if (target.isEmpty()) return {};
    return target + QStringLiteral(".%1-%2.cache").arg(item.type).arg(item.id);
}

QString PartialRecord::recordPath(const QString& partial) {
    return partial + kInfoSuffix;
}

std::string PartialRecord::resumeValidator() const {
    if (!etag.empty() && etag.compare(0, 2, "W/") != 0) return etag;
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

int64_t PartialRecord::fileSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}
