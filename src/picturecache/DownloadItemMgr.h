#pragma once
// The picture cache: turns a picture's address into the path of a local file handed to callbacks on
// the GUI thread. A picture fetched before comes from the cache folder (a picture of the image host
// is known by its path there, whatever the host's address is now), any other is fetched with
// one GET; requests for one address while its fetch runs share that fetch. The folder is wiped at
// start-up when its last wipe lies more than 12 hours back.
//
// init runs once on the GUI thread at start-up; get, add and the items' into run on the GUI thread;
// the fetches run on each item's own pool thread and touch shared state only under lock(). Owns the
// cache folder below the user's own cache folder (user-only) and the index of fetched pictures.
// (Despite "Download" in its name this is the picture cache, not the download manager.)

#include <QHash>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "picturecache/DownloadItem.h"

extern DownloadItemConfig downloadItemConfig;

// What the cache knows of one fetched picture.
struct CacheInfo {
    std::string filename;          // the picture's file name (64 hexadecimal characters)
    std::string lastModifiedTime;  // the reply's Last-Modified, else the fetch time in Unix seconds
    int64_t size = 0;              // the reply's Content-Length
};

class DownloadItemMgr : public QObject {
public:
    // Pictures older than this are dropped with the whole cache at the next start.
    static constexpr qint64 kMaxAgeSecs = 43200;
    // A picture larger than this (by its Content-Length) is refused before its body is read; a
    // picture is written to its file as it arrives, never held whole.
    static constexpr uint64_t kMaxPictureBytes = uint64_t(20) << 20;

    // Points the cache at FileUtil::tempDir() + "/ZiRizudCaches" and refuses it (no picture is
    // stored or served then) when it, or one of the program's folders above it, is a link: that is
    // looked at before anything is created or changed. Otherwise creates it user-only and refuses it
    // when it belongs to someone else or is open to others; empties it when
    // the time stamp in its "ZiRizud.json" is more than kMaxAgeSecs old (or unreadable, or in the
    // future), writing the current time there; then loads "CacheInfo.json" as the index (an
    // unreadable one counts as absent).
    static void init();
    // False before init: get throws then.
    static bool initialized();
    // The live item of the address, or a new one the manager registers; the manager owns it.
    // Throws std::runtime_error("Please call init()") before init. The address is an http(s) address
    // or a resource of the program (":/..."); anything else fails its fetch.
    static DownloadItem* get(const std::string& url);
    // Registers a new item (used by get); an address already registered keeps its item.
    static void add(DownloadItem* item);

    // The index entry of a picture file name, when there is one.
    static std::optional<CacheInfo> cacheInfo(const QString& fileName);
    // Stores the index entry of a fetched picture.
    static void setCacheInfo(const QString& fileName, const CacheInfo& info);
    // Whether the cache folder passed init's checks; a refused folder stores nothing.
    static bool usable();

    // The cache's lock, which also guards downloadItemConfig and the index.
    static std::unique_lock<std::mutex> lock();

    // The number of registered items (GUI thread).
    static std::size_t itemCount();
    // Waits up to `timeoutMs` for the fetches under way (GUI thread, at shutdown): a fetch that
    // outlives the application would hand its picture to objects already gone. False when one still
    // runs at the end.
    static bool waitForFetches(int timeoutMs);

private:
    friend class DownloadItem;  // hands fetch results to the GUI thread through the manager
    static DownloadItemMgr& manager();

    std::map<std::string, DownloadItem*> items;
    std::mutex mutex;  // guards items on insertion and removal

    static std::mutex s_mutex;
    static bool s_initialized;
    static bool s_usable;
    static QHash<QString, CacheInfo> s_cacheInfos;
};
