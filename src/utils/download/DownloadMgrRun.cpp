// The run of one download task on the worker: mirror choice and sizes, the transfers into partial
// files, the digest check, unpacking and the completion of each item.

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

#include "db/DbUtil.h"
#include "utils/core/FileUtil.h"
#include "utils/core/Handler.h"
#include "utils/core/Log.h"
#include "utils/core/Md5.h"
#include "utils/core/TimeUtil.h"
#include "utils/core/Uri.h"
#include "utils/download/DownloadMgr.h"
#include "utils/download/ModuleUtil.h"
#include "utils/download/ZipUtil.h"
#include "utils/emulator/GameUtil.h"
#include "utils/net/ZQHttp.h"

namespace {

// Received bytes are collected up to this much before they go to the partial file in one write.
constexpr std::size_t kWriteChunk = std::size_t(1) << 20;
constexpr time_t kReadTimeoutSec = 30;
const QString kPartialSuffix = QStringLiteral(".cache");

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

// The first byte's offset in a "bytes first-last/length" header; -1 when there is none.
int64_t contentRangeStart(const std::string& value) {
    const std::string prefix = "bytes ";
    if (value.compare(0, prefix.size(), prefix) != 0) return -1;
    int64_t start = 0;
    std::size_t i = prefix.size();
    if (i >= value.size() || value[i] < '0' || value[i] > '9') return -1;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        if (start > (INT64_MAX - 9) / 10) return -1;
        start = start * 10 + (value[i] - '0');
    }
    return i < value.size() && value[i] == '-' ? start : -1;
}

int64_t fileSizeOf(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

}  // namespace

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
        if (copy.urls.empty()) {
            // Only when the item lost its addresses after they were measured.
            fail(task, tr("无效地址(-2)"));
            return leaveRun(task);
        }

        QStringList fetched;
        for (std::size_t i = 0; i < copy.urls.size(); ++i) {
            if (stop.load()) {
                fail(task, QStringLiteral("Shutdown"));
                return leaveRun(task);
            }
            if (statusOf(task) != DOWNLOADING) return leaveRun(task);
            const QString target = getFilePath(copy, copy.urls[i]);
            if (target.isEmpty()) {
                fail(task, tr("无效文件名"));
                return leaveRun(task);
            }
            {
                std::lock_guard<std::recursive_mutex> lock(mutex);
                task->filePath = target;
                task->title = copy.fileName == task->name
                                  ? task->name
                                  : QStringLiteral("%1 - %2").arg(task->name, copy.fileName);
            }
            if (!download(task, item, i, target)) return leaveRun(task);
            fetched.append(target);
        }
        LOG_INFO("download success. filename {}", copy.fileName);
        if (!completeItem(task, item, fetched)) return false;
    }

    if (!advance(task, {DOWNLOADING}, FINISHED, QString(), true)) return leaveRun(task);
    return true;
}

bool DownloadMgr::measureItem(const std::shared_ptr<DownloadTask>& task,
                              const std::shared_ptr<tagDownloadTaskItem>& item) {
    tagDownloadTaskItem copy;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        copy = *item;
    }
    QString taskName;
    int64_t taskId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        taskName = task->name;
        taskId = task->id;
    }

    if (!copy.multiVolume) {
        // The first mirror that answers; one at a time, so a shutdown is not held up by the rest.
        QString chosen;
        for (const tagDownloadTaskItemUrl& url : copy.urls) {
            if (stop.load()) {
                fail(task, QStringLiteral("shutdown"));
                return false;
            }
            if (statusOf(task) != READY) return leaveRun(task);
            if (url.url.isEmpty()) continue;
            if (!ZQHttp::getUrlEffective({url.url.toStdString()}).empty()) {
                chosen = url.url;
                break;
            }
        }
        std::lock_guard<std::recursive_mutex> lock(mutex);
        item->urls.clear();
        if (!chosen.isEmpty()) {
            tagDownloadTaskItemUrl url;
            url.url = chosen;
            item->urls.push_back(url);
        }
    }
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

    for (std::size_t i = 0; i < copy.urls.size(); ++i) {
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
        const uint64_t length =
            splitUrl(address.toStdString(), origin, path) ? ZQHttp::getContentLength(origin, path) : 0;
        if (length == 0) {
            LOG_ERROR("download fail. name:{}, invalid url:{}", taskName, address);
            fail(task, tr("无效地址(-3)"));
            return leaveRun(task);
        }
        LOG_DEBUG("url {} total size {}", address, length);
        const int64_t cached = fileSizeOf(target + kPartialSuffix);
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (i < item->urls.size() && item->urls[i].url == address) {
                item->urls[i].totalSize = int64_t(length);
                item->urls[i].cacheSize = cached;
                item->urls[i].downloadedSize = 0;
            }
        }
        LOG_DEBUG("url {} cache size {}", address, cached);
    }
    return true;
}

