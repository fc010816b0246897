#include "utils/download/DownloadTaskBuilder.h"

#include <QStringList>
#include <algorithm>
#include <deque>
#include <mutex>

#include "db/DbUtil.h"
#include "emulator/EmulatorUtil.h"
#include "emulator/GameUtil.h"
#include "records/EmuType.h"
#include "utils/core/AppPaths.h"
#include "utils/core/FileUtil.h"
#include "utils/core/Log.h"
#include "utils/core/RandomUtil.h"
#include "utils/download/DownloadMgr.h"
#include "utils/download/MirrorList.h"
#include "utils/download/ModuleUtil.h"

namespace {

constexpr int32_t kEmulatorItemBase = 1000;
constexpr int32_t kModuleItemBase = 10000;

QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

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

// A listed item may be read by the worker at the same time; a manager that isn't there yet (early
// start-up, a test without one) leaves nothing to guard.
std::unique_lock<std::recursive_mutex> lockManager() {
    DownloadMgr* mgr = DownloadMgr::instance;
    return mgr ? std::unique_lock<std::recursive_mutex>(mgr->mutex)
               : std::unique_lock<std::recursive_mutex>();
}

int64_t takeTaskId() {
    DownloadMgr* mgr = DownloadMgr::instance;
    if (!mgr) {
        LOG_WARN("no download manager: task id 1 given out");
        return 1;
    }
    return ++mgr->nextTaskId;
}

// A name from the service that becomes a file in the item's folder must be one path component;
// otherwise the item gets no file name and the download run refuses it.
QString safeFileName(const QString& name, int32_t itemId) {
    if (FileUtil::isSafeName(name)) return name;
    LOG_WARN("download item {}: unusable file name '{}'", itemId, name);
    return QString();
}

tagDownloadTaskItemUrl address(const QString& url) {
    tagDownloadTaskItemUrl u;
    u.url = url;
    return u;
}

// Every order equally likely (Fisher-Yates), so each mirror is tried first as often as any other.
void shuffle(std::vector<tagDownloadTaskItemUrl>& urls) {
    for (int i = int(urls.size()) - 1; i > 0; --i) {
        const int j = RandomUtil::randomInt(0, i);
        if (j != i) std::swap(urls[size_t(i)], urls[size_t(j)]);
    }
}

// A prerequisite the task already holds is not added twice (two dependency groups may name the same
// component).
void appendOnce(DownloadTask& task, const std::shared_ptr<tagDownloadTaskItem>& item) {
    for (const auto& held : task.items)
        if (held == item || (held->type == item->type && held->id == item->id)) return;
    task.items.push_back(item);
}

}  // namespace

std::shared_ptr<tagDownloadTaskItem> createGameItem(const db::Game& game) {
    auto item = std::make_shared<tagDownloadTaskItem>();
    item->id = int32_t(game.id);
    item->sourceId = item->id;
    item->type = ITEM_GAME;
    item->saveDir = fromUtf8(game.save_menu);
    // Empty when the catalogue's package name is no single safe name.
    item->fileName = GameUtil::getDownloadFileName(game);
    item->unzip = unpacksGame(game.emu_type);
    return item;
}

std::shared_ptr<tagDownloadTaskItem> createEmulatorItem(const db::Emulator& emulator) {
    const int32_t itemId = int32_t(emulator.emu_type) + kEmulatorItemBase;
    if (auto listed = DownloadMgr::findTaskItem(itemId)) return listed;

    auto item = std::make_shared<tagDownloadTaskItem>();
    item->id = itemId;
    item->urls.push_back(address(fromUtf8(emulator.download_url)));
    // Empty for an unsafe name or an unknown platform (logged there).
    item->saveDir = EmulatorUtil::getEmulatorDir(int(emulator.emu_type), emulator.name);
    // The name is the folder too: ".." would make a harmless "...zip" but no folder.
    const QString name = safeFileName(fromUtf8(emulator.name), itemId);
    if (!name.isEmpty()) item->fileName = QStringLiteral("%1.zip").arg(name);
    item->unzip = true;
    item->type = ITEM_EMULATOR;
    item->sourceId = int32_t(emulator.id);
    return item;
}

std::shared_ptr<tagDownloadTaskItem> createModuleItem(const apifox::Module& module) {
    const int32_t itemId = int32_t(module.id) + kModuleItemBase;
    if (auto listed = DownloadMgr::findTaskItem(itemId)) return listed;

    const QString url = fromUtf8(module.url);
    auto item = std::make_shared<tagDownloadTaskItem>();
    item->id = itemId;
    item->type = ITEM_MODULE;
    item->sourceId = int32_t(module.id);
    item->urls.push_back(address(url));
    item->fileName = safeFileName(FileUtil::fileName(url), itemId);
    // Exact on purpose: an installer named ".ZIP" is run as it is.
    item->unzip = FileUtil::extension(url) == QLatin1String("zip");
    item->saveDir = TMP_DIR;
    return item;
}

