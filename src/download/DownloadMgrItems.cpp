// The items of a task beyond what the builders make: a game item's addresses from the store's
// reply, and the emulator and component items a new task still needs.

#include <QStringList>
#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>

#include "base/Log.h"
#include "base/RandomUtil.h"
#include "base/StringUtil.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTaskBuilder.h"
#include "download/MirrorList.h"
#include "download/ModuleUtil.h"
#include "records/EmuType.h"
#include "webapi/ZQHttp.h"

namespace {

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

std::unique_lock<std::mutex> DownloadMgr::lockInstance() {
    DownloadMgr* mgr = DownloadMgr::instance;
    return mgr ? std::unique_lock<std::mutex>(mgr->mutex) : std::unique_lock<std::mutex>();
}

bool DownloadMgr::setItemUrls(const std::shared_ptr<tagDownloadTaskItem>& item,
                              const apifox::DownloadUrl& urls) {
    if (!item) return false;

    // The store sends a number; anything else is read as a single file.
    bool numeric = false;
    const qlonglong volumes = StringUtil::utf8ToWString(urls.volume).trimmed().toLongLong(&numeric);
    if (!numeric && !urls.volume.empty())
        LOG_WARN("download item {}: volume '{}' is no number", item->id, urls.volume);
    const bool multiVolume = numeric && volumes != 0;

    std::vector<tagDownloadTaskItemUrl> list;
    bool fallback = false;
    if (multiVolume) {
        // "address|size" per volume; the size is not needed, a piece of any other shape is ignored.
        const QStringList pieces =
            StringUtil::utf8ToWString(urls.volumeurl.value_or(std::string())).split(QLatin1Char(','));
        for (const QString& piece : pieces) {
            const QStringList parts = piece.split(QLatin1Char('|'));
            if (parts.size() == 2) list.push_back(tagDownloadTaskItemUrl{parts.front()});
        }
    } else {
        if (urls.filelist)
            for (const std::string& u : *urls.filelist)
                list.push_back(tagDownloadTaskItemUrl{StringUtil::utf8ToWString(u)});
        if (urls.fileurl) list.push_back(tagDownloadTaskItemUrl{StringUtil::utf8ToWString(*urls.fileurl)});
        // The store sends empty texts for mirrors it has not got: those don't stand in the way of the
        // second choice.
        const bool usable = std::any_of(list.begin(), list.end(),
                                        [](const tagDownloadTaskItemUrl& u) { return !u.url.isEmpty(); });
        if (!usable) {
            list.clear();
            fallback = true;
            for (const std::string& u : urls.filelist2)
                list.push_back(tagDownloadTaskItemUrl{StringUtil::utf8ToWString(u)});
            list.push_back(tagDownloadTaskItemUrl{StringUtil::utf8ToWString(urls.fileurl2)});
        }
    }

    removeDuplicateUrls(list);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const tagDownloadTaskItemUrl& u) { return u.url.isEmpty(); }),
               list.end());
    shuffle(list);

    // A restored task's item is already listed; the worker must not see it half filled.
    auto lock = lockInstance();
    item->multiVolume = multiVolume;
    item->md5 = urls.filemd5.value_or(std::string());
    item->urls = std::move(list);
    // The second-choice addresses serve the raw file.
    if (fallback) item->unzip = false;
    return !item->urls.empty();
}

bool DownloadMgr::fetchGameUrls(const std::shared_ptr<DownloadTask>& task,
                                const std::shared_ptr<tagDownloadTaskItem>& item) {
    int32_t gameId = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        gameId = item->sourceId;
    }
    LOG_INFO("task {}: asks for the addresses of game {}", task->id, gameId);
    apifox::DownloadUrl reply;
    auto errorText = std::make_shared<std::string>();
    const Status status =
        ZQHttp::statusOf(ZQHttp::getDownloadUrl(uint64_t(gameId), reply, errorText), errorText);
    if (!status) {
        // The service's or the transport's words when there are some.
        fail(task, status.reason().isEmpty() ? tr("获取下载地址失败") : status.text());
        return false;
    }
    if (!setItemUrls(item, reply)) {
        fail(task, tr("获取下载地址失败"));
        return false;
    }
    return true;
}

void DownloadMgr::expandDependencies(const std::shared_ptr<DownloadTask>& task) {
    if (!task) return;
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
            ModuleUtil::getMissingModules(item->id - kEmulatorItemIdBase, missing);
            for (const apifox::Module& module : missing) appendOnce(*task, createModuleItem(module));
        }
    }
}

void DownloadMgr::addressRestoredModules(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& task : tasks) {
        if (task->id != id) continue;
        for (const auto& item : task->items) {
            if (!item || item->finished || item->type != ITEM_MODULE || !item->urls.empty()) continue;
            // Restored before the component list came: the list has it now, or the run says the
            // address is missing.
            if (const std::optional<apifox::Module> module = ModuleUtil::findModule(item->sourceId))
                fillModuleItem(*item, *module);
        }
    }
}
