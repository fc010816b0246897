// The run of one download task on the worker: mirror choice and sizes, the transfers into partial
// files, the digest check, unpacking and the completion of each item.


#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>

#include "db/DbUtil.h"
#include "emulator/GameUtil.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/Md5.h"
#include "base/TaskWait.h"
#include "base/TimeUtil.h"
#include "base/Uri.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTaskBuilder.h"
#include "download/ModuleUtil.h"
#include "platform/CurlLibrary.h"
#include "download/ZipUtil.h"
#include "webapi/NetError.h"
#include "webapi/ZQHttp.h"

namespace {

// libcurl's receive buffer: one read from the socket hands over up to this much.
constexpr long kReceiveBuffer = 512L * 1024;
// A received block at least this large goes to the partial file as it is; smaller ones are
// collected up to kWriteChunk first, so the file is written in large blocks either way.
constexpr std::size_t kDirectWrite = std::size_t(256) * 1024;
constexpr std::size_t kWriteChunk = std::size_t(1) << 20;
constexpr long kConnectTimeoutMs = 5000;
constexpr long kStallSeconds = 30;  // no byte for this long ends a transfer
constexpr long kMaxRedirects = 20;
// How long the transfer waits for the socket before it looks at the task's status again.
constexpr int kPollMs = 50;
// How long the worker waits for the GUI thread to write a finished item's library row.
constexpr int kGuiWaitMs = 60000;
const QString kInfoSuffix = QStringLiteral(".info");

bool isRunStatus(int status) {
    return status == READY || status == READY_OK || status == DOWNLOADING || status == UNZIPING ||
           status == INSTALLING;
}

// Lower-case hex MD5 of the file's bytes; empty when it cannot be read.
std::string fileMd5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    Md5 md5;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0) return {};
        if (n == 0) break;
        md5.update(block.constData(), uint32_t(n));
    }
    return md5.finalize().hexdigest();
}

bool sameDigest(const std::string& actual, const std::string& expected) {
    if (actual.empty() || actual.size() != expected.size()) return false;
    return std::equal(actual.begin(), actual.end(), expected.begin(),
                      [](char a, char b) { return std::tolower(uchar(a)) == std::tolower(uchar(b)); });
}

bool equalsNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(uchar(a[i])) != std::tolower(uchar(b[i]))) return false;
    return true;
}

// Reads decimal digits at i; -1 when there are none or too many.
int64_t readNumber(const std::string& value, std::size_t& i) {
    if (i >= value.size() || value[i] < '0' || value[i] > '9') return -1;
    int64_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        if (n > (INT64_MAX - 9) / 10) return -1;
        n = n * 10 + (value[i] - '0');
    }
    return n;
}

// The first byte's offset in a "bytes first-last/length" header, -1 when there is none; *length
// becomes the whole length, or -1 when the header gives "*" or nothing readable.
int64_t contentRangeStart(const std::string& value, int64_t* length) {
    *length = -1;
    const std::string prefix = "bytes ";
    if (value.compare(0, prefix.size(), prefix) != 0) return -1;
    std::size_t i = prefix.size();
    const int64_t start = readNumber(value, i);
    if (start < 0 || i >= value.size() || value[i] != '-') return -1;
    ++i;
    if (readNumber(value, i) < 0) return -1;
    if (i < value.size() && value[i] == '/') {
        ++i;
        *length = readNumber(value, i);
    }
    return start;
}

// libcurl's failures in the terms users are shown.
NetError netErrorFromCurl(int code) {
    switch (CURLcode(code)) {
        case CURLE_OK:
            return NetError::None;
        case CURLE_COULDNT_RESOLVE_HOST:
            return NetError::Resolve;
        case CURLE_COULDNT_CONNECT:
            return NetError::Connect;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return NetError::Proxy;
        case CURLE_OPERATION_TIMEDOUT:
            return NetError::Timeout;
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return NetError::Read;
        case CURLE_SEND_ERROR:
            return NetError::Write;
        case CURLE_TOO_MANY_REDIRECTS:
            return NetError::Redirects;
        case CURLE_ABORTED_BY_CALLBACK:
            return NetError::Canceled;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
            return NetError::TlsVerify;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return NetError::Tls;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR:
            return NetError::Protocol;
        default:
            return NetError::Unknown;
    }
}

// An entity tag without its weak mark, for the weak comparison.
std::string withoutWeakMark(const std::string& tag) {
    return tag.compare(0, 2, "W/") == 0 ? tag.substr(2) : tag;
}

int64_t fileSizeOf(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

}  // namespace

std::function<bool(const std::string& address)> DownloadMgr::hopCheckOf(const tagDownloadTaskItem& item) {
    // The program's own package is taken only from the service's hosts, at every hop.
    if (item.type == ITEM_UPDATE) return &ZQHttp::isServiceAddress;
    return {};
}

bool splitUrl(const std::string& url, std::string& origin, std::string& path) {
    try {
        const Uri uri(url);
        if ((uri.scheme != "http" && uri.scheme != "https") || uri.host.empty() || uri.port > 65535)
            return false;
        const uint32_t port = uri.port != 0 ? uri.port : (uri.scheme == "https" ? 443 : 80);
        origin = uri.scheme + "://" + uri.host + ":" + std::to_string(port);
        path = "/" + uri.path;
        return true;
    } catch (const std::exception& e) {
        LOG_DEBUG("unusable address {}: {}", url, e.what());
        return false;
    }
}

