#include "picturecache/DownloadItemMgr.h"

#include <httplib.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/ProcessTable.h"
#include "base/CryptoUtil.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "download/DownloadMgr.h"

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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = f.read(64).trimmed();
    qsizetype end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    bool ok = false;
    const qint64 value = text.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

bool writeStamp(const QString& path, qint64 secs) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(QByteArray::number(secs)) > 0;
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
    if (!file.exists()) return std::nullopt;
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
    const QString dir = FileUtil::tempDir() + QStringLiteral("/ZiRizudCaches");
    downloadItemConfig.cacheDir = dir;
    s_initialized = true;
    s_cacheInfos.clear();
    if (!FileUtil::createPrivateDirs(dir) || !isPrivateFolder(dir)) {
        // A link or somebody else's folder could send the pictures anywhere: store none.
        LOG_ERROR("picture cache folder refused (a link, not ours or not private). {}", dir);
        s_usable = false;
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

// ---- DownloadItem ----

DownloadItem::DownloadItem(const std::string& url, const DownloadItemConfig& config)
    : url(url), config(config), pool(new QThreadPool()) {
    pool->setMaxThreadCount(1);
}

DownloadItem::~DownloadItem() {
    // Deleted only once its fetch was handled, so the pool is idle here.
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
    pool->start([this] { fetch(); });
}

bool DownloadItem::isCached() const {
    auto guard = DownloadItemMgr::lock();
    return !fileName.isEmpty() && QFile::exists(config.cacheDir + QLatin1Char('/') + fileName);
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

void DownloadItem::fetchEnded() {
    fetching = false;
    if (askedDuringFetch) startFetch();
}

void DownloadItem::deliver(const QString& path) {
    if (!path.isEmpty() && QFile::exists(path)) {
        emit showPixmap(path, true);
        return;
    }
    // Nothing to show: the item stays registered and the next request starts a new fetch.
    QMetaObject::invokeMethod(this, &DownloadItem::fetchEnded, Qt::QueuedConnection);
}

void DownloadItem::fail(const QString& reason) {
    if (config.onError) config.onError(*this, reason);
    deliver(config.errorImage);
}

void DownloadItem::fetch() {
    std::string hex;
    CryptoUtil::sha256Hex(url.begin(), url.end(), hex);
    fileName = QString::fromStdString(hex);
    const QString localPath = config.cacheDir + QLatin1Char('/') + fileName;

    if (isCached()) return deliver(localPath);
    if (isOwnResource(url)) {
        const QString path = QString::fromStdString(url);
        if (QFile::exists(path)) return deliver(path);
        return fail(QStringLiteral("no such resource"));
    }
    // Only the service's web addresses are fetched; a local file named by the service is not read.
    if (!isHttpAddress(url)) return fail(QStringLiteral("not an http or https address"));
    if (!DownloadItemMgr::usable()) return fail(QStringLiteral("the picture cache folder is refused"));

    std::string origin;
    std::string path;
    if (!splitUrl(url, origin, path)) return fail(QStringLiteral("not a well-formed address"));
    httplib::Client client(origin);
    if (!client.is_valid()) return fail(QStringLiteral("the address is refused by the client"));
    client.set_follow_location(true);
    client.set_connection_timeout(kConnectTimeoutSecs, 0);
    client.set_read_timeout(kReadTimeoutSecs, 0);
    client.enable_server_certificate_verification(true);
    const httplib::Result result = client.Get(path);
    if (!result) return fail(QString::fromStdString(httplib::to_string(result.error())));

    const httplib::Response& reply = *result;
    uint64_t length = 0;
    if (reply.has_header("Content-Length")) {
        try {
            length = std::stoull(reply.get_header_value("Content-Length"));
        } catch (const std::exception&) {
            length = 0;
        }
    }
    if (reply.status != 200 || length == 0)
        return fail(QStringLiteral("status: %1, contentLength: %2").arg(reply.status).arg(length));
    if (reply.body.size() != length)
        return fail(QStringLiteral("status: 200, contentLength: %1, received: %2")
                        .arg(length)
                        .arg(reply.body.size()));

    CacheInfo info;
    info.filename = hex;
    info.lastModifiedTime = reply.has_header("Last-Modified")
                                ? reply.get_header_value("Last-Modified")
                                : std::to_string(QDateTime::currentSecsSinceEpoch());
    info.size = int64_t(length);
    DownloadItemMgr::setCacheInfo(fileName, info);

    // Written under a temporary name and renamed when complete, so a half-written picture is never
    // taken from the cache.
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reply.body.data(), qint64(reply.body.size())) != qint64(length) || !file.commit()) {
        LOG_WARN("write picture fail. {}", localPath);
        return deliver(config.errorImage);
    }
    deliver(localPath);
}
