// The download, upload and feedback requests of ZQHttp.

#include <httplib.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/AppConfig.h"
#include "base/FileUtil.h"
#include "base/Uri.h"
#include "base/Version.h"
#include "platform/SocketCut.h"
#include "platform/SystemSummary.h"
#include "records/JsonField.h"
#include "system/ComputerUtil.h"
#include "webapi/HttpClient.h"
#include "webapi/NetError.h"
#include "webapi/SecretMask.h"
#include "webapi/ZQHttp.h"

namespace {

const std::string kRule = "+-------+-----------------------------------";
constexpr char kUploadPath[] = "/index/index/upload";
constexpr char kFeedbackPath[] = "/index/index/feedback/";

// The content types the HTTP library gives file extensions (its own lookup is not public in the
// packaged build); an unknown extension gets none, as there.
std::string contentTypeOf(const std::string& fileName) {
    static const std::pair<const char*, const char*> types[] = {
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"txt", "text/plain"},
        {"vtt", "text/vtt"},
        {"apng", "image/apng"},
        {"avif", "image/avif"},
        {"bmp", "image/bmp"},
        {"gif", "image/gif"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"mp4", "video/mp4"},
        {"mpeg", "video/mpeg"},
        {"webm", "video/webm"},
        {"mp3", "audio/mp3"},
        {"mpga", "audio/mpeg"},
        {"weba", "audio/webm"},
        {"wav", "audio/wave"},
        {"otf", "font/otf"},
        {"ttf", "font/ttf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"7z", "application/x-7z-compressed"},
        {"atom", "application/atom+xml"},
        {"pdf", "application/pdf"},
        {"json", "application/json"},
        {"rss", "application/rss+xml"},
        {"tar", "application/x-tar"},
        {"xht", "application/xhtml+xml"},
        {"xhtml", "application/xhtml+xml"},
        {"xslt", "application/xslt+xml"},
        {"xml", "application/xml"},
        {"gz", "application/gzip"},
        {"zip", "application/zip"},
        {"wasm", "application/wasm"},
    };
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return {};
    const std::string extension = fileName.substr(dot + 1);
    for (const auto& [ext, type] : types)
        if (extension == ext) return type;
    return {};
}

// The leading decimal digits of a header value; 0 when there are none or they overflow.
uint64_t leadingNumber(const std::string& text) {
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        const auto digit = uint64_t(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

nlohmann::json deviceInformation() {
    const platform::SystemSummary summary;
    nlohmann::json info = nlohmann::json::object();
    info["v"] = fmt::format("{}-{}", zq::kVersion, zq::kBuildId);

    double screenRatio = 1.0;
    QSize screenSize;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        screenRatio = primary->devicePixelRatio();
        screenSize = primary->size();
    }
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const double appRatio = app ? app->devicePixelRatio() : screenRatio;
    info["size"] =
        fmt::format("{}*{}", int(screenSize.width() * appRatio), int(screenSize.height() * appRatio));
    info["dpi"] = screenRatio;

    info["bit"] = platform::SystemSummary::nativeBits();
    info["machineHostName"] = QSysInfo::machineHostName().toStdString();
    info["kernelVersion"] = QSysInfo::kernelVersion().toStdString();
    info["prettyProductName"] = QSysInfo::prettyProductName().toStdString();

    const QString cpu = summary.processorName();
    if (!cpu.isEmpty()) info["cpu"] = cpu.toStdString();
    nlohmann::json gpus = nlohmann::json::array();
    for (const QString& gpu : summary.graphicsAdapters()) gpus.push_back(gpu.toStdString());
    info["gpu"] = std::move(gpus);
    return info;
}

}  // namespace

int ZQHttp::getDownloadUrl(uint64_t gameId, apifox::DownloadUrl& out, ErrorText errorText) {
    const std::string clientParams = getClientParams();
    const std::string cacheKey = "getDownloadUrl" + std::to_string(gameId) + clientParams;
    const AppConfig::Values settings = AppConfig::instance ? AppConfig::instance->get() : AppConfig::Values();
    const FormParams form = {
        {"action", "downfile"},
        {"clientparams", clientParams},
        {"gameid", std::to_string(gameId)},
        {"model", "user"},
        {"source", "pc"},
        {"ticket", settings.Ticket.toStdString()},
        {"uid", settings.Uid.toStdString()},
    };
    return loopPost(out, STORE_HOST, "/clientapi/", form, errorText, cacheKey);
}

namespace {

constexpr int kMaxRedirects = 20;
// How often a bounded exchange looks at its deadline and at whether it is still wanted.
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One exchange that also ends at the deadline (NoAnswer) or once `stopped` says so (Canceled), in
// whatever phase it is: the library's own time-outs bound each wait for a piece of the answer, never
// the whole, and its stop waits for a connect under way to end. A watcher beside the exchange cuts
// the socket instead, which ends a connect as well as a read at once.
HttpReply boundedExchange(httplib::Client& client, RequestKind kind,
                          const std::function<httplib::Result(httplib::Client&)>& send,
                          const std::optional<Clock::time_point>& deadline,
                          const ZQHttp::StopCheck& stopped) {
    if (!deadline && !stopped) return exchange(client, kind, send);
    platform::SocketCut cut;
    client.set_socket_options([&cut](socket_t socket) { cut.hold(socket); });
    struct Watch {
        std::mutex mutex;
        std::condition_variable wake;
        bool over = false;
        NetError why = NetError::None;
    } watch;
    std::thread watcher([&] {
        std::unique_lock<std::mutex> lock(watch.mutex);
        while (!watch.over) {
            if (watch.why == NetError::None) {
                if (stopped && stopped())
                    watch.why = NetError::Canceled;
                else if (deadline && Clock::now() >= *deadline)
                    watch.why = NetError::NoAnswer;
                if (watch.why != NetError::None) cut.cut();
            }
            watch.wake.wait_for(lock, kWatchInterval);
        }
    });
    HttpReply reply = exchange(client, kind, send);
    NetError why = NetError::None;
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.over = true;
        why = watch.why;
    }
    watch.wake.notify_all();
    watcher.join();
    client.set_socket_options(nullptr);
    cut.release();
    // An answer that was whole before the cut stands; a quit (the requests stopped) says so itself.
    if (!reply.answered && why != NetError::None && reply.ended != NetError::Canceled) reply.ended = why;
    return reply;
}

}  // namespace

