#pragma once
// The picture cache's folder and index. init runs once on the GUI thread at start-up; every other
// call may come from any thread and goes through the cache's lock. Owns the cache folder below the
// user's own temporary folder and the index of cached pictures.

#include <QString>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "utils/download/DownloadItem.h"

// The picture cache's settings. Read and written under DownloadItemMgr::lock().
struct DownloadItemConfig {
    QString cacheDir;
    QString placeholder;
    QString errorImage;
    // Called with the failed picture and the reason when a picture cannot be fetched.
    std::function<void(const DownloadItem& item, const QString& reason)> onError;
};

extern DownloadItemConfig downloadItemConfig;

// Despite its name not the download manager's: the picture cache (tiles, covers, screenshots).
class DownloadItemMgr {
public:
    // Pictures older than this are dropped with the whole cache at the next start.
    static constexpr qint64 kMaxAgeSecs = 43200;

    // Points the cache at FileUtil::tempDir() + "/ZiRizudCaches" and creates it; empties it when the
    // time stamp in its "ZiRizud.json" is more than kMaxAgeSecs old (or unreadable, or in the
    // future), writing the current time there; then loads "CacheInfo.json" as the index.
    static void init();
    // False before init: a picture requested then fails with "Please call init()".
    static bool initialized();
    // The index of cached pictures as init loaded it (an empty object when there is none).
    static nlohmann::json index();

    // The cache's lock, which also guards downloadItemConfig.
    static std::unique_lock<std::mutex> lock();

private:
    static std::mutex s_mutex;
    static bool s_initialized;
    static nlohmann::json s_index;
};
