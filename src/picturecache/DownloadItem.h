#pragma once
// One picture of the picture cache on its way to the widgets that asked for it: its address, the
// callbacks waiting for its local path and the one-thread pool its fetch runs on. Made, used and
// deleted on the GUI thread (through DownloadItemMgr::get); only the fetch runs on the item's pool
// thread and hands its result back through the queued showPixmap signal. The cache's error callback
// may read `url` on the fetch thread.

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QThreadPool;
class DownloadItem;

// The picture cache's settings. DownloadItemMgr::init fills cacheDir, start-up installs onError;
// read and written under DownloadItemMgr::lock().
struct DownloadItemConfig {
    QString cacheDir;
    QString placeholder;  // shown while a fetch runs, when it names an existing file
    QString errorImage;   // shown when a fetch fails, when it names an existing file
    // Called with the failed picture and the reason when a picture cannot be fetched.
    std::function<void(const DownloadItem& item, const QString& reason)> onError;
};

class DownloadItem : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QString& path)>;

    DownloadItem(const std::string& url, const DownloadItemConfig& config);
    ~DownloadItem() override;

    // Registers the callback and starts the fetch when none is under way (GUI thread). The callback
    // runs later on the GUI thread with the picture's local path, never inside this call; an empty
    // callable is ignored. Callers capture a guarded pointer to their widget: the callback may come
    // after the widget is gone.
    void into(Callback callback);
    // Whether the picture's file is in the cache folder.
    bool isCached() const;
    // Emits showPixmap(path, bFinished) when the path names an existing file; else does nothing.
    void showIfExists(const QString& path, bool bFinished);

    const std::string url;            // the address (UTF-8)
    const DownloadItemConfig config;  // the settings when the item was made
    QString fileName;                 // the picture's file name in the cache, set by the fetch
    QList<Callback> callbacks;        // in order of registration

signals:
    void showPixmap(QString filename, bool bFinished);
    void finished();

public slots:
    void onShowPixmap(QString filePath, bool bFinished);

private:
    friend class DownloadItemMgr;      // waits for the pool at shutdown
    void fetch();                      // the item's pool thread
    void fail(const QString& reason);  // the item's pool thread
    // Hands the path to the GUI thread as the fetch's result, or ends the fetch without one when
    // the path names no file (the item's pool thread).
    void deliver(const QString& path);
    // GUI thread, queued from the fetch when it ended without a picture: a request that came while
    // it ran has had no answer, so it starts the next fetch.
    void fetchEnded();
    void startFetch();  // GUI thread

    QThreadPool* pool;
    // Set on the GUI thread when a fetch starts and cleared there once its result was handled, so a
    // request that comes between the end of a fetch and its delivery joins that delivery instead of
    // starting a second fetch on an item about to be deleted.
    bool fetching = false;
    // A request came while a fetch was under way (GUI thread).
    bool askedDuringFetch = false;
    bool connected = false;
};
