#include "download/DownloadHistory.h"

#include <QStringList>
#include <algorithm>
#include <optional>

#include "base/FileUtil.h"
#include "db/DbUtil.h"
#include "download/PartialRecord.h"

namespace {

// What a snapshot cannot tell stays as stored: a task restored from the history before its items
// could be rebuilt has none (so no item type, source or parts), and no sizes until they are known.
db::DownloadTask mergeIntoStored(const DownloadInfo& info, const db::DownloadTask& stored) {
    db::DownloadTask row = DownloadHistory::toRow(info);
    if (info.itemType == 0) {
        row.item_type = stored.item_type;
        row.tid = stored.tid;
    }
    if (info.totalSize <= 0) {
        row.total_size = stored.total_size;
        row.downloaded_size = stored.downloaded_size;
    }
    if (info.parts.empty()) {
        row.parts = stored.parts;
    } else {
        // A part whose size the snapshot does not know keeps the stored one.
        const std::vector<DownloadPart> before = DownloadHistory::decodeParts(stored.parts);
        std::vector<DownloadPart> parts = info.parts;
        for (DownloadPart& part : parts) {
            if (part.totalSize > 0) continue;
            for (const DownloadPart& old : before)
                if (old.type == part.type && old.sourceId == part.sourceId) part.totalSize = old.totalSize;
        }
        row.parts = DownloadHistory::encodeParts(parts);
    }
    return row;
}

}  // namespace

db::DownloadTask DownloadHistory::toRow(const DownloadInfo& info) {
    db::DownloadTask row;
    row.id = int64_t(info.id);
    row.name = info.name;
    row.downloaded_size = info.downloadedSize + info.cacheSize;
    row.total_size = info.totalSize;
    row.status = info.status;
    row.ico = info.icon;
    row.item_type = info.itemType;
    row.tid = info.sourceId;
    row.reason = info.reason;
    row.parts = encodeParts(info.parts);
    return row;
}

DownloadInfo DownloadHistory::toInfo(const db::DownloadTask& row) {
    DownloadInfo info;
    info.id = uint64_t(row.id);
    info.name = row.name;
    info.title = row.name;
    info.cacheSize = row.downloaded_size;
    info.totalSize = row.total_size;
    info.status = row.status;
    info.icon = row.ico;
    info.itemType = row.item_type;
    info.sourceId = row.tid;
    info.reason = row.reason;
    info.parts = partsOf(row);
    return info;
}

QString DownloadHistory::encodeParts(const std::vector<DownloadPart>& parts) {
    QStringList entries;
    for (const DownloadPart& part : parts)
        entries.append(QStringLiteral("%1:%2:%3:%4")
                           .arg(part.type)
                           .arg(part.sourceId)
                           .arg(part.totalSize)
                           .arg(part.finished ? 1 : 0));
    return entries.join(QLatin1Char(';'));
}

std::vector<DownloadPart> DownloadHistory::decodeParts(const QString& text) {
    std::vector<DownloadPart> parts;
    for (const QString& entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList fields = entry.split(QLatin1Char(':'));
        if (fields.size() != 4) continue;
        bool ok[4] = {};
        DownloadPart part;
        part.type = fields[0].toInt(&ok[0]);
        part.sourceId = fields[1].toInt(&ok[1]);
        part.totalSize = fields[2].toLongLong(&ok[2]);
        const int finished = fields[3].toInt(&ok[3]);
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || part.totalSize < 0 || (finished != 0 && finished != 1))
            continue;
        part.finished = finished == 1;
        parts.push_back(part);
    }
    return parts;
}

std::vector<DownloadPart> DownloadHistory::partsOf(const db::DownloadTask& row) {
    std::vector<DownloadPart> parts = decodeParts(row.parts);
    if (!parts.empty() || row.item_type == 0) return parts;
    DownloadPart requested;
    requested.type = row.item_type;
    requested.sourceId = row.tid;
    requested.totalSize = std::max<int64_t>(0, row.total_size);
    requested.finished = row.status == FINISHED;
    return {requested};
}

void DownloadHistory::add(const DownloadInfo& info) {
    if (info.itemType == ITEM_UPDATE) return;
    DbUtil::replace(toRow(info));
}

void DownloadHistory::update(const DownloadInfo& info) {
    if (info.itemType == ITEM_UPDATE || info.status == DOWNLOADING || info.status == REMOVED) return;
    db::DownloadTask stored;
    if (!DbUtil::getById(int64_t(info.id), stored)) return;
    DbUtil::replace(mergeIntoStored(info, stored));
}

void DownloadHistory::forget(int64_t taskId) {
    DbUtil::remove<db::DownloadTask>(taskId);
}

void DownloadHistory::clear() {
    DbUtil::removeAll<db::DownloadTask>();
}

void DownloadHistory::markSourceRemoved(int32_t itemType, int32_t sourceId, int64_t runningTaskId) {
    std::vector<db::DownloadTask> rows;
    if (!DbUtil::getAll(rows)) return;
    DbUtil::Transaction batch;
    for (db::DownloadTask& row : rows) {
        if (row.item_type != itemType || row.tid != sourceId || row.status == REMOVED) continue;
        if (row.id == runningTaskId) continue;
        row.status = REMOVED;
        row.reason.clear();
        DbUtil::replace(row);
    }
    batch.commit();
}

int64_t DownloadHistory::bytesOnDisk(const tagDownloadTaskItem& item) {
    if (item.saveDir.isEmpty()) return 0;
    // Every partial file of the item carries its type and id (a split archive's volumes too).
    const QString suffix = QStringLiteral(".%1-%2.cache").arg(item.type).arg(item.id);
    int64_t bytes = 0;
    for (const QString& path : FileUtil::listPlainFiles(item.saveDir)) {
        if (!path.endsWith(suffix)) continue;
        const std::optional<PartialRecord> record = PartialRecord::read(path);
        if (!record || record->resumeValidator().empty()) continue;
        bytes += PartialRecord::fileSize(path);
    }
    return item.storedSize > 0 ? std::min(bytes, item.storedSize) : bytes;
}