QString DownloadMgr::getFilePath(const tagDownloadTaskItem& item, const tagDownloadTaskItemUrl& url) {
    QString name = item.fileName;
    if (item.multiVolume) {
        const int slash = url.url.lastIndexOf(QLatin1Char('/'));
        name = slash < 0 ? url.url : url.url.mid(slash + 1);
    }
    // The name comes from the service or from an address: it may only name a file in saveDir.
    if (item.saveDir.isEmpty() || !FileUtil::isSafeName(name)) return {};
    return item.saveDir + QLatin1Char('/') + name;
}

QString DownloadMgr::partialPath(const tagDownloadTaskItem& item, const tagDownloadTaskItemUrl& url) {
    const QString target = getFilePath(item, url);
    if (target.isEmpty()) return {};
    return target + QStringLiteral(".%1-%2.cache").arg(item.type).arg(item.id);
}

QString DownloadMgr::partialInfoPath(const QString& partial) {
    return partial + kInfoSuffix;
}

std::string DownloadMgr::PartialInfo::resumeValidator() const {
    if (!etag.empty() && etag.compare(0, 2, "W/") != 0) return etag;
    return lastModified;
}

bool DownloadMgr::writePartialInfo(const QString& partial, const PartialInfo& info) {
    QJsonObject o;
    o.insert(QStringLiteral("url"), info.url);
    o.insert(QStringLiteral("length"), QString::number(info.length));
    o.insert(QStringLiteral("etag"), QString::fromStdString(info.etag));
    o.insert(QStringLiteral("lastModified"), QString::fromStdString(info.lastModified));
    QSaveFile file(partialInfoPath(partial));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    return file.commit();
}

std::optional<DownloadMgr::PartialInfo> DownloadMgr::readPartialInfo(const QString& partial) {
    QFile file(partialInfoPath(partial));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    PartialInfo info;
    bool ok = false;
    info.url = o.value(QStringLiteral("url")).toString();
    info.length = o.value(QStringLiteral("length")).toString().toLongLong(&ok);
    if (!ok || info.url.isEmpty()) return std::nullopt;
    info.etag = o.value(QStringLiteral("etag")).toString().toStdString();
    info.lastModified = o.value(QStringLiteral("lastModified")).toString().toStdString();
    return info;
}

bool DownloadMgr::advance(const std::shared_ptr<DownloadTask>& task, std::initializer_list<int> from, int to,
                          const QString& reason, bool signal) {
    DownloadInfo info;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (std::find(from.begin(), from.end(), task->status) == from.end()) return false;
        setTaskStatus(task, to, reason);
        info = snapshot(task);
    }
    if (signal) {
        if (to == DOWNLOADING) LOG_DEBUG("name {}, progress {}", info.name, info.progress());
        emit taskStatusChanged(info);
    }
    return true;
}

bool DownloadMgr::fail(const std::shared_ptr<DownloadTask>& task, const QString& reason, bool keepReason) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!isRunStatus(task->status)) return false;
    setTaskStatus(task, FAILED, keepReason && !task->reason.isEmpty() ? task->reason : reason);
    return true;
}

int DownloadMgr::statusOf(const std::shared_ptr<DownloadTask>& task) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return task->status;
}

bool DownloadMgr::leaveRun(const std::shared_ptr<DownloadTask>& task) {
    const DownloadInfo info = snapshot(task);
    LOG_WARN("download fail. task id:{}, name:{}, status:{}, reason:{}", info.id, info.name,
             taskStatusName(info.status), info.reason);
    emit taskStatusChanged(info);
    return false;
}

bool DownloadMgr::doDownloadTask(const std::shared_ptr<DownloadTask>& task) {
    if (!task) return false;
    // A reason of an earlier run goes with READY.
    if (!advance(task, {IDLE}, READY, QString(), true)) return leaveRun(task);

    std::vector<std::shared_ptr<tagDownloadTaskItem>> items;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        items = task->items;
    }

    for (const auto& item : items) {
        bool finished = false;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            finished = item->finished;
        }
        if (!finished && !measureItem(task, item)) return false;
    }

    if (!advance(task, {READY}, READY_OK, QString(), true)) return leaveRun(task);
    if (!advance(task, {READY_OK}, DOWNLOADING, QString(), true)) return leaveRun(task);

    for (const auto& item : items) {
        tagDownloadTaskItem copy;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            copy = *item;
        }
        if (copy.finished) {
            LOG_INFO("task item {} finished", copy.fileName);
            continue;
        }
        QStringList fetched;
        if (!fetchItem(task, item, copy, fetched)) return leaveRun(task);
        LOG_INFO("download success. filename {}", copy.fileName);
        if (!completeItem(task, item, fetched)) return false;
    }

    // A run that was told to stop ends as stopped, even when its last step went through.
    if (stop.load()) {
        fail(task, QStringLiteral("Shutdown"));
        return leaveRun(task);
    }
    if (!advance(task, {DOWNLOADING}, FINISHED, QString(), true)) return leaveRun(task);
    return true;
}