std::string ZQHttp::redirectTarget(const std::string& from, const std::string& location) {
    const QUrl base(QString::fromStdString(from));
    const QUrl next = base.resolved(QUrl(QString::fromStdString(location)));
    const QString scheme = next.scheme().toLower();
    if (!next.isValid() || next.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    if (base.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https")) return {};
    return next.toString(QUrl::FullyEncoded).toStdString();
}

QString ZQHttp::Probe::failureText() const {
    if (error != NetError::None) return netErrorText(error);
    if (!answered) return netErrorText(NetError::Unknown);
    return QStringLiteral("%1(%2)").arg(QString::fromStdString(phrase)).arg(status);
}

ZQHttp::Probe ZQHttp::head(const std::string& address, const HopCheck& allowed, const StopCheck& stopped) {
    Probe probe;
    std::string current = address;
    const int wholeMs = timeoutsSeam().get().probe.wholeMs;
    const std::optional<Clock::time_point> deadline =
        wholeMs > 0 ? std::optional<Clock::time_point>(Clock::now() + std::chrono::milliseconds(wholeMs))
                    : std::nullopt;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (stopped && stopped()) {
            probe.error = NetError::Canceled;
            return probe;
        }
        if (deadline && Clock::now() >= *deadline) {
            LOG_WARN("{} gave no answer within {} ms", SecretMask::address(address), wholeMs);
            probe.error = NetError::NoAnswer;
            return probe;
        }
        if (allowed && !allowed(current)) {
            LOG_WARN("refused address {} (asked for {})", SecretMask::address(current),
                     SecretMask::address(address));
            probe.error = NetError::Offsite;
            return probe;
        }
        std::shared_ptr<httplib::Client> client;
        std::string target;
        try {
            const Uri uri(current);
            const uint32_t port = uri.port != 0 ? uri.port : (uri.scheme == "https" ? 443 : 80);
            // The listed address is asked for its path alone; a redirect's location as it is.
            target = "/" + uri.path + (hop == 0 || uri.query.empty() ? std::string() : "?" + uri.query);
            // makeClient refuses schemes it cannot serve and logs why.
            client =
                makeClient(uri.scheme + "://" + uri.host + ":" + std::to_string(port), RequestKind::Probe);
        } catch (const std::exception&) {
            // The parser's message repeats the whole address, query and password included.
            LOG_DEBUG("unusable address {}", SecretMask::address(current));
        }
        if (!client) {
            probe.error = NetError::Unknown;
            return probe;
        }
        // Each hop is looked at before it is taken.
        client->set_follow_location(false);
        httplib::Headers headers;
        std::string reason;
        const HttpReply reply = boundedExchange(
            *client, RequestKind::Probe,
            [&](httplib::Client& c) {
                httplib::Result result = c.Head(target);
                if (result) {
                    headers = result->headers;
                    reason = result->reason;
                }
                return result;
            },
            deadline, stopped);
        if (!reply.answered) {
            probe.error = reply.ended != NetError::None ? reply.ended : netErrorFromHttplib(reply.error);
            if (reply.ended == NetError::NoAnswer && deadline && Clock::now() >= *deadline)
                LOG_WARN("{} gave no answer within {} ms", SecretMask::address(address), wholeMs);
            return probe;
        }
        const auto header = [&headers](const char* name) -> std::optional<std::string> {
            const auto found = headers.find(name);
            if (found == headers.end()) return std::nullopt;
            return found->second;
        };
        if (isRedirect(reply.status) && header("Location")) {
            current = redirectTarget(current, *header("Location"));
            if (current.empty()) {
                probe.error = NetError::Offsite;
                return probe;
            }
            continue;
        }
        probe.answered = true;
        probe.status = reply.status;
        probe.phrase = reason;
        if (const auto length = header("Content-Length")) probe.length = leadingNumber(*length);
        return probe;
    }
    probe.error = NetError::Redirects;
    return probe;
}

bool ZQHttp::isServiceAddress(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    for (const ServiceHost* base : {&UPDATE_HOST, &STORE_HOST, &API_HOST}) {
        const QUrl host(QString::fromStdString(base->get()));
        const QString hostScheme = host.scheme().toLower();
        if (!host.isValid() || host.host().isEmpty()) continue;
        const int hostDefault = hostScheme == QLatin1String("https") ? 443 : 80;
        if (host.host().compare(url.host(), Qt::CaseInsensitive) == 0 &&
            host.port(hostDefault) == url.port(defaultPort))
            return true;
    }
    return false;
}

std::string ZQHttp::getUrlEffective(const std::vector<std::string>& mirrors, const HopCheck& allowed) {
    for (const std::string& address : mirrors) {
        if (address.empty()) continue;
        const Probe probe = head(address, allowed);
        if (probe.answered && probe.status == 200) return address;
        LOG_DEBUG("invalid url {}: {}", SecretMask::address(address), probe.failureText());
    }
    return {};
}

uint64_t ZQHttp::getContentLength(const std::string& baseAddress, const std::string& path,
                                  const HopCheck& allowed, const StopCheck& stopped) {
    const Probe probe = head(baseAddress + path, allowed, stopped);
    return probe.answered ? probe.length : 0;
}

int ZQHttp::upload(const QStringList& files, std::vector<apifox::UploadResp>& results, ErrorText errorText) {
    const int32_t id = ++requestCounter;
    const std::string host = API_HOST;
    LOG_DEBUG("ID: {}, UPLOAD request\n{}\n|url\t|{}{}\n{}\n", id, kRule, host, kUploadPath, kRule);

    std::shared_ptr<httplib::Client> client;
    if (!files.isEmpty()) {
        client = makeClient(host, RequestKind::Upload);
        if (!client) {
            const std::string text = fmt::format("{}({})", tr("网络错误").toStdString(), BAD_ADDRESS);
            LOG_WARN("ID: {}, http error. {}", id, text);
            if (errorText) *errorText = text;
            return BAD_ADDRESS;
        }
    }

    for (const QString& path : files) {
        const std::string fileName = FileUtil::fileName(path).toStdString();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // Stop here: a later file that goes through must not hide this one.
            LOG_WARN("ID: {}, upload: cannot open {}", id, fileName);
            if (errorText)
                *errorText = tr("无法读取文件：%1").arg(QString::fromStdString(fileName)).toStdString();
            return CANNOT_READ_FILE;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        const FormItems items = {{"file", bytes.toStdString(), fileName, contentTypeOf(fileName)}};
        LOG_DEBUG("ID: {}, {}", id, formatForm(items));

        const HttpReply result = exchange(*client, RequestKind::Upload, [&items](httplib::Client& c) {
            return postForm(c, kUploadPath, items);
        });
        nlohmann::json reply;
        int code = parseRes(result, id, reply, errorText, std::string());
        if (code != 1) return code;

        apifox::UploadResp record;
        try {
            reply.get_to(record);
        } catch (const std::exception& e) {
            printException(e, code, errorText, reply);
            return code;
        }
        if (record.code != 1) {
            // The service refused this file: reported, never counted as sent.
            LOG_WARN("ID: {}, upload refused. {} {}", id, record.code, SecretMask::value(record.msg));
            if (errorText)
                *errorText = record.msg.empty() ? fmt::format("未知异常[{}]", record.code) : record.msg;
            const bool fits = record.code >= std::numeric_limits<int>::min() &&
                              record.code <= std::numeric_limits<int>::max();
            return fits ? int(record.code) : 900;
        }
        results.push_back(std::move(record));
    }
    LOG_DEBUG("ID: {}, upload file success", id);
    return 1;
}

int ZQHttp::feedback(const std::string& desc, const std::vector<apifox::UploadResp>& pictures,
                     const std::string& attach, const std::string& qq, const std::string& mobile,
                     ErrorText errorText) {
    FormItems items;
    auto field = [&items](const char* name, const std::string& value) {
        items.push_back({name, value, std::string(), std::string()});
    };
    field("desc", desc);
    for (const apifox::UploadResp& picture : pictures) {
        if (picture.data)
            field("img_url", picture.data->fullurl);
        else
            LOG_WARN("feedback: an upload result without an address is left out");
    }
    if (!qq.empty()) field("qq", qq);
    if (!mobile.empty()) field("mobile", mobile);
    if (!attach.empty()) field("attach", attach);
    field("macid", ComputerUtil::deviceId());
    field("info", deviceInformation().dump());

    nlohmann::json reply;
    int code = loopPost(reply, API_HOST, kFeedbackPath, items, errorText);
    if (code != 1) return code;

    try {
        int answer = 0;
        std::string message = "success";
        if (reply.is_object()) {
            if (reply.contains("code")) answer = apifox::convertField<std::int32_t>(reply["code"]);
            if (reply.contains("msg")) message = reply["msg"].get<std::string>();
        }
        if (errorText) *errorText = message;
        return answer;
    } catch (const std::exception& e) {
        printException(e, code, errorText, reply);
        return code;
    }
}