bool DownloadMgr::download(const std::shared_ptr<DownloadTask>& task,
                           const std::shared_ptr<tagDownloadTaskItem>& item, std::size_t urlIndex,
                           const QString& target) {
    tagDownloadTaskItem copy;
    tagDownloadTaskItemUrl url;
    QString taskName;
    int64_t taskId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        copy = *item;
        taskName = task->name;
        taskId = task->id;
        if (urlIndex >= copy.urls.size()) {
            fail(task, tr("无效地址(-2)"));
            return false;
        }
        url = copy.urls[urlIndex];
    }
    // Writes to this address's entry, as long as it is still the one being fetched.
    auto updateUrl = [&](const std::function<void(tagDownloadTaskItemUrl&)>& change) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (urlIndex < item->urls.size() && item->urls[urlIndex].url == url.url) change(item->urls[urlIndex]);
    };

    LOG_INFO("save filepath {}, url {}", target, url.url);
    FileUtil::createDirs(copy.saveDir);

    const bool checkDigest = !copy.multiVolume && !copy.md5.empty();
    if (checkDigest) {
        const QString existing = copy.saveDir + QLatin1Char('/') + copy.fileName;
        if (QFileInfo(existing).isFile() && sameDigest(fileMd5(existing), copy.md5)) {
            LOG_DEBUG("task item {}, md5 ok {}", copy.id, copy.md5);
            return true;
        }
    }

    const QString partial = target + kPartialSuffix;
    const int64_t total = url.totalSize;
    // The partial file becomes the target only complete, and only a file that matches its digest
    // is left there.
    auto finishFile = [&]() -> bool {
        const int64_t size = fileSizeOf(partial);
        if (size != total) {
            LOG_ERROR("download fail. {} holds {} bytes of {}", partial, size, total);
            fail(task, tr("文件大小不符"));
            return false;
        }
        if (!FileUtil::rename(partial, target)) {
            LOG_ERROR("download fail. cannot rename {} to {}", partial, target);
            fail(task, tr("重命名文件失败"));
            return false;
        }
        if (checkDigest) {
            const std::string actual = fileMd5(target);
            if (!sameDigest(actual, copy.md5)) {
                LOG_ERROR("download fail. md5 of {} is {}, expected {}", target, actual, copy.md5);
                FileUtil::remove(target);
                fail(task, tr("文件校验失败"));
                return false;
            }
        }
        return true;
    };

    int64_t offset = fileSizeOf(partial);
    if (offset != url.cacheSize) updateUrl([offset](tagDownloadTaskItemUrl& u) { u.cacheSize = offset; });
    if (offset == total) return finishFile();
    if (offset > total) {
        offset = 0;
        updateUrl([](tagDownloadTaskItemUrl& u) { u.cacheSize = 0; });
    }

    QFile file(partial);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Unbuffered | (offset > 0 ? QIODevice::Append : QIODevice::Truncate);
    if (!file.open(mode)) {
        LOG_ERROR("download fail. cannot open {}: {}", partial, file.errorString());
        fail(task, tr("打开文件失败"));
        return false;
    }
    {
        int64_t sum = 0;
        for (const tagDownloadTaskItemUrl& u : copy.urls) sum += u.totalSize;
        LOG_DEBUG("download. filename {} total size {}", copy.fileName, sum);
    }

    std::string origin, path;
    std::shared_ptr<httplib::Client> client;
    if (splitUrl(url.url.toStdString(), origin, path)) client = makeClient(origin);
    if (!client) {
        LOG_ERROR("download fail. name:{}, invalid url:{}", taskName, url.url);
        fail(task, tr("无效地址(-3)"));
        return false;
    }
    client->set_read_timeout(kReadTimeoutSec, 0);
    httplib::Headers headers;
    if (offset > 0) headers.emplace("Range", "bytes=" + std::to_string(offset) + "-");

    enum class Abort { None, Status, BadRange, Write, Cancelled };
    Abort abort = Abort::None;
    int status = 0;
    std::string phrase, location;
    httplib::Headers answerHeaders;
    std::string buffer;
    buffer.reserve(kWriteChunk);
    auto flush = [&]() -> bool {
        if (buffer.empty()) return true;
        const qint64 written = file.write(buffer.data(), qint64(buffer.size()));
        const bool complete = written == qint64(buffer.size());
        buffer.clear();
        return complete;
    };

    auto onResponse = [&](const httplib::Response& res) -> bool {
        status = res.status;
        phrase = res.reason;
        answerHeaders = res.headers;
        location = res.location;
        if (res.status == 206) {
            // Appending any other part than the one asked for would corrupt the file.
            const int64_t start = contentRangeStart(res.get_header_value("Content-Range"));
            if (start != offset) {
                LOG_ERROR("download fail. asked for bytes from {}, got \"{}\"", offset,
                          res.get_header_value("Content-Range"));
                abort = Abort::BadRange;
                return false;
            }
            return true;
        }
        if (res.status == 200) {
            if (offset > 0) {
                // The whole file instead of the rest: start the partial file over.
                LOG_WARN("range ignored by {}, fetching from the start", url.url);
                if (!file.resize(0)) {
                    abort = Abort::Write;
                    return false;
                }
                offset = 0;
                updateUrl([](tagDownloadTaskItemUrl& u) { u.cacheSize = 0; });
            }
            return true;
        }
        // An error page must never reach the partial file.
        abort = Abort::Status;
        return false;
    };
    auto onData = [&](const char* data, std::size_t length) -> bool {
        buffer.append(data, length);
        if (buffer.size() >= kWriteChunk && !flush()) {
            abort = Abort::Write;
            return false;
        }
        return true;
    };

    const auto interval = std::chrono::milliseconds(std::max(0, progressIntervalMs.load()));
    std::chrono::steady_clock::time_point lastReport;
    bool reported = false;
    uint64_t received = 0;
    auto onProgress = [&](uint64_t current, uint64_t expected) -> bool {
        received = current;
        const auto now = std::chrono::steady_clock::now();
        const bool report = !reported || current == expected || now - lastReport >= interval;
        std::optional<DownloadInfo> info;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (report) {
                lastReport = now;
                reported = true;
                task->lastProgressTime = TimeUtil::nowSeconds();
                if (urlIndex < item->urls.size() && item->urls[urlIndex].url == url.url)
                    item->urls[urlIndex].downloadedSize = int64_t(current);
            }
            if (task->status != DOWNLOADING) {
                abort = Abort::Cancelled;
                return false;
            }
            if (report) info = snapshot(task);
        }
        if (info) {
            LOG_DEBUG("name {}, progress {}", info->name, info->progress());
            emit taskStatusChanged(*info);
        }
        if (stop.load()) {
            fail(task, QStringLiteral("Shutdown"));
            abort = Abort::Cancelled;
            return false;
        }
        return true;
    };

    const httplib::Result result = client->Get(path, headers, onResponse, onData, onProgress);
    const bool flushed = flush();
    file.close();
    updateUrl([received](tagDownloadTaskItemUrl& u) { u.downloadedSize = int64_t(received); });

    if (result && (result->status == 200 || result->status == 206)) {
        if (!flushed) {
            LOG_ERROR("download fail. cannot write {}", partial);
            fail(task, tr("写入文件失败"));
            return false;
        }
        return finishFile();
    }
    if (result && abort == Abort::None) {
        // An answer that never reached the handler (no body, or a redirect that was not followed).
        status = result->status;
        phrase = result->reason;
        answerHeaders = result->headers;
        location = result->location;
        abort = Abort::Status;
    }

    switch (abort) {
        case Abort::Status: {
            std::string dump = "header: ";
            for (const auto& [name, value] : answerHeaders) dump += name + ": " + value + ", ";
            dump += "location: " + location;
            LOG_ERROR("{}", dump);
            LOG_ERROR("request error. http code:{}, reason:{}, task->id {}, name:{}, status:{}", status,
                      phrase, taskId, taskName, taskStatusName(statusOf(task)));
            fail(task, QStringLiteral("%1(%2)").arg(QString::fromStdString(phrase)).arg(status), true);
            return false;
        }
        case Abort::BadRange:
            fail(task, tr("续传位置错误"));
            return false;
        case Abort::Write:
            LOG_ERROR("download fail. cannot write {}", partial);
            fail(task, tr("写入文件失败"));
            return false;
        case Abort::Cancelled:
            return false;
        case Abort::None:
            break;
    }

    const httplib::Error error = result.error();
    if (error == httplib::Error::Canceled) return false;
    const std::string text = httplib::to_string(error);
    LOG_ERROR("request error. code:{}, reason:{}, task->id {}, name:{}, status:{}", int(error), text, taskId,
              taskName, taskStatusName(statusOf(task)));
    fail(task, QStringLiteral("%1 (%2)").arg(tr("网络错误"), QString::fromStdString(text)), true);
    return false;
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

    if ((copy.multiVolume || copy.unzip) && !fetched.isEmpty()) {
        if (!advance(task, {DOWNLOADING}, UNZIPING, QString(), true)) return leaveRun(task);
        // A split archive is read from its first volume; it is unpacked once.
        const QString first = fetched.first();
        LOG_DEBUG("extract file {}", first);
        // Stops at shutdown, pause, removal or restart with the folder untouched and the archive
        // kept; it deletes the downloaded files itself, never an entry unpacked under their name.
        const auto stopped = [this, &task] {
            if (stop.load()) fail(task, QStringLiteral("Shutdown"));
            return statusOf(task) != UNZIPING;
        };
        if (!ZipUtil::extract(first, copy.saveDir, stopped, copy.unzip ? fetched : QStringList())) {
            LOG_ERROR("id {} unzip{} {} fail.", taskId, copy.multiVolume ? 1 : 2, first);
            fail(task, copy.multiVolume ? tr("解压缩失败1") : tr("解压缩失败2"));
            return leaveRun(task);
        }
        if (statusOf(task) != UNZIPING) return leaveRun(task);
    }

    // A pause, removal or restart that came during the last transfer or the unpacking.
    const int now = statusOf(task);
    if (now != DOWNLOADING && now != UNZIPING) return leaveRun(task);

    switch (copy.type) {
        case ITEM_GAME:
            // Posted before FINISHED is signalled, so the GUI thread completes the game first.
            Handler::runInMain(this, [this, id = copy.sourceId] { finishGame(id); });
            break;
        case ITEM_EMULATOR:
            Handler::runInMain(this, [this, id = copy.sourceId] { finishEmulator(id); });
            break;
        case ITEM_MODULE: {
            if (!advance(task, {DOWNLOADING, UNZIPING}, INSTALLING, QString(), true)) return leaveRun(task);
            const int64_t moduleId = int64_t(copy.id) - 10000;
            std::optional<apifox::Module> module = ModuleUtil::findModule(moduleId);
            if (!module) {
                LOG_ERROR("id {} not exist module id {}", taskId, moduleId);
                fail(task, tr("安装组件失败1"));
                return leaveRun(task);
            }
            if (module->exe_name && !FileUtil::isSafeName(QString::fromStdString(*module->exe_name))) {
                LOG_ERROR("id {} module {}: refused program name {}", taskId, module->name,
                          *module->exe_name);
                fail(task, tr("无效文件名"));
                return leaveRun(task);
            }
            // The last chance to honour a pause or removal: an installer is not stopped halfway.
            if (stop.load()) {
                fail(task, QStringLiteral("Shutdown"));
                return leaveRun(task);
            }
            if (statusOf(task) != INSTALLING) return leaveRun(task);
            if (!ModuleUtil::installModule(*module, [this] { return stop.load(); })) {
                LOG_ERROR("id {} install module {} fail", taskId, module->name);
                fail(task, stop.load() ? QStringLiteral("Shutdown") : tr("安装组件失败2"));
                return leaveRun(task);
            }
            break;
        }
        default:
            break;
    }

    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        item->finished = true;
    }
    advance(task, {UNZIPING, INSTALLING}, DOWNLOADING, QString(), false);
    return true;
}

void DownloadMgr::finishGame(int32_t gameId) {
    db::Game game;
    if (!DbUtil::getById(gameId, game)) {
        LOG_WARN("finished game {} has no row", gameId);
        return;
    }
    game.update_time = TimeUtil::nowSeconds();
    game.installed = true;
    GameUtil::fillGameNames(game);
    DbUtil::replace(game);
    emit dbGameFinished(uint64_t(game.id));
}

void DownloadMgr::finishEmulator(int32_t emulatorId) {
    db::Emulator emulator;
    if (!DbUtil::getById(emulatorId, emulator)) return;
    emulator.installed = true;
    DbUtil::replace(emulator);
}