bool DownloadMgr::fetchItem(const std::shared_ptr<DownloadTask>& task,
                            const std::shared_ptr<tagDownloadTaskItem>& item, const tagDownloadTaskItem& copy,
                            QStringList& fetched) {
    if (copy.urls.empty()) {
        // Only when the item lost its addresses after they were measured.
        fail(task, tr("无效地址(-2)"));
        return false;
    }
    for (std::size_t i = 0; i < copy.urls.size(); ++i) {
        if (stop.load()) {
            fail(task, QStringLiteral("Shutdown"));
            return false;
        }
        if (statusOf(task) != DOWNLOADING) return false;
        const QString target = getFilePath(copy, copy.urls[i]);
        if (target.isEmpty()) {
            fail(task, tr("无效文件名"));
            return false;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            task->filePath = target;
            task->title = copy.fileName == task->name
                              ? task->name
                              : QStringLiteral("%1 - %2").arg(task->name, copy.fileName);
        }
        if (!download(task, item, i, target)) return false;
        fetched.append(target);
    }
    return true;
}

bool DownloadMgr::measureItem(const std::shared_ptr<DownloadTask>& task,
                              const std::shared_ptr<tagDownloadTaskItem>& item) {
    tagDownloadTaskItem copy;
    QString taskName;
    int64_t taskId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        copy = *item;
        taskName = task->name;
        taskId = task->id;
    }
    if (!copy.multiVolume && !pickMirror(task, item, copy)) return false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto& urls = item->urls;
        urls.erase(std::remove_if(urls.begin(), urls.end(), [](const auto& u) { return u.url.isEmpty(); }),
                   urls.end());
        // Puts the volumes of a split archive in order.
        std::sort(urls.begin(), urls.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
        copy.urls = urls;
    }
    if (copy.urls.empty()) {
        LOG_ERROR("download fail. id:{}, name:{}, urls is empty", taskId, taskName);
        fail(task, tr("无效地址(-2)"));
        return leaveRun(task);
    }
    for (std::size_t i = 0; i < copy.urls.size(); ++i)
        if (!measureUrl(task, item, copy, i, taskName)) return false;
    return true;
}

bool DownloadMgr::pickMirror(const std::shared_ptr<DownloadTask>& task,
                             const std::shared_ptr<tagDownloadTaskItem>& item, tagDownloadTaskItem& copy) {
    // The mirror a partial file was begun from is asked first, so that it can be resumed.
    if (!copy.urls.empty()) {
        const std::optional<PartialInfo> begun = readPartialInfo(partialPath(copy, copy.urls.front()));
        if (begun) {
            const auto from = std::find_if(copy.urls.begin(), copy.urls.end(),
                                           [&](const auto& u) { return u.url == begun->url; });
            if (from != copy.urls.end()) std::rotate(copy.urls.begin(), from, from + 1);
        }
    }
    // The first mirror that answers; one at a time, so a shutdown is not held up by the rest.
    QString chosen;
    QString failure;  // why the last mirror asked did not answer
    for (const tagDownloadTaskItemUrl& url : copy.urls) {
        if (stop.load()) {
            fail(task, QStringLiteral("shutdown"));
            return false;
        }
        if (statusOf(task) != READY) return leaveRun(task);
        if (url.url.isEmpty()) continue;
        const ZQHttp::Probe probe = ZQHttp::head(url.url.toStdString(), hopCheckOf(copy));
        if (probe.answered && probe.status == 200) {
            chosen = url.url;
            break;
        }
        failure = probe.failureText();
        LOG_WARN("mirror {} did not answer: {}", url.url, failure);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        item->urls.clear();
        if (!chosen.isEmpty()) {
            tagDownloadTaskItemUrl url;
            url.url = chosen;
            item->urls.push_back(url);
        }
    }
    if (!chosen.isEmpty() || failure.isEmpty()) return true;
    // Mirrors were asked and none answered: a network failure (or the server's), not an address
    // fault; the user reads what went wrong.
    const DownloadInfo info = snapshot(task);
    LOG_ERROR("download fail. id:{}, name:{}, no mirror answered: {}", info.id, info.name, failure);
    fail(task, failure);
    return leaveRun(task);
}

bool DownloadMgr::measureUrl(const std::shared_ptr<DownloadTask>& task,
                             const std::shared_ptr<tagDownloadTaskItem>& item,
                             const tagDownloadTaskItem& copy, std::size_t i, const QString& taskName) {
    if (stop.load()) {
        fail(task, QStringLiteral("shutdown"));
        return false;
    }
    if (statusOf(task) != READY) return leaveRun(task);
    const QString address = copy.urls[i].url;
    const QString target = getFilePath(copy, copy.urls[i]);
    if (target.isEmpty()) {
        LOG_ERROR("download fail. name:{}, no safe file name in folder {} for {}", taskName, copy.saveDir,
                  address);
        fail(task, tr("无效文件名"));
        return leaveRun(task);
    }
    std::string origin, path;
    const uint64_t length = splitUrl(address.toStdString(), origin, path)
                                ? ZQHttp::getContentLength(origin, path, hopCheckOf(copy))
                                : 0;
    if (length == 0) {
        LOG_ERROR("download fail. name:{}, invalid url:{}", taskName, address);
        fail(task, tr("无效地址(-3)"));
        return leaveRun(task);
    }
    LOG_DEBUG("url {} total size {}", address, length);
    // Only a partial file that this address began, that has the file's length and that the server
    // gave a validator for counts.
    const QString partial = partialPath(copy, copy.urls[i]);
    const std::optional<PartialInfo> begun = readPartialInfo(partial);
    const int64_t cached = begun && begun->url == address && begun->length == int64_t(length) &&
                                   !begun->resumeValidator().empty()
                               ? fileSizeOf(partial)
                               : 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (i < item->urls.size() && item->urls[i].url == address) {
            item->urls[i].totalSize = int64_t(length);
            item->urls[i].cacheSize = cached;
            item->urls[i].downloadedSize = 0;
        }
    }
    LOG_DEBUG("url {} cache size {}", address, cached);
    return true;
}

