#include "download/DownloadTransfer.h"

#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/LogMask.h"
#include "base/Md5.h"
#include "base/TimeUtil.h"
#include "base/Uri.h"
#include "platform/DiskRoom.h"
#include "webapi/NetError.h"
#include "webapi/ZQHttp.h"

namespace {

// libcurl's receive buffer: one read from the socket hands over up to this much.
constexpr long kReceiveBuffer = 512L * 1024;
// A received block at least this large goes to the partial file as it is; smaller ones are
// collected up to kWriteChunk first, so the file is written in large blocks either way.
constexpr std::size_t kDirectWrite = std::size_t(256) * 1024;
constexpr std::size_t kWriteChunk = std::size_t(1) << 20;
constexpr long kMaxRedirects = 20;
// How long the transfer waits for the socket before it looks at the task's status again.
constexpr int kPollMs = 50;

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

}  // namespace

Seam<TransferBounds>& DownloadTransfer::boundsSeam() {
    static auto* slot = new Seam<TransferBounds>(kBounds);
    return *slot;
}

bool DownloadTransfer::begin() {
    {
        std::lock_guard<std::mutex> lock(mgr.mutex);
        copy = *item;
        taskName = task->name;
        taskId = task->id;
    }
    if (urlIndex >= copy.urls.size()) {
        mgr.fail(task, DownloadMgr::tr("无效地址(-2)"));
        return false;
    }
    url = copy.urls[urlIndex];
    partial = PartialRecord::partialPath(copy, url);
    total = url.totalSize;
    checkDigest = !copy.multiVolume && !copy.md5.empty();
    allowed = DownloadMgr::hopCheckOf(copy);
    return true;
}

bool DownloadTransfer::targetMatchesDigest() const {
    if (!checkDigest) return false;
    const QString existing = copy.saveDir + QLatin1Char('/') + copy.fileName;
    if (!QFileInfo(existing).isFile() || !sameDigest(fileMd5(existing), copy.md5)) return false;
    LOG_DEBUG("task item {}, md5 ok {}", copy.id, copy.md5);
    return true;
}

bool DownloadTransfer::chooseOffset() {
    std::optional<PartialRecord> info = PartialRecord::read(partial);
    offset = PartialRecord::fileSize(partial);
    if (offset > 0 && (!info || info->url != url.url || info->length != total)) {
        LOG_INFO("partial file {} is not of {} ({} bytes): starting over", partial, shownAddress(url.url),
                 total);
        offset = 0;
        info.reset();
    } else if (offset > 0 && info->resumeValidator().empty()) {
        // Nothing would tell the rest of this file from the rest of a changed one.
        LOG_INFO("partial file {} has no validator from {}: starting over", partial, shownAddress(url.url));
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

bool DownloadTransfer::roomForRest() {
    const int64_t needed = total - offset;
    QStorageInfo storage(copy.saveDir);
    storage.refresh();
    // A folder whose file system cannot be asked is left to the writes to find out.
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0) return true;
    const int64_t available = storage.bytesAvailable();
    if (available >= needed) return true;
    LOG_ERROR("download fail. {} needs {} more bytes in {}, which has {}", copy.fileName, needed,
              copy.saveDir, available);
    abort = Abort::NoSpace;
    const QLocale locale;
    mgr.fail(task,
             DownloadMgr::tr("磁盘空间不足：需要 %1，%2 只剩 %3")
                 .arg(locale.formattedDataSize(needed), copy.saveDir, locale.formattedDataSize(available)));
    return false;
}

bool DownloadTransfer::openPartial() {
    std::string origin, path;
    if (!Uri::splitUrl(url.url.toStdString(), origin, path)) {
        LOG_ERROR("download fail. name:{}, invalid url:{}", taskName, shownAddress(url.url));
        mgr.fail(task, DownloadMgr::tr("无效地址(-3)"));
        return false;
    }
    file.setFileName(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append)) {
        LOG_ERROR("download fail. cannot open {}: {}", partial, file.errorString());
        mgr.fail(task, DownloadMgr::tr("打开文件失败"));
        return false;
    }
    stream.reset(file.handle(), file.size(), mgr.writeStepBytes.load(), mgr.writeCostlyNsPerMiB.load());
    int64_t sum = 0;
    for (const tagDownloadTaskItemUrl& u : copy.urls) sum += u.totalSize;
    LOG_DEBUG("download. filename {} total size {}", copy.fileName, sum);
    buffer.reserve(kWriteChunk);
    interval = std::chrono::milliseconds(std::max(0, mgr.progressIntervalMs.load()));
    return true;
}

