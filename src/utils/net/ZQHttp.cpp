#include "utils/net/ZQHttp.h"

#include <QMetaObject>
#include <QRunnable>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "utils/core/AppConfig.h"
#include "utils/core/Handler.h"
#include "utils/core/RandomUtil.h"
#include "utils/core/Uri.h"
#include "utils/core/ZqUtil.h"
#include "utils/net/ResponseCache.h"

namespace {

// Made-up service addresses; a deployment points them at its own hosts through the environment.
constexpr char kDefaultUpdateHost[] = "http://update.zoqari.example";
constexpr char kDefaultStoreHost[] = "http://store.zoqari.example";
constexpr char kDefaultApiHost[] = "http://api.zoqari.example";
constexpr char kDefaultImageHost[] = "http://img.zoqari.example";
constexpr char kDefaultFaqUrl[] = "http://faq.zoqari.example";
constexpr char kDefaultSiteUrl[] = "http://www.zoqari.example";

const std::string kRule = "+-------+-----------------------------------";
const std::string kMask = "******";

std::string hostSetting(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string host = value && *value ? value : fallback;
    // Paths are appended as they are, each starting with '/'.
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

bool isSecretName(const std::string& name) {
    return name == "password" || name == "ticket" || name == "uid";
}

// A copy of a reply for the log, with the secrets of a registration reply masked wherever they are.
nlohmann::json maskSecrets(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json copy = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            copy[it.key()] = isSecretName(it.key()) && !it.value().is_null() ? nlohmann::json(kMask)
                                                                             : maskSecrets(it.value());
        return copy;
    }
    if (value.is_array()) {
        nlohmann::json copy = nlohmann::json::array();
        for (const auto& item : value) copy.push_back(maskSecrets(item));
        return copy;
    }
    return value;
}

// The same for a raw body that may not even be JSON.
std::string maskRawSecrets(const std::string& body) {
    static const std::regex secret(R"re(("(?:password|ticket|uid)"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\]\s]+))re");
    return std::regex_replace(body, secret, "$1\"" + kMask + "\"");
}

std::string networkError(int code) {
    return fmt::format("{}({})", ZQHttp::tr("网络错误").toStdString(), code);
}

// Forgets the registration in memory; the GUI thread does it, since it reads the settings freely.
void resetTicket() {
    Handler::runInMain([] {
        if (AppConfig::instance) AppConfig::instance->update([](AppConfig::Values& v) { v.Ticket.clear(); });
    });
}

// A request that could not be sent because its base URL was rejected.
int badAddress(int32_t id, const ErrorText& errorText) {
    const int code = ZQHttp::BAD_ADDRESS;
    const std::string text = networkError(code);
    LOG_WARN("ID: {}, http error. {}", id, text);
    if (errorText) *errorText = text;
    return code;
}

}  // namespace

std::string UPDATE_HOST = hostSetting("ZQ_UPDATE_HOST", kDefaultUpdateHost);
std::string STORE_HOST = hostSetting("ZQ_STORE_HOST", kDefaultStoreHost);
std::string API_HOST = hostSetting("ZQ_API_HOST", kDefaultApiHost);
std::string IMAGE_HOST = hostSetting("ZQ_IMAGE_HOST", kDefaultImageHost);
std::string FAQ_URL = hostSetting("ZQ_FAQ_URL", kDefaultFaqUrl);
std::string SITE_URL = hostSetting("ZQ_SITE_URL", kDefaultSiteUrl);

std::atomic<int32_t> requestCounter{RandomUtil::randomInt(100000, 199999)};

void ZQHttp::initHosts() {
    UPDATE_HOST = hostSetting("ZQ_UPDATE_HOST", kDefaultUpdateHost);
    STORE_HOST = hostSetting("ZQ_STORE_HOST", kDefaultStoreHost);
    API_HOST = hostSetting("ZQ_API_HOST", kDefaultApiHost);
    IMAGE_HOST = hostSetting("ZQ_IMAGE_HOST", kDefaultImageHost);
    FAQ_URL = hostSetting("ZQ_FAQ_URL", kDefaultFaqUrl);
    SITE_URL = hostSetting("ZQ_SITE_URL", kDefaultSiteUrl);
}