// One transfer of an item's address into its partial file, on the worker thread only (inside curl's
// callbacks and around them): what is asked (the address, the partial file, where to resume), the
// response (status line and headers, and whether its body may reach the file), the data (written
// in large blocks) and the progress reports.
struct DownloadMgr::Transfer {
    enum class Abort { None, Status, BadRange, Changed, Write, Cancelled, Offsite };

    Transfer(DownloadMgr& mgr, const std::shared_ptr<DownloadTask>& task,
             const std::shared_ptr<tagDownloadTaskItem>& item, std::size_t urlIndex, const QString& target)
        : mgr(mgr), task(task), item(item), urlIndex(urlIndex), target(target) {}

    DownloadMgr& mgr;
    const std::shared_ptr<DownloadTask>& task;
    const std::shared_ptr<tagDownloadTaskItem>& item;
    const std::size_t urlIndex;
    const QString target;

    // What is asked, copied under the lock when the transfer begins.
    tagDownloadTaskItem copy;
    tagDownloadTaskItemUrl url;
    QString taskName;
    int64_t taskId = 0;
    QString partial;
    int64_t total = 0;                      // the measured length
    bool checkDigest = false;               // a single file with a digest from the service
    int64_t offset = 0;                     // where the body's first byte belongs in the file
    bool restarted = false;                 // a resume was answered with the whole file
    std::optional<PartialInfo> resumeInfo;  // the validators a resume is asked with
    std::function<bool(const std::string&)> allowed;  // where each hop may go; empty: anywhere
    std::string finalUrl;                             // the last hop's address, after the request
    QFile file;
    const platform::CurlLibrary* curl = nullptr;  // set by perform()
    CURL* easy = nullptr;
    char errorText[CURL_ERROR_SIZE] = {0};

    // The response being received; a status line starts a new one, so after redirects only the
    // last answer's values are left.
    long status = 0;
    std::string phrase;
    std::vector<std::pair<std::string, std::string>> headers;
    bool decided = false;  // the answer's status was looked at before its first body byte
    Abort abort = Abort::None;

    // The data on its way to the file.
    std::string buffer;
    int64_t received = 0;

    // The progress reports.
    std::chrono::steady_clock::duration interval{};
    std::chrono::steady_clock::time_point lastReport;
    int64_t reportedCount = -1;

    // Copies the item, its address and the task's name; false (failed) when the address is gone.
    bool begin() {
        std::lock_guard<std::recursive_mutex> lock(mgr.mutex);
        copy = *item;
        taskName = task->name;
        taskId = task->id;
        if (urlIndex >= copy.urls.size()) {
            mgr.fail(task, DownloadMgr::tr("无效地址(-2)"));
            return false;
        }
        url = copy.urls[urlIndex];
        partial = partialPath(copy, url);
        total = url.totalSize;
        checkDigest = !copy.multiVolume && !copy.md5.empty();
        allowed = hopCheckOf(copy);
        return true;
    }

    // Writes to this address's entry, as long as it is still the one being fetched.
    template <typename Change>
    void updateUrl(Change change) {
        std::lock_guard<std::recursive_mutex> lock(mgr.mutex);
        if (urlIndex < item->urls.size() && item->urls[urlIndex].url == url.url) change(item->urls[urlIndex]);
    }

    // A single file already in place with the service's digest needs no transfer.
    bool targetMatchesDigest() const {
        if (!checkDigest) return false;
        const QString existing = copy.saveDir + QLatin1Char('/') + copy.fileName;
        if (!QFileInfo(existing).isFile() || !sameDigest(fileMd5(existing), copy.md5)) return false;
        LOG_DEBUG("task item {}, md5 ok {}", copy.id, copy.md5);
        return true;
    }

    // Sets where the transfer resumes: a partial file is resumed only for the address and the
    // length it was begun with, and only with a validator the server gave; anything else (another
    // mirror, a file whose length changed, no record, a server without validators) starts over.
    // True when the partial file is already whole.
    bool chooseOffset() {
        std::optional<PartialInfo> info = readPartialInfo(partial);
        offset = fileSizeOf(partial);
        if (offset > 0 && (!info || info->url != url.url || info->length != total)) {
            LOG_INFO("partial file {} is not of {} ({} bytes): starting over", partial, url.url, total);
            offset = 0;
            info.reset();
        } else if (offset > 0 && info->resumeValidator().empty()) {
            // Nothing would tell the rest of this file from the rest of a changed one.
            LOG_INFO("partial file {} has no validator from {}: starting over", partial, url.url);
            offset = 0;
            info.reset();
        }
        if (offset != url.cacheSize) updateUrl([this](tagDownloadTaskItemUrl& u) { u.cacheSize = offset; });
        if (offset == total) return true;
        if (offset > total) {
            offset = 0;
            info.reset();
            updateUrl([](tagDownloadTaskItemUrl& u) { u.cacheSize = 0; });
        }
        resumeInfo = offset > 0 ? info : std::nullopt;
        return false;
    }

