// The start-up's word to the user about the library database and the settings file: what was found
// damaged, what was kept, and how the program goes on.

#include <QCoreApplication>
#include <QDir>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/Log.h"
#include "db/DbUtil.h"

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

void tellError(const QString& text) {
    if (const ZqUtil::ErrorBox box = ZqUtil::errorBoxSeam().get())
        box(QCoreApplication::translate("ZqUtil", "错误"), text);
}

// The start-up's user asked for the library scan; the window runs it once it is up.
bool& libraryScanAsked() {
    static bool asked = false;
    return asked;
}

bool failed(const DbUtil::StartReport& report) {
    tellError(QCoreApplication::translate("ZqUtil", "无法打开游戏库数据库 %1：\n%2")
                  .arg(native(report.file), report.cause));
    return false;
}

}  // namespace

bool ZqUtil::openDatabase(const Question& ask) {
    DbUtil::StartReport report = DbUtil::start();
    if (report.outcome == DbUtil::StartReport::Outcome::Failed) return failed(report);
    if (report.outcome == DbUtil::StartReport::Outcome::Damaged) {
        const QString text =
            QCoreApplication::translate("ZqUtil",
                                        "游戏库数据库 %1 已损坏（%2）。\n损坏的文件已原样保存为 %3。\n\n"
                                        "选择“是”继续使用其中仍能读取的内容，选择“否”新建一个空的游戏库。")
                .arg(native(report.file), report.cause, native(report.keptAs));
        // Without an answer (the box closed) the rows that can be read are the safer way on.
        const bool salvage = !ask || ask(QCoreApplication::translate("ZqUtil", "游戏库已损坏"), text);
        LOG_WARN("db damaged; the user chose {}",
                 salvage ? "to go on with what can be read" : "a new library");
        report = DbUtil::recover(report, salvage);
        if (report.outcome != DbUtil::StartReport::Outcome::Ready) return failed(report);
        if (salvage) {
            // What a damaged page held is gone from the library, not from the disk: the scan finds
            // the games whose folders are still there.
            const QString found =
                QCoreApplication::translate("ZqUtil",
                                            "从损坏的游戏库中找回了 %1 个游戏（共 %2 条记录）。\n\n"
                                            "游戏文件仍在下载文件夹中的游戏，可以通过扫描重新加入游戏库。"
                                            "现在扫描吗？")
                    .arg(report.gamesSalvaged)
                    .arg(report.rowsSalvaged);
            libraryScanAsked() = ask && ask(QCoreApplication::translate("ZqUtil", "游戏库已恢复"), found);
            LOG_WARN("db: {} games came back; the user {} the library scan", report.gamesSalvaged,
                     libraryScanAsked() ? "asked for" : "declined");
        }
    }
    return true;
}

bool ZqUtil::takeLibraryScanRequest() {
    const bool asked = libraryScanAsked();
    libraryScanAsked() = false;
    return asked;
}

QString ZqUtil::settingsNotice() {
    if (!AppConfig::instance || !AppConfig::instance->unreadable()) return QString();
    const QString file = native(AppConfig::instance->filePath());
    const QString kept = AppConfig::instance->unreadableKeptAs();
    if (kept.isEmpty())
        return QCoreApplication::translate(
                   "ZqUtil",
                   "设置文件 %1 无法读取，本次使用默认设置。该文件无法移开，将保持原样，设置的更改不会保存。")
            .arg(file);
    return QCoreApplication::translate("ZqUtil",
                                       "设置文件 %1 无法读取，已恢复全部默认设置。原文件已保存为 %2。")
        .arg(file, native(kept));
}
