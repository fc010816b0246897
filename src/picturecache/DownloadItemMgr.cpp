#include "picturecache/DownloadItemMgr.h"

#include <httplib.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>
#include <QThreadPool>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "base/CryptoUtil.h"
#include "base/FileUtil.h"
#include "base/HandOff.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "base/Uri.h"
#include "platform/ProcessTable.h"
#include "webapi/ZQHttp.h"

DownloadItemConfig downloadItemConfig;

std::mutex DownloadItemMgr::s_mutex;
bool DownloadItemMgr::s_initialized = false;
bool DownloadItemMgr::s_usable = false;
QHash<QString, CacheInfo> DownloadItemMgr::s_cacheInfos;

namespace {

constexpr int kConnectTimeoutSecs = 10;
constexpr int kReadTimeoutSecs = 30;

// Seconds since 1970 at the start of the text; 0 when the text begins with no number (an empty or
// damaged stamp then simply counts as very old).
qint64 readStamp(const QString& path) {
    if (QFileInfo(path).isSymLink()) return 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = f.read(64).trimmed();
    qsizetype end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    bool ok = false;
    const qint64 value = text.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

// A file of the cache as it is itself: a link there, whatever it points at, is no cached file.
bool isPlainFile(const QString& path) {
    const QFileInfo info(path);
    return !info.isSymLink() && info.isFile();
}

// A new file of the cache folder, written under a fresh name (created exclusively, so no link is
// ever opened) and then put in place of whatever entry has the final name: a link planted there is
// replaced, never written through. Removed again when it never gets into place.
class CacheFile {
public:
    explicit CacheFile(const QString& path) : m_path(path), m_file(path + QStringLiteral(".XXXXXX.part")) {}
    bool open() { return m_file.open(); }
    bool write(const char* data, qint64 n) { return m_file.write(data, n) == n; }
    bool commit() {
        if (!m_file.flush()) return false;
        const QString written = m_file.fileName();
        m_file.close();
        if (m_file.error() != QFileDevice::NoError || !FileUtil::rename(written, m_path)) return false;
        m_file.setAutoRemove(false);
        return true;
    }

private:
    QString m_path;
    QTemporaryFile m_file;
};

bool writeStamp(const QString& path, qint64 secs) {
    CacheFile file(path);
    const QByteArray text = QByteArray::number(secs);
    return file.open() && file.write(text.constData(), text.size()) && file.commit();
}

// The folder is ours to write pictures into: a real folder (no link), owned by this user, and
// closed to everybody else.
bool isPrivateFolder(const QString& dir) {
    const QFileInfo info(dir);
    if (info.isSymLink() || !info.isDir()) return false;
    if (info.ownerId() != platform::ProcessTable::currentUid()) return false;
    return (info.permissions() &
            (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther)) == 0;
}

// The key of an index entry: the file name as an array of UTF-16 code units.
bool keyFromJson(const nlohmann::json& key, QString* out) {
    if (!key.is_array()) return false;
    QString text;
    for (const nlohmann::json& unit : key) {
        if (!unit.is_number_unsigned() || unit.get<uint64_t>() > 0xFFFF) return false;
        text.append(QChar(char16_t(unit.get<uint64_t>())));
    }
    *out = text;
    return true;
}

// "CacheInfo.json": an array of [key, {"filename", "lastModifiedTime", "size"}]; on a repeated key
// the first entry wins. Nothing when the file is missing or not of that form.
std::optional<QHash<QString, CacheInfo>> readIndex(const QString& path) {
    QFile file(path);
    if (!file.exists() && !QFileInfo(path).isSymLink()) return std::nullopt;
    if (QFileInfo(path).isSymLink()) {
        LOG_WARN("picture cache index is a link, not read; starting empty. {}", path);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_WARN("picture cache index unreadable, starting empty. {}", path);
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    const nlohmann::json parsed = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    QHash<QString, CacheInfo> index;
    bool wellFormed = parsed.is_array();
    for (std::size_t i = 0; wellFormed && i < parsed.size(); ++i) {
        const nlohmann::json& entry = parsed[i];
        QString key;
        wellFormed =
            entry.is_array() && entry.size() == 2 && keyFromJson(entry[0], &key) && entry[1].is_object();
        if (!wellFormed) break;
        const nlohmann::json& record = entry[1];
        const auto name = record.find("filename");
        const auto modified = record.find("lastModifiedTime");
        const auto size = record.find("size");
        wellFormed = name != record.end() && name->is_string() && modified != record.end() &&
                     modified->is_string() && size != record.end() && size->is_number_integer();
        if (wellFormed && !index.contains(key))
            index.insert(
                key, CacheInfo{name->get<std::string>(), modified->get<std::string>(), size->get<int64_t>()});
    }
    if (!wellFormed) {
        LOG_WARN("picture cache index unreadable, starting empty. {}", path);
        return std::nullopt;
    }
    return index;
}

// Whether the cache folder or one of the program's own folders above it (below the user's cache
// folder) is a link. Looks, creates nothing.
bool linkOnTheWay(const QString& dir) {
    const QString top = QFileInfo(FileUtil::tempDirPath()).path();  // the program's folder in the cache
    for (QString at = dir; at.size() >= top.size(); at = QFileInfo(at).path()) {
        if (QFileInfo(at).isSymLink()) return true;
        if (at == top) break;
    }
    return false;
}

// What names a picture in the cache. A picture of the image host is its path there: the host's
// address may change between runs (another mirror of the service, the local stand-in on another
// port, a host set to an address that cannot be reached while offline), and the pictures fetched
// from it before must still be found. Any other address is named whole.
std::string cacheKey(const std::string& url) {
    std::string host = IMAGE_HOST;
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (!host.empty() && url.size() > host.size() + 1 && url.compare(0, host.size(), host) == 0 &&
        url[host.size()] == '/')
        return "image-host:" + url.substr(host.size());
    return url;
}

bool isHttpAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

bool isOwnResource(const std::string& url) {
    return url.rfind(":/", 0) == 0;
}

}  // namespace

// ---- DownloadItemMgr ----

void DownloadItemMgr::init() {
    std::lock_guard<std::mutex> guard(s_mutex);
    const QString dir = FileUtil::tempDirPath() + QStringLiteral("/ZiRizudCaches");
    downloadItemConfig.cacheDir = dir;
    s_initialized = true;
    s_cacheInfos.clear();
    s_usable = false;
    // Checked before anything is created or changed: a link (the folder, or one of the program's
    // folders above it) could send the pictures, and the mode change, anywhere.
    if (linkOnTheWay(dir) || !FileUtil::createPrivateDirs(dir) || !isPrivateFolder(dir)) {
        LOG_ERROR("picture cache folder refused (a link, not ours or not private). {}", dir);
        return;
    }
    s_usable = true;

    const QString stampPath = dir + QStringLiteral("/ZiRizud.json");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 age = now - readStamp(stampPath);
    // A stamp in the future (the clock was set back) would otherwise keep the cache forever.
    if (age > kMaxAgeSecs || age < 0) {
        LOG_INFO("clearCaches");
        FileUtil::clearDir(dir);
        if (!writeStamp(stampPath, now)) LOG_WARN("write picture cache stamp fail. {}", stampPath);
    }

    if (std::optional<QHash<QString, CacheInfo>> index = readIndex(dir + QStringLiteral("/CacheInfo.json")))
        s_cacheInfos.swap(*index);
}

bool DownloadItemMgr::initialized() {
    std::lock_guard<std::mutex> guard(s_mutex);
    return s_initialized;
}

bool DownloadItemMgr::usable() {
    std::lock_guard<std::mutex> guard(s_mutex);
    return s_usable;
}

DownloadItemMgr& DownloadItemMgr::manager() {
    // Lives until the process ends; items still registered then are left to the end of the process.
    static DownloadItemMgr* instance = new DownloadItemMgr();
    return *instance;
}

DownloadItem* DownloadItemMgr::get(const std::string& url) {
    DownloadItemConfig config;
    {
        std::lock_guard<std::mutex> guard(s_mutex);
        if (downloadItemConfig.cacheDir.isEmpty()) throw std::runtime_error("Please call init()");
        config = downloadItemConfig;
    }
    DownloadItemMgr& mgr = manager();
    // Insertions and removals happen on the GUI thread only, so this lookup needs no lock.
    const auto found = mgr.items.find(url);
    if (found != mgr.items.end()) return found->second;
    auto* item = new DownloadItem(url, config);
    add(item);
    return item;
}

void DownloadItemMgr::add(DownloadItem* item) {
    DownloadItemMgr& mgr = manager();
    {
        std::lock_guard<std::mutex> guard(mgr.mutex);
        if (mgr.items.count(item->url)) return;
        mgr.items.emplace(item->url, item);
    }
    QObject::connect(item, &DownloadItem::finished, &mgr, [&mgr, item] {
        {
            std::lock_guard<std::mutex> guard(mgr.mutex);
            const auto found = mgr.items.find(item->url);
            if (found != mgr.items.end() && found->second == item) mgr.items.erase(found);
        }
        item->deleteLater();
    });
}

std::size_t DownloadItemMgr::itemCount() {
    DownloadItemMgr& mgr = manager();
    std::lock_guard<std::mutex> guard(mgr.mutex);
    return mgr.items.size();
}

bool DownloadItemMgr::waitForFetches(int timeoutMs) {
    DownloadItemMgr& mgr = manager();
    std::vector<DownloadItem*> pending;
    {
        std::lock_guard<std::mutex> guard(mgr.mutex);
        for (const auto& entry : mgr.items) pending.push_back(entry.second);
    }
    QElapsedTimer clock;
    clock.start();
    bool done = true;
    // Items are removed on the GUI thread only, which is waiting here, so each stays alive.
    for (DownloadItem* item : pending)
        done = item->pool->waitForDone(int(std::max<qint64>(0, timeoutMs - clock.elapsed()))) && done;
    return done;
}

std::optional<CacheInfo> DownloadItemMgr::cacheInfo(const QString& fileName) {
    std::lock_guard<std::mutex> guard(s_mutex);
    const auto found = s_cacheInfos.constFind(fileName);
    if (found == s_cacheInfos.constEnd()) return std::nullopt;
    return *found;
}

void DownloadItemMgr::setCacheInfo(const QString& fileName, const CacheInfo& info) {
    std::lock_guard<std::mutex> guard(s_mutex);
    s_cacheInfos.insert(fileName, info);
}

std::unique_lock<std::mutex> DownloadItemMgr::lock() {
    return std::unique_lock<std::mutex>(s_mutex);
}

// ---- the fetch ----

namespace {

// What a fetch hands to the GUI thread: the picture to show (empty: none) and, for a failed fetch,
// why (the error callback gets it there).
struct FetchResult {
    QString path;
    QString reason;
};

FetchResult failure(const DownloadItemConfig& config, const QString& reason) {
    return {config.errorImage, reason};
}

uint64_t contentLength(const httplib::Response& response) {
    if (!response.has_header("Content-Length")) return 0;
    try {
        return std::stoull(response.get_header_value("Content-Length"));
    } catch (const std::exception&) {
        return 0;
    }
}

// One GET of the picture, streamed into its file in the cache folder (under a temporary name,
// renamed when complete); refused at its headers when it is no 200, has no length or is larger
// than the cache takes.
FetchResult download(const std::string& url, const DownloadItemConfig& config, const QString& fileName) {
    const QString localPath = config.cacheDir + QLatin1Char('/') + fileName;
    std::string origin;
    std::string path;
    if (!Uri::splitUrl(url, origin, path))
        return failure(config, QStringLiteral("not a well-formed address"));
    httplib::Client client(origin);
    if (!client.is_valid()) return failure(config, QStringLiteral("the address is refused by the client"));
    client.set_follow_location(true);
    client.set_connection_timeout(kConnectTimeoutSecs, 0);
    client.set_read_timeout(kReadTimeoutSecs, 0);
    client.enable_server_certificate_verification(true);
    // The bytes as they come: no compressed body whose unpacked size nobody announced.
    client.set_decompress(false);

    CacheFile file(localPath);
    uint64_t length = 0;
    uint64_t written = 0;
    std::string lastModified;
    QString refusal;
    bool writeFailed = false;
    const httplib::Result result = client.Get(
        path,
        [&](const httplib::Response& response) {
            length = contentLength(response);
            if (response.status != 200 || length == 0) {
                refusal = QStringLiteral("status: %1, contentLength: %2").arg(response.status).arg(length);
                return false;
            }
            if (length > DownloadItemMgr::kMaxPictureBytes) {
                refusal = QStringLiteral("status: 200, contentLength: %1, more than %2 bytes")
                              .arg(length)
                              .arg(DownloadItemMgr::kMaxPictureBytes);
                return false;
            }
            lastModified = response.get_header_value("Last-Modified");
            writeFailed = !file.open();
            return !writeFailed;
        },
        [&](const char* data, size_t n) {
            if (written + n > length) {
                refusal = QStringLiteral("status: 200, contentLength: %1, received more").arg(length);
                return false;
            }
            if (!file.write(data, qint64(n))) {
                writeFailed = true;
                return false;
            }
            written += n;
            return true;
        });
    if (writeFailed) {
        LOG_WARN("write picture fail. {}", localPath);
        return {config.errorImage, QString()};
    }
    if (!refusal.isEmpty()) return failure(config, refusal);
    if (!result) return failure(config, QString::fromStdString(httplib::to_string(result.error())));
    if (written != length)
        return failure(
            config, QStringLiteral("status: 200, contentLength: %1, received: %2").arg(length).arg(written));

    CacheInfo info;
    info.filename = fileName.toStdString();
    info.lastModifiedTime =
        !lastModified.empty() ? lastModified : std::to_string(QDateTime::currentSecsSinceEpoch());
    info.size = int64_t(length);
    DownloadItemMgr::setCacheInfo(fileName, info);
    if (!file.commit()) {
        LOG_WARN("write picture fail. {}", localPath);
        return {config.errorImage, QString()};
    }
    return {localPath, QString()};
}

FetchResult fetchOrThrow(const std::string& url, const DownloadItemConfig& config, const QString& fileName) {
    if (isOwnResource(url)) {
        const QString path = QString::fromStdString(url);
        if (QFile::exists(path)) return {path, QString()};
        return failure(config, QStringLiteral("no such resource"));
    }
    // Only the service's web addresses are fetched; a local file named by the service is not read.
    if (!isHttpAddress(url)) return failure(config, QStringLiteral("not an http or https address"));
    // Nothing is taken from, or put into, a refused folder: checked at every fetch, before the
    // cache is looked at, since the folder may have been replaced after the start.
    if (!DownloadItemMgr::usable() || !isPrivateFolder(config.cacheDir))
        return failure(config, QStringLiteral("the picture cache folder is refused"));
    const QString localPath = config.cacheDir + QLatin1Char('/') + fileName;
    {
        auto guard = DownloadItemMgr::lock();
        if (isPlainFile(localPath)) return {localPath, QString()};
    }
    return download(url, config, fileName);
}

// The whole fetch, on the item's pool thread. It touches nothing of the item, and nothing leaves it
// as an exception (which would end the program on a pool thread).
FetchResult fetchPicture(const std::string& url, const DownloadItemConfig& config,
                         const QString& fileName) noexcept {
    try {
        return fetchOrThrow(url, config, fileName);
    } catch (const std::exception& e) {
        try {
            return failure(config, QStringLiteral("fetch failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
        }
    } catch (...) {
    }
    return FetchResult();
}

}  // namespace

// ---- DownloadItem ----

DownloadItem::DownloadItem(const std::string& url, const DownloadItemConfig& config)
    : url(url), config(config), pool(new QThreadPool()) {
    pool->setMaxThreadCount(1);
    std::string hex;
    const std::string key = cacheKey(url);
    CryptoUtil::sha256Hex(key.begin(), key.end(), hex);
    fileName = QString::fromStdString(hex);
}

DownloadItem::~DownloadItem() {
    // A fetch still returning on the pool thread holds nothing of this item (see startFetch); the
    // pool waits for it when it is deleted.
    pool->deleteLater();
    callbacks.clear();
}

void DownloadItem::into(Callback callback) {
    if (!callback) return;
    callbacks.append(std::move(callback));
    if (fetching) {
        askedDuringFetch = true;
        return;
    }
    startFetch();
}

void DownloadItem::startFetch() {
    fetching = true;
    askedDuringFetch = false;
    if (!connected) {
        connect(this, &DownloadItem::showPixmap, this, &DownloadItem::onShowPixmap, Qt::QueuedConnection);
        connected = true;
    }
    if (!config.placeholder.isEmpty() && QFile::exists(config.placeholder))
        emit showPixmap(config.placeholder, false);
    // The pool thread gets copies of what it needs and a guarded pointer that only the GUI thread
    // reads: the item may be deleted whenever the GUI thread likes, the fetch never touches it.
    const QPointer<DownloadItem> self(this);
    QObject* gui = &DownloadItemMgr::manager();
    startOnPool(pool, caughtTask("picture fetch", [self, gui, url = url, config = config, name = fileName] {
                    const FetchResult result = fetchPicture(url, config, name);
                    QMetaObject::invokeMethod(
                        gui,
                        [self, result] {
                            if (self) self->fetchDone(result.path, result.reason);
                        },
                        Qt::QueuedConnection);
                }));
}

bool DownloadItem::isCached() const {
    auto guard = DownloadItemMgr::lock();
    return !fileName.isEmpty() && isPlainFile(config.cacheDir + QLatin1Char('/') + fileName);
}

void DownloadItem::showIfExists(const QString& path, bool bFinished) {
    if (!path.isEmpty() && QFile::exists(path)) emit showPixmap(path, bFinished);
}

void DownloadItem::onShowPixmap(QString filePath, bool bFinished) {
    // Copied first: a callback may ask for the same address again and so append to the list.
    const QList<Callback> current = callbacks;
    for (const Callback& callback : current) callback(filePath);
    if (bFinished) {
        fetching = false;
        askedDuringFetch = false;
        emit finished();
    }
}

void DownloadItem::fetchDone(const QString& path, const QString& reason) {
    if (!reason.isEmpty() && config.onError) config.onError(*this, reason);
    if (!path.isEmpty() && QFile::exists(path)) {
        onShowPixmap(path, true);
        return;
    }
    // Nothing to show: the item stays registered, and a request that came meanwhile (or the next
    // one) starts a new fetch.
    fetching = false;
    if (askedDuringFetch) startFetch();
}