    // Checks the address and opens the partial file for appending, even when starting over: an
    // error answer must leave the file as it was; a body from the start empties it first (decide).
    bool openPartial() {
        std::string origin, path;
        if (!splitUrl(url.url.toStdString(), origin, path)) {
            LOG_ERROR("download fail. name:{}, invalid url:{}", taskName, url.url);
            mgr.fail(task, DownloadMgr::tr("无效地址(-3)"));
            return false;
        }
        file.setFileName(partial);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append)) {
            LOG_ERROR("download fail. cannot open {}: {}", partial, file.errorString());
            mgr.fail(task, DownloadMgr::tr("打开文件失败"));
            return false;
        }
        int64_t sum = 0;
        for (const tagDownloadTaskItemUrl& u : copy.urls) sum += u.totalSize;
        LOG_DEBUG("download. filename {} total size {}", copy.fileName, sum);
        buffer.reserve(kWriteChunk);
        interval = std::chrono::milliseconds(std::max(0, mgr.progressIntervalMs.load()));
        return true;
    }

    // The partial file becomes the target only complete, and only a file that matches its digest
    // is left there.
    bool finishFile() {
        const int64_t size = fileSizeOf(partial);
        if (size != total) {
            LOG_ERROR("download fail. {} holds {} bytes of {}", partial, size, total);
            mgr.fail(task, DownloadMgr::tr("文件大小不符"));
            return false;
        }
        if (!FileUtil::rename(partial, target)) {
            LOG_ERROR("download fail. cannot rename {} to {}", partial, target);
            mgr.fail(task, DownloadMgr::tr("重命名文件失败"));
            return false;
        }
        FileUtil::remove(partialInfoPath(partial));
        if (!checkDigest) return true;
        const std::string actual = fileMd5(target);
        if (sameDigest(actual, copy.md5)) return true;
        LOG_ERROR("download fail. md5 of {} is {}, expected {}", target, actual, copy.md5);
        FileUtil::remove(target);
        mgr.fail(task, DownloadMgr::tr("文件校验失败"));
        return false;
    }

    // --- the request ---

    // The If-Range header of a resume, or null (no resume: chooseOffset resumes only with one).
    curl_slist* resumeHeaders() const {
        if (offset <= 0 || !resumeInfo) return nullptr;
        const std::string validator = resumeInfo->resumeValidator();
        if (validator.empty()) return nullptr;
        return curl->slist_append(nullptr, ("If-Range: " + validator).c_str());
    }

    void configure(const std::string& address, const std::string& range, curl_slist* requestHeaders) {
        const bool secure = address.compare(0, 6, "https:") == 0;
        curl->easy_setopt(easy, CURLOPT_URL, address.c_str());
        curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
        // A secure address stays secure through its redirects.
        curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl->easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        // No byte for this long ends the transfer as timed out.
        curl->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
        curl->easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        if (offset > 0) curl->easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        if (requestHeaders) curl->easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders);
        curl->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl->easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl->easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onInfo);
        curl->easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    // The multi interface drives the one transfer so that a pause or a shutdown is seen within
    // kPollMs also while nothing arrives (the easy interface waits up to a second then).
    CURLcode drive(CURLM* multi) {
        for (;;) {
            int running = 0;
            if (curl->multi_perform(multi, &running) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
            int left = 0;
            bool done = false;
            CURLcode result = CURLE_OK;
            while (CURLMsg* msg = curl->multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) {
                    result = msg->data.result;
                    done = true;
                }
            if (done || running == 0) return result;
            if (cancelled()) {
                abort = Abort::Cancelled;
                return CURLE_OK;
            }
            maybeReport(false);
            if (curl->multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
        }
    }

    // Runs the request to its end into result; false when curl could not be set up.
    bool perform(CURLcode& result) {
        QString why;
        curl = platform::CurlLibrary::get(&why);
        if (!curl) {
            LOG_ERROR("download fail. {}", why);
            return false;
        }
        easy = curl->easy_init();
        CURLM* multi = curl->multi_init();
        if (!easy || !multi) {
            if (easy) curl->easy_cleanup(easy);
            if (multi) curl->multi_cleanup(multi);
            easy = nullptr;
            return false;
        }
        const std::string address = url.url.toStdString();
        const std::string range = std::to_string(offset) + "-";
        curl_slist* requestHeaders = resumeHeaders();
        configure(address, range, requestHeaders);
        curl->multi_add_handle(multi, easy);
        result = drive(multi);
        char* last = nullptr;
        if (curl->easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last) finalUrl = last;
        curl->multi_remove_handle(multi, easy);
        curl->easy_cleanup(easy);
        easy = nullptr;
        curl->multi_cleanup(multi);
        curl->slist_free_all(requestHeaders);
        return true;
    }

    // --- the response ---

    std::string header(const char* name) const {
        for (auto it = headers.rbegin(); it != headers.rend(); ++it)
            if (equalsNoCase(it->first, name)) return it->second;
        return {};
    }

    // A 206 must hold the asked part of the same file.
    bool acceptPart() {
        const std::string range = header("Content-Range");
        int64_t length = -1;
        const int64_t start = contentRangeStart(range, &length);
        if (start != offset || (length >= 0 && length != total)) {
            LOG_ERROR("download fail. asked for bytes from {} of {}, got \"{}\"", offset, total, range);
            abort = Abort::BadRange;
            return false;
        }
        if (!resumeInfo) return true;  // asked from the start
        // A server that ignores If-Range sends the rest of whatever it has now: only the validator
        // the resume was asked with, sent back unchanged, shows it is the same file.
        const std::string asked = resumeInfo->resumeValidator();
        const bool byTag = asked == resumeInfo->etag;
        const std::string answered = header(byTag ? "ETag" : "Last-Modified");
        const std::string tag = header("ETag");
        const bool otherTag = !byTag && !resumeInfo->etag.empty() && !tag.empty() &&
                              withoutWeakMark(tag) != withoutWeakMark(resumeInfo->etag);
        if (answered != asked || otherTag) {
            LOG_WARN("{} answered the resume with another file's part (asked {}, got {} {}): starting over",
                     url.url, asked, answered.empty() ? "no validator" : answered, tag);
            abort = Abort::Changed;
            return false;
        }
        return true;
    }

    // A 200 replaces the partial file from its start and records the new validators.
    bool acceptWhole() {
        if (offset > 0)
            // The validator no longer matched, or the server ignores ranges.
            LOG_WARN("{} answered with the whole file, fetching from the start", url.url);
        // Whatever the partial file held goes only now that a body is known to replace it.
        if (file.size() > 0 && !file.resize(0)) {
            abort = Abort::Write;
            return false;
        }
        if (offset > 0) restarted = true;
        offset = 0;
        PartialInfo info;
        info.url = url.url;
        info.length = total;
        info.etag = header("ETag");
        info.lastModified = header("Last-Modified");
        if (!writePartialInfo(partial, info)) LOG_WARN("cannot keep the validator of {}", partial);
        return true;
    }

    // Only a 200 or a 206 of the asked part reaches the file.
    bool decide() {
        decided = true;
        if (status == 206) return acceptPart();
        if (status == 200) return acceptWhole();
        abort = Abort::Status;
        return false;
    }

    void startResponse(const std::string& line) {
        headers.clear();
        decided = false;
        status = 0;
        phrase.clear();
        const size_t code = line.find(' ');
        if (code == std::string::npos) return;
        status = std::strtol(line.c_str() + code + 1, nullptr, 10);
        const size_t text = line.find(' ', code + 1);
        if (text != std::string::npos) phrase = line.substr(text + 1);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const size_t length = size * count;
        std::string line(data, length);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.compare(0, 5, "HTTP/") == 0) {
            t.startResponse(line);
            if (!t.hopAllowed(std::string())) return 0;
        } else if (line.empty()) {
            // The end of an answer's headers: a redirect is looked at before curl follows it.
            if (t.status >= 300 && t.status < 400 && !t.header("Location").empty() &&
                !t.hopAllowed(t.header("Location")))
                return 0;
        } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
            t.headers.emplace_back(line.substr(0, colon), line.substr(value));
        }
        return length;
    }

    // A request with a hop check: the address an answer comes from (location empty), or the one a
    // redirect from there leads to, must pass it; otherwise the transfer ends before any byte of
    // that answer is taken (and a refused redirect is never followed).
    bool hopAllowed(const std::string& location) {
        if (!allowed) return true;
        char* current = nullptr;
        const std::string from =
            easy && curl->easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current
                ? std::string(current)
                : url.url.toStdString();
        const std::string next = location.empty() ? from : ZQHttp::redirectTarget(from, location);
        if (!next.empty() && allowed(next)) return true;
        LOG_ERROR("download fail. {} led to {} ({}), which is not allowed", url.url,
                  next.empty() ? location : next, location.empty() ? "answer" : "redirect");
        abort = Abort::Offsite;
        return false;
    }

    // --- the data ---

    // A pause, removal, restart or shutdown: two atomic loads, no lock.
    bool cancelled() const { return mgr.runningStatus.load() != DOWNLOADING || mgr.stop.load(); }

    bool flush() {
        if (buffer.empty()) return true;
        const bool complete = file.write(buffer.data(), qint64(buffer.size())) == qint64(buffer.size());
        buffer.clear();
        return complete;
    }

    // Large blocks go to the file as they come; small ones are gathered first.
    bool write(const char* data, size_t length) {
        if (buffer.empty() && length >= kDirectWrite)
            return file.write(data, qint64(length)) == qint64(length);
        buffer.append(data, length);
        return buffer.size() < kWriteChunk || flush();
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const size_t length = size * count;
        if (!t.decided && !t.decide()) return 0;
        if (t.cancelled()) {
            t.abort = Abort::Cancelled;
            return 0;
        }
        if (!t.write(data, length)) {
            t.abort = Abort::Write;
            return 0;
        }
        t.received += int64_t(length);
        return length;
    }

    // --- the progress ---

    void report() {
        std::optional<DownloadInfo> snap;
        {
            std::lock_guard<std::recursive_mutex> lock(mgr.mutex);
            task->lastProgressTime = TimeUtil::nowSeconds();
            if (urlIndex < item->urls.size() && item->urls[urlIndex].url == url.url)
                item->urls[urlIndex].downloadedSize = received;
            if (task->status == DOWNLOADING) snap = mgr.snapshot(task);
        }
        if (snap) {
            LOG_DEBUG("name {}, progress {}", snap->name, snap->progress());
            emit mgr.taskStatusChanged(*snap);
        }
    }

    void maybeReport(bool last) {
        if (received == reportedCount) return;
        const auto now = std::chrono::steady_clock::now();
        if (!last && reportedCount >= 0 && now - lastReport < interval) return;
        lastReport = now;
        reportedCount = received;
        report();
    }

    static int onInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& t = *static_cast<Transfer*>(self);
        if (t.cancelled()) {
            t.abort = Abort::Cancelled;
            return 1;
        }
        t.maybeReport(false);
        return 0;
    }

    // --- the end ---

    // After the request: the file written out and closed, an answer without a body judged by its
    // status, the counts kept; true when a body arrived and was written whole (a body whose last
    // block could not be written ends as a write failure).
    bool settle(CURLcode result) {
        const bool flushed = flush();
        file.close();
        if (abort == Abort::None && result == CURLE_OK && !decided) {
            // An answer without a body: its status still decides.
            if (status == 200 || status == 206)
                decide();
            else
                abort = Abort::Status;
        }
        // The file is handed on only when its last hop, too, was an allowed one.
        if (result == CURLE_OK && abort == Abort::None && allowed && !allowed(finalUrl)) {
            LOG_ERROR("download fail. {} ended at {}, which is not allowed", url.url, finalUrl);
            abort = Abort::Offsite;
        }
        const bool body = result == CURLE_OK && abort == Abort::None;
        if (body) maybeReport(true);  // the last report is never held back
        updateUrl([this](tagDownloadTaskItemUrl& u) { u.downloadedSize = received; });
        if (restarted) updateUrl([](tagDownloadTaskItemUrl& u) { u.cacheSize = 0; });
        if (body && !flushed) {
            abort = Abort::Write;
            return false;
        }
        return body;
    }

    // What is on disk is worth nothing: the next transfer starts from the file's first byte.
    void discardPartial() {
        FileUtil::remove(partial);
        FileUtil::remove(partialInfoPath(partial));
        updateUrl([](tagDownloadTaskItemUrl& u) { u.cacheSize = 0; });
    }

    // Why a transfer that brought no whole body ended, as the task's failure; false.
    bool failed(CURLcode result) {
        switch (abort) {
            case Abort::Status: {
                std::string dump = "header: ";
                for (const auto& [name, value] : headers) dump += name + ": " + value + ", ";
                dump += "location: " + header("Location");
                LOG_ERROR("{}", dump);
                LOG_ERROR("request error. http code:{}, reason:{}, task->id {}, name:{}, status:{}", status,
                          phrase, taskId, taskName, taskStatusName(mgr.statusOf(task)));
                mgr.fail(task, QStringLiteral("%1(%2)").arg(QString::fromStdString(phrase)).arg(status),
                         true);
                return false;
            }
            case Abort::BadRange:
                mgr.fail(task, DownloadMgr::tr("续传位置错误"));
                return false;
            case Abort::Changed:
                // The rest of another file, a second time (download starts over once).
                discardPartial();
                mgr.fail(task, DownloadMgr::tr("文件已更改"));
                return false;
            case Abort::Write:
                LOG_ERROR("download fail. cannot write {}", partial);
                mgr.fail(task, DownloadMgr::tr("写入文件失败"));
                return false;
            case Abort::Cancelled:
                if (mgr.stop.load()) mgr.fail(task, QStringLiteral("Shutdown"));
                return false;
            case Abort::Offsite:
                // Bytes that came from where they may not come from are not kept.
                if (received > 0) discardPartial();
                mgr.fail(task, netErrorText(NetError::Offsite));
                return false;
            case Abort::None:
                break;
        }
        if (mgr.stop.load()) {
            mgr.fail(task, QStringLiteral("Shutdown"));
            return false;
        }
        LOG_ERROR("request error. code:{}, reason:{} ({}), task->id {}, name:{}, status:{}", int(result),
                  curl->easy_strerror(result), errorText, taskId, taskName,
                  taskStatusName(mgr.statusOf(task)));
        mgr.fail(task, netErrorText(netErrorFromCurl(int(result))), true);
        return false;
    }
};