std::string ZQHttp::transportErrorText(int error) {
    // Our own table, in the library's numbering: the library's names of these errors are not the
    // texts users are shown.
    static const char* const texts[] = {
        "Success",
        "Unknown",
        "Could not establish connection",
        "Failed to bind IP address",
        "Failed to read connection",
        "Failed to write connection",
        "Maximum redirect count exceeded",
        "Connection handling canceled",
        "SSL connection failed",
        "SSL certificate loading failed",
        "SSL server verification failed",
        "Unsupported HTTP multipart boundary characters",
        "Compression failed",
        "Connection timed out",
        "Proxy connection failed",
    };
    if (error < 0 || error >= int(sizeof(texts) / sizeof(texts[0]))) return texts[1];
    return texts[error];
}

std::shared_ptr<httplib::Client> makeClient(const std::string& host) {
    try {
        const Uri uri(host);
        if ((uri.scheme != "http" && uri.scheme != "https") || uri.host.empty() || uri.port > 65535)
            throw std::invalid_argument("not an http or https address with a host: " + host);
        auto client = std::make_shared<httplib::Client>(host);
        if (!client->is_valid()) throw std::invalid_argument("the client refused " + host);
        client->set_connection_timeout(5, 0);
        client->set_keep_alive(false);
        client->set_follow_location(true);
        // No Accept-Encoding: replies come as they are.
        client->set_decompress(false);
        client->enable_server_certificate_verification(true);
        return client;
    } catch (const std::exception& e) {
        LOG_ERROR("invalid address. {}", e.what());
        return nullptr;
    }
}

std::string formatParams(const FormParams& params) {
    std::string body;
    for (const auto& [name, value] : params) {
        if (!body.empty()) body += '&';
        body += name;
        body += '=';
        body += isSecretName(name) ? kMask : value;
    }
    return "|body\t|" + body;
}

std::string formatForm(const FormItems& items) {
    std::string text = "[";
    for (const auto& item : items) {
        text += "{name:" + item.name;
        if (item.content.size() > 50)
            text += " ,content:" + std::to_string(item.content.size()) + " size";
        else if (!item.content.empty())
            text += " ,content:" + (isSecretName(item.name) ? kMask : item.content);
        if (!item.content_type.empty()) text += " ,contentType:" + item.content_type;
        if (!item.filename.empty()) text += " ,filename:" + item.filename;
        text += "}, ";
    }
    text += "]";
    return "|form\t|" + text;
}

void printException(const std::exception& e, int& code, const ErrorText& errorText,
                    const nlohmann::json& value) {
    LOG_WARN("parse json fail. {}{}", e.what(),
             value.is_null() ? std::string() : "\n" + maskSecrets(value).dump(4));
    if (errorText && !errorText->empty()) return;
    code = 900;
    if (errorText) *errorText = ZQHttp::tr("JSON解析错误").toStdString();
}

int ZQHttp::parseRes(const httplib::Result& result, int32_t id, nlohmann::json& out,
                     const ErrorText& errorText, const std::string& cacheKey, const ReplyCheck& check) {
    int code = 1;
    std::string text;
    if (result.error() != httplib::Error::Success) {
        const int e = static_cast<int>(result.error());
        code = 1001 + e;
        text = transportErrorText(e);
    } else if (!result) {
        code = 1000;
        text = networkError(code);
    } else if (result->status != 200) {
        code = result->status;
        text = networkError(code);
    } else {
        const std::string& body = result->body;
        try {
            out = nlohmann::json::parse(body);
            const std::string replyHost = result->get_header_value("Host");
            const bool storeRule =
                STORE_HOST.size() >= replyHost.size() &&
                STORE_HOST.compare(STORE_HOST.size() - replyHost.size(), replyHost.size(), replyHost) == 0;
            if (storeRule) {
                if (out.is_object() && out.contains("status")) {
                    code = out["status"].get<int>();
                    if (code != 1 && errorText) {
                        if (out.contains("msg"))
                            *errorText = out["msg"].get<std::string>();
                        else
                            *errorText = fmt::format("未知异常[{}]", code);
                    }
                    if (code == -9) {
                        resetTicket();
                        if (errorText) *errorText += "（请重新打开软件）";
                    }
                }
            } else if (out.is_object() && out.contains("code")) {
                code = out["code"].get<int>();
                if (code != 1 && errorText) *errorText = fmt::format("未知异常[{}]", code);
            }
            if (code == 1 && !cacheKey.empty() && !body.empty()) {
                bool usable = true;
                if (check) {
                    // The caller reads the reply again and reports a misfit itself; here it only
                    // keeps such a reply out of the cache.
                    try {
                        check(out);
                    } catch (const std::exception&) {
                        usable = false;
                    }
                }
                if (usable) ResponseCache::writeCache(cacheKey, body);
            }
            LOG_DEBUG("ID: {}, response Ok\n{}\n|status\t|{}\n|body\t|\n{}\n{}\n", id, kRule, result->status,
                      maskSecrets(out).dump(2), kRule);
            return code;
        } catch (const std::exception& e) {
            LOG_ERROR("respBody: [{}]", maskRawSecrets(body));
            printException(e, code, errorText, out);
            return code;
        }
    }
    LOG_WARN("ID: {}, http error. {}", id, text);
    if (errorText) *errorText = text;
    return code;
}

