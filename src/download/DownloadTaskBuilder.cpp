#include "download/DownloadTaskBuilder.h"

#include <QStringList>
#include <algorithm>
#include <mutex>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/StringUtil.h"
#include "db/DbUtil.h"
#include "download/DownloadHistory.h"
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

    auto item = std::make_shared<tagDownloadTaskItem>();
    item->id = itemId;
    item->type = ITEM_MODULE;
    item->sourceId = int32_t(module.id);
    item->saveDir = TMP_DIR;
    fillModuleItem(*item, module);
    return item;
}

void fillModuleItem(tagDownloadTaskItem& item, const apifox::Module& module) {
    const QString url = StringUtil::fromUtf8(module.url);
    item.urls = {tagDownloadTaskItemUrl{url}};
    item.fileName = safeFileName(FileUtil::fileName(url), item.id);
    // Exact on purpose: an installer named ".ZIP" is run as it is.
    item.unzip = FileUtil::extension(url) == QLatin1String("zip");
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

namespace {

// A restored item of the task's own (not one another listed task holds) shows the part's stored
// size, and how much of it is on disk, until a run measures it.
void showStored(tagDownloadTaskItem& item, const DownloadPart& part) {
    item.storedSize = part.totalSize;
    item.storedDone = item.finished ? part.totalSize : DownloadHistory::bytesOnDisk(item);
}

// The item of one stored part; null when the library no longer has its game or emulator, or, for
// a row that keeps no parts, when the component list has not its component.
std::shared_ptr<tagDownloadTaskItem> restoredItem(const DownloadPart& part, bool keptParts) {
    switch (part.type) {
        case ITEM_GAME: {
            db::Game game;
            if (!DbUtil::getById(part.sourceId, game)) return nullptr;
            auto item = createGameItem(game);
            item->finished = game.installed;
            item->restored = true;
            showStored(*item, part);
            return item;
        }
        case ITEM_EMULATOR: {
            db::Emulator emulator;
            if (!DbUtil::getById(part.sourceId, emulator)) return nullptr;
            const bool listed =
                DownloadMgr::findTaskItem(int32_t(emulator.emu_type) + kEmulatorItemIdBase) != nullptr;
            auto item = createEmulatorItem(emulator);
            // The item may be a listed one that the worker reads.
            DownloadMgr::setItemFinished(item, emulator.installed);
            if (!listed) showStored(*item, part);
            return item;
        }
        case ITEM_MODULE: {
            const int32_t itemId = part.sourceId + kModuleItemIdBase;
            if (auto listed = DownloadMgr::findTaskItem(itemId)) return listed;
            std::shared_ptr<tagDownloadTaskItem> item;
            if (const std::optional<apifox::Module> module = ModuleUtil::findModule(part.sourceId)) {
                item = createModuleItem(*module);
            } else if (keptParts) {
                // The component list comes later in the start-up: the part keeps its place and gets
                // its address when the task is started (DownloadMgr::startTask).
                item = std::make_shared<tagDownloadTaskItem>();
                item->id = itemId;
                item->type = ITEM_MODULE;
                item->sourceId = part.sourceId;
                item->saveDir = TMP_DIR;
            } else {
                return nullptr;
            }
            item->finished = part.finished;
            showStored(*item, part);
            return item;
        }
        default:
            return nullptr;
    }
}

}  // namespace

std::shared_ptr<DownloadTask> toDownloadTask(const db::DownloadTask& row) {
    auto task = std::make_shared<DownloadTask>();
    task->id = row.id;
    task->name = row.name;
    task->status = row.status;
    task->icon = row.ico;
    task->reason = row.reason;

    const bool keptParts = !DownloadHistory::decodeParts(row.parts).empty();
    const std::vector<DownloadPart> parts = DownloadHistory::partsOf(row);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::shared_ptr<tagDownloadTaskItem> item = restoredItem(parts[i], keptParts);
        if (!item) {
            // Without its requested item the task has nothing left to fetch.
            if (i == 0) break;
            LOG_INFO("restored task {}: part {}:{} left out", row.id, parts[i].type, parts[i].sourceId);
            continue;
        }
        const bool held = std::any_of(task->items.begin(), task->items.end(), [&item](const auto& h) {
            return h == item || (h->type == item->type && h->id == item->id);
        });
        if (!held) task->items.push_back(item);
    }
    return task;
}