bool DownloadMgr::download(const std::shared_ptr<DownloadTask>& task,
                           const std::shared_ptr<tagDownloadTaskItem>& item, std::size_t urlIndex,
                           const QString& target) {
    // A resume answered with a part of another file (a server that ignores If-Range) starts over
    // from the first byte, once.
    for (int attempt = 0;; ++attempt) {
        Transfer t(*this, task, item, urlIndex, target);
        if (!t.begin()) return false;
        if (attempt == 0) {
            LOG_INFO("save filepath {}, url {}", target, t.url.url);
            FileUtil::createDirs(t.copy.saveDir);
            if (t.targetMatchesDigest()) return true;
        }
        if (t.chooseOffset()) return t.finishFile();
        if (!t.openPartial()) return false;
        CURLcode result = CURLE_OK;
        if (!t.perform(result)) {
            fail(task, netErrorText(NetError::Unknown));
            return false;
        }
        if (t.settle(result)) return t.finishFile();
        if (t.abort != Transfer::Abort::Changed || attempt > 0) return t.failed(result);
        t.discardPartial();
    }
}

bool DownloadMgr::completeItem(const std::shared_ptr<DownloadTask>& task,
                               const std::shared_ptr<tagDownloadTaskItem>& item, const QStringList& fetched) {
    tagDownloadTaskItem copy;
    int64_t taskId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        copy = *item;
        taskId = task->id;
    }
    if ((copy.multiVolume || copy.unzip) && !fetched.isEmpty() && !unpackItem(task, copy, fetched, taskId))
        return leaveRun(task);

    // A pause, removal or restart that came during the last transfer or the unpacking.
    const int now = statusOf(task);
    if (now != DOWNLOADING && now != UNZIPING) return leaveRun(task);

    if (stop.load()) {
        fail(task, QStringLiteral("Shutdown"));
        return leaveRun(task);
    }
    const bool done = copy.type == ITEM_GAME || copy.type == ITEM_EMULATOR ? recordItem(task, copy, taskId)
                      : copy.type == ITEM_MODULE                           ? installItem(task, copy, taskId)
                                                                           : true;
    if (!done) return leaveRun(task);

    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        item->finished = true;
    }
    advance(task, {UNZIPING, INSTALLING}, DOWNLOADING, QString(), false);
    return true;
}