int get(nlohmann::json& out, const std::string& path, const ErrorText& errorText, const std::string& cacheKey,
        const ReplyCheck& check) {
    if (!cacheKey.empty() && ResponseCache::readCache(cacheKey, out)) return 1;
    const int32_t id = ++requestCounter;
    const std::string host = API_HOST;
    LOG_DEBUG("ID: {}, GET request\n{}\n|url\t|{}{}\n{}\n", id, kRule, host, path, kRule);
    auto client = makeClient(host);
    if (!client) return badAddress(id, errorText);
    const httplib::Result result = client->Get(path);
    client.reset();
    return ZQHttp::parseRes(result, id, out, errorText, cacheKey, check);
}

int post(nlohmann::json& out, const std::string& host, const std::string& path, const FormParams& params,
         const ErrorText& errorText, const std::string& cacheKey, const ReplyCheck& check) {
    if (!cacheKey.empty() && ResponseCache::readCache(cacheKey, out)) return 1;
    const int32_t id = ++requestCounter;
    LOG_DEBUG("ID: {}, POST request\n{}\n|url\t|{}{}\n{}\n{}\n", id, kRule, host, path, formatParams(params),
              kRule);
    auto client = makeClient(host);
    if (!client) return badAddress(id, errorText);
    const httplib::Result result = client->Post(path, params);
    client.reset();
    return ZQHttp::parseRes(result, id, out, errorText, cacheKey, check);
}

int post(nlohmann::json& out, const std::string& host, const std::string& path, const FormItems& items,
         const ErrorText& errorText, const std::string& cacheKey, const ReplyCheck& check) {
    if (!cacheKey.empty() && ResponseCache::readCache(cacheKey, out)) return 1;
    const int32_t id = ++requestCounter;
    LOG_DEBUG("ID: {}, POST request\n{}\n|url\t|{}{}\n{}\n{}\n", id, kRule, host, path, formatForm(items),
              kRule);
    auto client = makeClient(host);
    if (!client) return badAddress(id, errorText);
    const httplib::Result result = client->Post(path, items);
    client.reset();
    return ZQHttp::parseRes(result, id, out, errorText, cacheKey, check);
}

namespace zqhttp_detail {

bool waitForTask(const std::shared_ptr<LoopWait>& wait, std::function<void()> task) {
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> guard(wait->mutex);
        wait->loop = &loop;
    }
    QThreadPool* pool = THREAD_POOL ? THREAD_POOL : QThreadPool::globalInstance();
    pool->start(QRunnable::create(std::move(task)), 0);

    bool done = false;
    {
        std::lock_guard<std::mutex> guard(wait->mutex);
        done = wait->done;
    }
    // A task that already finished posted its wake-up to this loop; the loop's destruction drops it.
    if (!done) loop.exec(QEventLoop::AllEvents);

    std::lock_guard<std::mutex> guard(wait->mutex);
    // From here on the task finds no loop and leaves everything of the caller alone.
    wait->loop = nullptr;
    return wait->done;
}

void finishLoopWait(LoopWait& wait, int code) {
    std::lock_guard<std::mutex> guard(wait.mutex);
    wait.code = code;
    wait.done = true;
    // Posted under the lock, so the caller cannot destroy the loop between the check and the post;
    // a pending call is removed with the loop.
    if (wait.loop) QMetaObject::invokeMethod(wait.loop, "quit", Qt::QueuedConnection);
}

}  // namespace zqhttp_detail
