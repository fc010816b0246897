#include "download/DownloadTaskBuilder.h"

#include <QStringList>
#include <algorithm>
#include <mutex>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/StringUtil.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/MirrorList.h"
#include "download/ModuleUtil.h"
#include "emulator/EmulatorUtil.h"
#include "emulator/GameUtil.h"
#include "records/EmuType.h"

namespace {

// These platforms ship their games packed; the others are stored as the files the emulator opens.
bool unpacksGame(int32_t emuType) {
    switch (emuType) {
        case EmuType::PS:
        case EmuType::PSP:
        case EmuType::DC:
        case EmuType::PC:
        case EmuType::WII:
        case EmuType::PS2:
            return true;
        default:
            return false;
    }
}

// A name from the service that becomes a file in the item's folder must be one path component;
// otherwise the item gets no file name and the download run refuses it.
QString safeFileName(const QString& name, int32_t itemId) {
    if (FileUtil::isSafeName(name)) return name;
    LOG_WARN("download item {}: unusable file name '{}'", itemId, name);
    return QString();
}

}  // namespace

std::shared_ptr<tagDownloadTaskItem> createGameItem(const db::Game& game) {
    auto item = std::make_shared<tagDownloadTaskItem>();
    item->id = int32_t(game.id);
    item->sourceId = item->id;
    item->type = ITEM_GAME;
    item->saveDir = StringUtil::fromUtf8(game.save_menu);
    // Empty when the catalogue's package name is no single safe name.
    item->fileName = GameUtil::getDownloadFileName(game);
    item->unzip = unpacksGame(game.emu_type);
    return item;
}

std::shared_ptr<tagDownloadTaskItem> createEmulatorItem(const db::Emulator& emulator) {
    const int32_t itemId = int32_t(emulator.emu_type) + kEmulatorItemIdBase;
    if (auto listed = DownloadMgr::findTaskItem(itemId)) return listed;

    auto item = std::make_shared<tagDownloadTaskItem>();
    item->id = itemId;
    item->urls.push_back(tagDownloadTaskItemUrl{StringUtil::fromUtf8(emulator.download_url)});
    // Empty for an unsafe name or an unknown platform (logged there).
    item->saveDir = EmulatorUtil::getEmulatorDir(int(emulator.emu_type), emulator.name);
    // The name is the folder too: ".." would make a harmless "...zip" but no folder.
    const QString name = safeFileName(StringUtil::fromUtf8(emulator.name), itemId);
    if (!name.isEmpty()) item->fileName = QStringLiteral("%1.zip").arg(name);
    item->unzip = true;
    item->type = ITEM_EMULATOR;
    item->sourceId = int32_t(emulator.id);
    return item;
}

std::shared_ptr<tagDownloadTaskItem> createModuleItem(const apifox::Module& module) {
    const int32_t itemId = int32_t(module.id) + kModuleItemIdBase;
    if (auto listed = DownloadMgr::findTaskItem(itemId)) return listed;

    const QString url = StringUtil::fromUtf8(module.url);
    auto item = std::make_shared<tagDownloadTaskItem>();
    item->id = itemId;
    item->type = ITEM_MODULE;
    item->sourceId = int32_t(module.id);
    item->urls.push_back(tagDownloadTaskItemUrl{url});
    item->fileName = safeFileName(FileUtil::fileName(url), itemId);
    // Exact on purpose: an installer named ".ZIP" is run as it is.
    item->unzip = FileUtil::extension(url) == QLatin1String("zip");
    item->saveDir = TMP_DIR;
    return item;
}

std::shared_ptr<DownloadTask> createEmulatorTask(const db::Emulator& emulator) {
    auto task = std::make_shared<DownloadTask>();
    task->id = DownloadMgr::newTaskId();
    task->name = StringUtil::fromUtf8(emulator.name);
    task->items.push_back(createEmulatorItem(emulator));
    return task;
}

std::shared_ptr<DownloadTask> createModuleTask(const apifox::Module& module) {
    auto task = std::make_shared<DownloadTask>();
    task->id = DownloadMgr::newTaskId();
    task->name = QString::fromStdString(module.name);
    task->items.push_back(createModuleItem(module));
    return task;
}

QString updatePackageDir(int64_t taskId) {
    if (TMP_DIR.isEmpty() || taskId <= 0) return QString();
    return TMP_DIR + QStringLiteral("/update-%1").arg(taskId);
}

std::shared_ptr<DownloadTask> createUpdateTask(const QString& name, const QString& url,
                                               const QString& fileName) {
    auto task = std::make_shared<DownloadTask>();
    task->id = DownloadMgr::newTaskId();
    task->name = name;
    auto item = std::make_shared<tagDownloadTaskItem>();
    item->id = kUpdateItemId;
    item->type = ITEM_UPDATE;
    item->urls.push_back(tagDownloadTaskItemUrl{url});
    item->saveDir = updatePackageDir(task->id);
    item->fileName = safeFileName(fileName, item->id);
    item->unzip = FileUtil::extension(fileName).toLower() == QLatin1String("zip");
    task->items.push_back(item);
    return task;
}

std::shared_ptr<DownloadTask> toDownloadTask(const db::DownloadTask& row) {
    auto task = std::make_shared<DownloadTask>();
    task->id = row.id;
    task->name = row.name;
    task->status = row.status;
    task->icon = row.ico;
    task->reason = row.reason;

    switch (row.item_type) {
        case ITEM_GAME: {
            db::Game game;
            if (!DbUtil::getById(row.tid, game)) break;
            auto item = createGameItem(game);
            item->finished = game.installed;
            task->items.push_back(item);
            break;
        }
        case ITEM_EMULATOR: {
            db::Emulator emulator;
            if (!DbUtil::getById(row.tid, emulator)) break;
            auto item = createEmulatorItem(emulator);
            // The item may be a listed one that the worker reads.
            DownloadMgr::setItemFinished(item, emulator.installed);
            task->items.push_back(item);
            break;
        }
        case ITEM_MODULE:
            if (const std::optional<apifox::Module> module = ModuleUtil::findModule(row.tid))
                task->items.push_back(createModuleItem(*module));
            break;
        default:
            break;
    }
    return task;
}