bool DownloadMgr::unpackItem(const std::shared_ptr<DownloadTask>& task, const tagDownloadTaskItem& copy,
                             const QStringList& fetched, int64_t taskId) {
    if (!advance(task, {DOWNLOADING}, UNZIPING, QString(), true)) return false;
    // A split archive is read from its first volume; it is unpacked once.
    const QString first = fetched.first();
    LOG_DEBUG("extract file {}", first);
    // Stops at shutdown, pause, removal or restart with the folder untouched and the archive
    // kept; it deletes the downloaded files itself, never an entry unpacked under their name.
    const auto stopped = [this, &task] {
        if (stop.load()) fail(task, QStringLiteral("Shutdown"));
        return statusOf(task) != UNZIPING;
    };
    QString reason;
    if (!ZipUtil::extract(first, copy.saveDir, stopped, copy.unzip ? fetched : QStringList(), &reason)) {
        LOG_ERROR("id {} unzip{} {} fail.", taskId, copy.multiVolume ? 1 : 2, first);
        if (reason.isEmpty()) reason = copy.multiVolume ? tr("解压缩失败1") : tr("解压缩失败2");
        fail(task, reason);
        return false;
    }
    return statusOf(task) == UNZIPING;
}

bool DownloadMgr::recordItem(const std::shared_ptr<DownloadTask>& task, const tagDownloadTaskItem& copy,
                             int64_t taskId) {
    // On the GUI thread, and waited for: a row that could not be written fails the item, and the
    // game is completed before FINISHED is signalled.
    const int32_t id = copy.sourceId;
    const bool game = copy.type == ITEM_GAME;
    // Written on the GUI thread, read here only once the wait has seen the completion run.
    const auto reason = std::make_shared<QString>();
    if (runOnGuiAndWait(
            [this, id, game, reason] { return game ? finishGame(id, *reason) : finishEmulator(id); }))
        return true;
    LOG_ERROR("id {} cannot complete {} {} in the library", taskId, game ? "game" : "emulator", id);
    if (stop.load())
        fail(task, QStringLiteral("Shutdown"));
    else
        fail(task, reason->isEmpty() ? tr("写入游戏库失败") : *reason);
    return false;
}

