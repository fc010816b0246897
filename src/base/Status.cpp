#include "base/Status.h"

#include "base/WriteFailure.h"

QString Status::logText() const {
    static const char* const names[] = {"Ok",
                                        "Failed",
                                        "Cancelled",
                                        "TimedOut",
                                        "Offline",
                                        "NotFound",
                                        "Refused",
                                        "BadRecord",
                                        "BadDownloadFolder",
                                        "NoRoom",
                                        "NoMoreFiles",
                                        "NoWrite",
                                        "MissingVolume",
                                        "MissingLibrary",
                                        "NotStarted",
                                        "NoWine",
                                        "No32BitWine",
                                        "No32BitSystem",
                                        "NotRun"};
    static_assert(sizeof(names) / sizeof(names[0]) == size_t(Code::NotRun) + 1, "a name for each cause");
    QStringList parts{QString::fromLatin1(names[int(m_code)])};
    for (const QString& arg : m_args) parts << QLatin1Char('"') + arg + QLatin1Char('"');
    if (m_detail != 0) parts << QStringLiteral("detail %1").arg(m_detail);
    if (!m_reason.isEmpty()) parts << m_reason;
    if (!m_logWords.isEmpty()) parts << QStringLiteral("(%1)").arg(m_logWords);
    return parts.join(QLatin1Char(' '));
}

QString Status::text() const {
    if (!m_reason.isEmpty()) return m_reason;
    const auto arg = [this](int i) { return i < m_args.size() ? m_args.at(i) : QString(); };
    switch (m_code) {
        case Code::Ok:
        case Code::Cancelled:
            return QString();
        case Code::Failed:
            return tr("操作失败");
        case Code::TimedOut:
            return tr("操作超时，请稍后重试");
        case Code::Offline:
            return tr("网络连接失败，请检查网络后重试");
        case Code::NotFound:
            return tr("找不到 %1").arg(arg(0));
        case Code::Refused:
            return tr("操作被拒绝");
        case Code::BadRecord:
            return tr("服务器返回的资料有误，无法使用（%1）").arg(arg(0));
        case Code::BadDownloadFolder:
            return arg(0).isEmpty() ? tr("下载目录无效，请在设置中选择一个完整路径的文件夹")
                                    : tr("下载目录“%1”无效，请在设置中选择一个完整路径的文件夹").arg(arg(0));
        case Code::NoRoom:
            return tr("磁盘空间不足，无法解压到 %1：需要 %2，只剩 %3").arg(arg(0), arg(1), arg(2));
        case Code::NoMoreFiles:
            return tr("无法解压到 %1：该文件系统无法再创建这么多文件，需要 %2 个，只剩 %3 个")
                .arg(arg(0), arg(1), arg(2));
        case Code::NoWrite:
            return WriteFailure::text(WriteFailure::Cause(m_detail), arg(0), arg(1).toLongLong(),
                                      arg(2).toLongLong());
        case Code::MissingVolume:
            return tr("分卷不全：缺少分卷 %1，无法解压").arg(arg(0));
        case Code::MissingLibrary:
            return tr("系统缺少 %1 库。请安装 %2 软件包后重试。").arg(arg(0), arg(1));
        case Code::NotStarted:
            return tr("无法启动 %1").arg(arg(0));
        case Code::NoWine:
            return tr("没有安装 Wine，无法启动 Windows 程序");
        case Code::No32BitWine:
            return tr("这是 32 位 Windows 程序，需要安装 32 位 Wine（wine32:i386）");
        case Code::No32BitSystem:
            return tr("这是 32 位 Windows 程序，本系统不能运行 32 位程序");
        case Code::NotRun:
            return tr("程序没有运行起来");
    }
    return tr("操作失败");
}