bool DownloadTransfer::finishFile() {
    const int64_t size = PartialRecord::fileSize(partial);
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
    FileUtil::remove(PartialRecord::recordPath(partial));
    if (!checkDigest) return true;
    const std::string actual = fileMd5(target);
    if (sameDigest(actual, copy.md5)) return true;
    LOG_ERROR("download fail. md5 of {} is {}, expected {}", target, actual, copy.md5);
    // Deleted whole, with its partial record gone too: a retry fetches the file afresh.
    FileUtil::remove(target);
    mgr.fail(task,
             DownloadMgr::tr("文件校验失败：%1")
                 .arg(DownloadMgr::tr(
                     "下载的文件与服务器给出的校验值不符，可能在传输中损坏，已被删除；请点“重试”重新下载")));
    return false;
}

curl_slist* DownloadTransfer::resumeHeaders() const {
    if (offset <= 0 || !resumeInfo) return nullptr;
    const std::string validator = resumeInfo->resumeValidator();
    if (validator.empty()) return nullptr;
    return curl->slist_append(nullptr, ("If-Range: " + validator).c_str());
}

void DownloadTransfer::configure(const std::string& address, const std::string& range,
                                 curl_slist* requestHeaders) {
    const bool secure = address.compare(0, 6, "https:") == 0;
    curl->easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    // A secure address stays secure through its redirects.
    curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The answer's and the body's bounds are drive's (overdue): they end the transfer with their
    // own cause.
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(bounds.connectMs));
    curl->easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    if (offset > 0) curl->easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    if (requestHeaders) curl->easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders);
    curl->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &DownloadTransfer::onHeader);
    curl->easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &DownloadTransfer::onBody);
    curl->easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &DownloadTransfer::onInfo);
    curl->easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

CURLcode DownloadTransfer::drive(CURLM* multi) {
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
        if (const Abort late = overdue(); late != Abort::None) {
            abort = late;
            return CURLE_OK;
        }
        maybeReport(false);
        if (curl->multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    }
}

Status DownloadTransfer::perform(CURLcode& result) {
    const Result<const platform::CurlLibrary*> loaded = platform::CurlLibrary::get();
    if (!loaded) return loaded.status();
    curl = loaded.value();
    easy = curl->easy_init();
    CURLM* multi = curl->multi_init();
    if (!easy || !multi) {
        if (easy) curl->easy_cleanup(easy);
        if (multi) curl->multi_cleanup(multi);
        easy = nullptr;
        LOG_ERROR("download fail. curl could not be set up");
        return Status::cause(Status::Code::Failed);
    }
    const std::string address = url.url.toStdString();
    const std::string range = std::to_string(offset) + "-";
    curl_slist* requestHeaders = resumeHeaders();
    bounds = boundsSeam().get();
    configure(address, range, requestHeaders);
    requested = std::chrono::steady_clock::now();
    curl->multi_add_handle(multi, easy);
    result = drive(multi);
    char* last = nullptr;
    if (curl->easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last) finalUrl = last;
    curl->multi_remove_handle(multi, easy);
    curl->easy_cleanup(easy);
    easy = nullptr;
    curl->multi_cleanup(multi);
    curl->slist_free_all(requestHeaders);
    return Status::success();
}

std::string DownloadTransfer::header(const char* name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (equalsNoCase(it->first, name)) return it->second;
    return {};
}

bool DownloadTransfer::acceptPart() {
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
                 shownAddress(url.url), asked, answered.empty() ? "no validator" : answered, tag);
        abort = Abort::Changed;
        return false;
    }
    return true;
}

bool DownloadTransfer::acceptWhole() {
    if (offset > 0)
        // The validator no longer matched, or the server ignores ranges.
        LOG_WARN("{} answered with the whole file, fetching from the start", shownAddress(url.url));
    // Whatever the partial file held goes only now that a body is known to replace it.
    if (file.size() > 0 && !file.resize(0)) {
        writeError = errno;
        abort = Abort::Write;
        return false;
    }
    stream.reset(file.handle(), 0, mgr.writeStepBytes.load(), mgr.writeCostlyNsPerMiB.load());
    if (offset > 0) restarted = true;
    offset = 0;
    PartialRecord info;
    info.url = url.url;
    info.length = total;
    info.etag = header("ETag");
    info.lastModified = header("Last-Modified");
    if (!PartialRecord::write(partial, info)) LOG_WARN("cannot keep the validator of {}", partial);
    return true;
}