bool DownloadMgr::installItem(const std::shared_ptr<DownloadTask>& task, const tagDownloadTaskItem& copy,
                              int64_t taskId) {
    if (!advance(task, {DOWNLOADING, UNZIPING}, INSTALLING, QString(), true)) return false;
    const int64_t moduleId = int64_t(copy.id) - kModuleItemIdBase;
    std::optional<apifox::Module> module = ModuleUtil::findModule(moduleId);
    if (!module) {
        LOG_ERROR("id {} not exist module id {}", taskId, moduleId);
        fail(task, tr("安装组件失败1"));
        return false;
    }
    if (module->exe_name && !FileUtil::isSafeName(QString::fromStdString(*module->exe_name))) {
        LOG_ERROR("id {} module {}: refused program name {}", taskId, module->name, *module->exe_name);
        fail(task, tr("无效文件名"));
        return false;
    }
    // The last chance to honour a pause or removal: an installer is not stopped halfway.
    if (stop.load()) {
        fail(task, QStringLiteral("Shutdown"));
        return false;
    }
    if (statusOf(task) != INSTALLING) return false;
    QString reason;
    const auto stopped = [this] { return stop.load(); };
    if (ModuleUtil::installModule(*module, stopped, &reason)) return true;
    LOG_ERROR("id {} install module {} fail: {}", taskId, module->name, reason);
    // What the runner said, where it said something: the user can act on a missing Wine.
    fail(task, stop.load()        ? QStringLiteral("Shutdown")
               : reason.isEmpty() ? tr("安装组件失败2")
                                  : tr("安装组件失败：%1").arg(reason));
    return false;
}

bool DownloadMgr::runOnGuiAndWait(std::function<bool()> f) {
    if (!Handler::instance) return f();
    const auto ok = std::make_shared<std::atomic<bool>>(false);
    // The GUI thread no longer runs events once `stop` is set; the wait then gives up.
    const TaskWait::Outcome outcome = TaskWait::forGui([ok, f = std::move(f)] { *ok = f(); }, kGuiWaitMs,
                                                       [this] { return stop.load(); }, this);
    return outcome == TaskWait::Outcome::Done && ok->load();
}

bool DownloadMgr::finishGame(int32_t gameId, QString& reason) {
    db::Game game;
    if (!DbUtil::getById(gameId, game)) {
        // The game would be on disk but never in the library.
        LOG_ERROR("finished game {} has no row", gameId);
        reason = tr("游戏库中没有该游戏");
        return false;
    }
    game.update_time = TimeUtil::nowSeconds();
    game.installed = true;
    GameUtil::fillGameNames(game);
    if (!DbUtil::replace(game)) return false;
    emit dbGameFinished(uint64_t(game.id));
    return true;
}

bool DownloadMgr::finishEmulator(int32_t emulatorId) {
    db::Emulator emulator;
    if (!DbUtil::getById(emulatorId, emulator)) return true;
    emulator.installed = true;
    return DbUtil::replace(emulator);
}
