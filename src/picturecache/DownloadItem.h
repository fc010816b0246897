#pragma once
// One picture of the picture cache on its way to the widgets that asked for it: its address, the
// callbacks waiting for its local path and the one-thread pool its fetch runs on. Made, used and
// deleted on the GUI thread (through DownloadItemMgr::get); only the fetch runs on the item's pool
// thread, on copies of what it needs: it never touches the item, and hands its result to the GUI
// thread, where it reaches the item only while the item lives. The cache's error callback runs on
// the GUI thread.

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
    QString fileName;                 // the picture's file name in the cache (of its address; of its
                                      // path for the image host's pictures)
    QList<Callback> callbacks;        // in order of registration

signals:
    void showPixmap(QString filename, bool bFinished);
    void finished();

public slots:
    void onShowPixmap(QString filePath, bool bFinished);

private:
    friend class DownloadItemMgr;  // waits for the pool at shutdown
    void startFetch();             // GUI thread
    // GUI thread, queued from the fetch: tells the error callback of a failure, hands the picture
    // (when the path names a file) to the callbacks and ends the item; without a picture the item
    // stays, and a request that came while the fetch ran starts the next one.
    void fetchDone(const QString& path, const QString& reason);

    QThreadPool* pool;
    // Set on the GUI thread when a fetch starts and cleared there once its result was handled, so a
    // request that comes between the end of a fetch and its delivery joins that delivery instead of
    // starting a second fetch on an item about to be deleted.
    bool fetching = false;
    // A request came while a fetch was under way (GUI thread).
    bool askedDuringFetch = false;
    bool connected = false;
};