bool DownloadTransfer::decide() {
    decided = true;
    if ((status == 206 || status == 200) && announcesTooMuch(status == 206 ? offset : 0)) {
        abort = Abort::TooLong;
        return false;
    }
    if (status == 206) return acceptPart();
    if (status == 200) return acceptWhole();
    abort = Abort::Status;
    return false;
}

bool DownloadTransfer::announcesTooMuch(int64_t start) const {
    const std::string value = header("Content-Length");
    std::size_t i = 0;
    const int64_t length = readNumber(value, i);
    if (length < 0 || length <= total - start) return false;
    LOG_ERROR("download fail. {} announces {} bytes from {} of a {}-byte file", shownAddress(url.url), length,
              start, total);
    return true;
}

void DownloadTransfer::startResponse(const std::string& line) {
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

size_t DownloadTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<DownloadTransfer*>(self);
    const size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        t.startResponse(line);
        if (!t.hopAllowed(std::string())) return 0;
    } else if (line.empty()) {
        // The end of an answer's headers: a redirect is looked at before curl follows it.
        const bool redirect = t.status >= 300 && t.status < 400 && !t.header("Location").empty();
        if (redirect && !t.hopAllowed(t.header("Location"))) return 0;
        // The answer curl does not go on from begins the body's phase.
        if (!redirect && t.status >= 200 && !t.answered) {
            t.answered = true;
            t.windowStart = std::chrono::steady_clock::now();
            t.windowReceived = t.received;
        }
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
        size_t value = colon + 1;
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
        t.headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
    return length;
}

bool DownloadTransfer::hopAllowed(const std::string& location) {
    if (!allowed) return true;
    char* current = nullptr;
    const std::string from =
        easy && curl->easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current
            ? std::string(current)
            : url.url.toStdString();
    const std::string next = location.empty() ? from : ZQHttp::redirectTarget(from, location);
    if (!next.empty() && allowed(next)) return true;
    LOG_ERROR("download fail. {} led to {} ({}), which is not allowed", shownAddress(url.url),
              Uri::forLog(next.empty() ? location : next), location.empty() ? "answer" : "redirect");
    abort = Abort::Offsite;
    return false;
}

DownloadTransfer::Abort DownloadTransfer::overdue() {
    const auto now = std::chrono::steady_clock::now();
    if (!answered) {
        if (now - requested < std::chrono::milliseconds(bounds.answerMs)) return Abort::None;
        LOG_ERROR("download fail. {} gave no whole answer within {} ms", shownAddress(url.url),
                  bounds.answerMs);
        return Abort::NoAnswer;
    }
    if (now - windowStart < std::chrono::milliseconds(bounds.floorWindowMs)) return Abort::None;
    const int64_t came = received - windowReceived;
    const int64_t floor = bounds.floorBytesPerSecond * bounds.floorWindowMs / 1000;
    // Near the end of the file, what is left of it is enough.
    const int64_t due = std::min(floor, total - offset - windowReceived);
    if (came < due) {
        LOG_ERROR("download fail. {} sent {} bytes in {} ms, under the floor of {} bytes a second",
                  shownAddress(url.url), came,
                  std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart).count(),
                  bounds.floorBytesPerSecond);
        return Abort::TooSlow;
    }
    windowStart = now;
    windowReceived = received;
    return Abort::None;
}

bool DownloadTransfer::flush() {
    if (buffer.empty()) return true;
    const bool complete = append(buffer.data(), buffer.size());
    buffer.clear();
    return complete;
}

bool DownloadTransfer::write(const char* data, size_t length) {
    if (buffer.empty() && length >= kDirectWrite) return append(data, length);
    buffer.append(data, length);
    return buffer.size() < kWriteChunk || flush();
}

bool DownloadTransfer::append(const char* data, size_t length) {
    if (stream.append(data, length)) return true;
    writeError = errno;
    return false;
}

size_t DownloadTransfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<DownloadTransfer*>(self);
    const size_t length = size * count;
    if (!t.decided && !t.decide()) return 0;
    if (t.cancelled()) {
        t.abort = Abort::Cancelled;
        return 0;
    }
    if (t.offset + t.received + int64_t(length) > t.total) {
        t.abort = Abort::TooLong;
        return 0;
    }
    if (!t.write(data, length)) {
        t.abort = Abort::Write;
        return 0;
    }
    t.received += int64_t(length);
    return length;
}