std::shared_ptr<DownloadTask> createEmulatorTask(const db::Emulator& emulator) {
    auto task = std::make_shared<DownloadTask>();
    task->id = takeTaskId();
    task->name = fromUtf8(emulator.name);
    task->items.push_back(createEmulatorItem(emulator));
    return task;
}

std::shared_ptr<DownloadTask> toDownloadTask(const db::DownloadTask& row) {
    auto task = std::make_shared<DownloadTask>();
    task->id = row.id;
    task->name = row.name;
    task->status = row.status;
    task->icon = row.ico;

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
            {
                // The item may be a listed one that the worker reads.
                auto lock = lockManager();
                item->finished = emulator.installed;
            }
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

bool DownloadMgr::setItemUrls(const std::shared_ptr<tagDownloadTaskItem>& item,
                              const apifox::DownloadUrl& urls) {
    if (!item) return false;

    // The store sends a number; anything else is read as a single file.
    bool numeric = false;
    const qlonglong volumes = fromUtf8(urls.volume).trimmed().toLongLong(&numeric);
    if (!numeric && !urls.volume.empty())
        LOG_WARN("download item {}: volume '{}' is no number", item->id, urls.volume);
    const bool multiVolume = numeric && volumes != 0;

    std::vector<tagDownloadTaskItemUrl> list;
    bool fallback = false;
    if (multiVolume) {
        // "address|size" per volume; the size is not needed, a piece of any other shape is ignored.
        const QStringList pieces = fromUtf8(urls.volumeurl.value_or(std::string())).split(QLatin1Char(','));
        for (const QString& piece : pieces) {
            const QStringList parts = piece.split(QLatin1Char('|'));
            if (parts.size() == 2) list.push_back(address(parts.front()));
        }
    } else {
        if (urls.filelist)
            for (const std::string& u : *urls.filelist) list.push_back(address(fromUtf8(u)));
        if (urls.fileurl) list.push_back(address(fromUtf8(*urls.fileurl)));
        // The store sends empty texts for mirrors it has not got: those don't stand in the way of the
        // second choice.
        const bool usable = std::any_of(list.begin(), list.end(),
                                        [](const tagDownloadTaskItemUrl& u) { return !u.url.isEmpty(); });
        if (!usable) {
            list.clear();
            fallback = true;
            for (const std::string& u : urls.filelist2) list.push_back(address(fromUtf8(u)));
            list.push_back(address(fromUtf8(urls.fileurl2)));
        }
    }

    removeDuplicateUrls(list);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const tagDownloadTaskItemUrl& u) { return u.url.isEmpty(); }),
               list.end());
    shuffle(list);

    // A restored task's item is already listed; the worker must not see it half filled.
    auto lock = lockManager();
    item->multiVolume = multiVolume;
    item->md5 = urls.filemd5.value_or(std::string());
    item->urls = std::move(list);
    // The second-choice addresses serve the raw file.
    if (fallback) item->unzip = false;
    return !item->urls.empty();
}

void DownloadMgr::expandDependencies(const std::shared_ptr<DownloadTask>& task) {
    if (!task) return;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::deque<std::shared_ptr<tagDownloadTaskItem>> work(task->items.begin(), task->items.end());
    while (!work.empty()) {
        const std::shared_ptr<tagDownloadTaskItem> item = work.front();
        work.pop_front();
        if (!item) continue;
        if (item->type == ITEM_GAME) {
            db::Game game;
            if (!DbUtil::getById(item->sourceId, game) || game.emu_type == EmuType::PC) continue;
            db::Emulator emulator;
            if (!DbUtil::getEmulatorByType(game.emu_type, emulator)) continue;
            auto emulatorItem = createEmulatorItem(emulator);
            // An installed emulator is not fetched again, but its missing components still are.
            work.push_back(emulatorItem);
            if (!emulator.installed) appendOnce(*task, emulatorItem);
        } else if (item->type == ITEM_EMULATOR) {
            std::vector<apifox::Module> missing;
            ModuleUtil::getMissingModules(item->id - kEmulatorItemBase, missing);
            for (const apifox::Module& module : missing) appendOnce(*task, createModuleItem(module));
        }
    }
}
