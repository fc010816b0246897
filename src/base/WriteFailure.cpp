#include "base/WriteFailure.h"

#include <QDir>
#include <QLocale>

QString WriteFailure::text(Cause cause, const QString& folder, qint64 neededBytes, qint64 neededFiles) {
    const QString where = QDir::toNativeSeparators(folder);
    const QString bytes = QLocale().formattedDataSize(neededBytes);
    switch (cause) {
        case Cause::NoSpace:
            return neededBytes > 0
                       ? tr("写入文件失败：%1 所在的磁盘没有剩余空间，需要 %2 的可用空间").arg(where, bytes)
                       : tr("写入文件失败：%1 所在的磁盘没有剩余空间").arg(where);
        case Cause::NoMoreFiles:
            return neededFiles > 0
                       ? tr("写入文件失败：%1 所在的文件系统无法再创建文件，需要能再创建 %2 个文件")
                             .arg(where)
                             .arg(neededFiles)
                       : tr("写入文件失败：%1 所在的文件系统无法再创建文件").arg(where);
        case Cause::Quota:
            return neededBytes > 0
                       ? tr("写入文件失败：你在 %1 所在磁盘上的配额已用完，需要 %2 的配额").arg(where, bytes)
                       : tr("写入文件失败：你在 %1 所在磁盘上的配额已用完").arg(where);
        case Cause::None:
            break;
    }
    return tr("写入文件失败");
}