void DownloadTransfer::report() {
    std::optional<DownloadInfo> snap;
    {
        std::lock_guard<std::mutex> lock(mgr.mutex);
        task->lastProgressTime = TimeUtil::nowSeconds();
        if (urlIndex < item->urls.size() && item->urls[urlIndex].url == url.url)
            item->urls[urlIndex].downloadedSize = received;
        if (task->status == DOWNLOADING) snap = DownloadMgr::snapshotLocked(*task);
    }
    if (snap) {
        LOG_DEBUG("name {}, progress {}", snap->name, snap->progress());
        emit mgr.taskStatusChanged(*snap);
    }
}

void DownloadTransfer::maybeReport(bool last) {
    if (received == reportedCount) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && reportedCount >= 0 && now - lastReport < interval) return;
    lastReport = now;
    reportedCount = received;
    report();
}

int DownloadTransfer::onInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<DownloadTransfer*>(self);
    if (t.cancelled()) {
        t.abort = Abort::Cancelled;
        return 1;
    }
    t.maybeReport(false);
    return 0;
}

bool DownloadTransfer::settle(CURLcode result) {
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
        LOG_ERROR("download fail. {} ended at {}, which is not allowed", shownAddress(url.url),
                  Uri::forLog(finalUrl));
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

void DownloadTransfer::discardPartial() {
    FileUtil::remove(partial);
    FileUtil::remove(PartialRecord::recordPath(partial));
    updateUrl([](tagDownloadTaskItemUrl& u) { u.cacheSize = 0; });
}

bool DownloadTransfer::failed(CURLcode result) {
    switch (abort) {
        case Abort::Status: {
            std::string dump = "header: ";
            // A redirect's target may be a signed address; a cookie, a token or a challenge's
            // credentials are shown by their name only, masked as the log masks them.
            for (const auto& [name, value] : headers)
                dump += name + ": " +
                        (equalsNoCase(name, "Location")  ? Uri::forLog(value)
                         : LogMask::isSecretHeader(name) ? std::string(LogMask::kMask)
                                                         : value) +
                        ", ";
            dump += "location: " + Uri::forLog(header("Location"));
            LOG_ERROR("{}", dump);
            LOG_ERROR("request error. http code:{}, reason:{}, task->id {}, name:{}, status:{}", status,
                      phrase, taskId, taskName, taskStatusName(mgr.statusOf(task)));
            mgr.fail(task, QStringLiteral("%1(%2)").arg(QString::fromStdString(phrase)).arg(status), true);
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
        case Abort::Write: {
            LOG_ERROR("download fail. cannot write {}: {}", partial, std::strerror(writeError));
            // What the file still needs: the disk is full now, so this is the room to make.
            const int64_t needed = std::max<int64_t>(0, total - PartialRecord::fileSize(partial));
            mgr.fail(task, WriteFailure::text(platform::fullCauseOf(writeError, copy.saveDir), copy.saveDir,
                                              needed));
            return false;
        }
        case Abort::Cancelled:
            if (mgr.stop.load()) mgr.fail(task, QStringLiteral("Shutdown"));
            return false;
        case Abort::TooLong: {
            // Whatever came is not the file: it goes, so a server cannot fill the disk with it.
            LOG_ERROR("download fail. {} sent more than the file's {} bytes", shownAddress(url.url), total);
            discardPartial();
            mgr.fail(task, DownloadMgr::tr("服务器发送的数据超过文件大小（%1），已删除")
                               .arg(QLocale().formattedDataSize(total)));
            return false;
        }
        case Abort::NoSpace:
            return false;  // failed with its reason before the request
        case Abort::NoAnswer:
            mgr.fail(task, netErrorText(NetError::NoAnswer), true);
            return false;
        case Abort::TooSlow:
            // What came is the file's: a later run resumes from it.
            mgr.fail(task, DownloadMgr::tr("下载过慢：服务器在 %1 秒内平均每秒不到 %2，已停止")
                               .arg(QLocale().toString(bounds.floorWindowMs / 1000.0, 'g', 3))
                               .arg(QLocale().formattedDataSize(bounds.floorBytesPerSecond)));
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
              curl->easy_strerror(result), errorText, taskId, taskName, taskStatusName(mgr.statusOf(task)));
    mgr.fail(task, netErrorText(netErrorFromCurl(int(result))), true);
    return false;
}

std::string shownAddress(const QString& address) {
    return Uri::forLog(address.toStdString());
}
