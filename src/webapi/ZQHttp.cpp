#include "webapi/ZQHttp.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "base/AppConfig.h"
#include "base/Handler.h"
#include "base/Logging.h"
#include "base/RandomUtil.h"
#include "base/TaskWait.h"
#include "base/Uri.h"
#include "records/JsonField.h"
#include "webapi/HttpClient.h"
#include "webapi/NetError.h"
#include "webapi/ResponseCache.h"
#include "webapi/SecretMask.h"

namespace {

// Made-up service addresses; a deployment points them at its own hosts through the environment.
constexpr char kDefaultUpdateHost[] = "http://update.zoqari.example";
constexpr char kDefaultStoreHost[] = "http://store.zoqari.example";
constexpr char kDefaultApiHost[] = "http://api.zoqari.example";
constexpr char kDefaultImageHost[] = "http://img.zoqari.example";
constexpr char kDefaultFaqUrl[] = "http://faq.zoqari.example";
constexpr char kDefaultSiteUrl[] = "http://www.zoqari.example";

const std::string kRule = "+-------+-----------------------------------";

std::string hostSetting(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string host = value && *value ? value : fallback;
    // Paths are appended as they are, each starting with '/'.
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

// Runs a log statement whose text may fail to build (memory): logging never changes a result.
template <typename F>
void logSafely(F&& write) noexcept {
    try {
        write();
    } catch (const std::exception&) {
    }
}

}  // namespace

namespace zqhttp_detail {

std::size_t jsonDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            i = SecretMask::stringEnd(text, i);
            continue;
        }
        if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
        ++i;
    }
    return deepest;
}

}  // namespace zqhttp_detail

namespace {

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

ServiceHost UPDATE_HOST(hostSetting("ZQ_UPDATE_HOST", kDefaultUpdateHost));
ServiceHost STORE_HOST(hostSetting("ZQ_STORE_HOST", kDefaultStoreHost));
ServiceHost API_HOST(hostSetting("ZQ_API_HOST", kDefaultApiHost));
ServiceHost IMAGE_HOST(hostSetting("ZQ_IMAGE_HOST", kDefaultImageHost));
ServiceHost FAQ_URL(hostSetting("ZQ_FAQ_URL", kDefaultFaqUrl));
ServiceHost SITE_URL(hostSetting("ZQ_SITE_URL", kDefaultSiteUrl));

std::atomic<int32_t> requestCounter{RandomUtil::randomInt(100000, 199999)};

Seam<RequestTimeouts>& ZQHttp::timeoutsSeam() {
    static auto* slot = new Seam<RequestTimeouts>(kTimeouts);
    return *slot;
}

namespace {

// The clients whose exchange is under way, so that a quit can end them. Lives for the whole process:
// pool threads may still end an exchange while statics are torn down.
struct InFlight {
    std::mutex mutex;
    std::set<httplib::Client*> clients;  // under mutex
    std::atomic<bool> stopped{false};
};

InFlight& inFlight() {
    static auto* requests = new InFlight();
    return *requests;
}

// How long stopRequests keeps ending the exchanges that are still registered: one that registered
// just before the stop makes its socket only after it, and is ended on the next round.
constexpr int kStopRoundsMs = 1000;
constexpr int kStopRoundMs = 10;

}  // namespace

void ZQHttp::stopRequests() {
    InFlight& all = inFlight();
    all.stopped = true;
    for (int waited = 0; waited <= kStopRoundsMs; waited += kStopRoundMs) {
        {
            std::lock_guard<std::mutex> lock(all.mutex);
            if (all.clients.empty()) return;
            // Shuts the socket of the exchange under way: its wait for the server ends at once.
            for (httplib::Client* client : all.clients) client->stop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopRoundMs));
    }
    LOG_WARN("requests still under way after they were stopped");
}

void ZQHttp::resumeRequests() {
    inFlight().stopped = false;
}

bool ZQHttp::requestsUnderWay() {
    InFlight& all = inFlight();
    std::lock_guard<std::mutex> lock(all.mutex);
    return !all.clients.empty();
}

Seam<int>& ZQHttp::guiWaitSeam() {
    static auto* slot = new Seam<int>(kGuiWaitMs);
    return *slot;
}

void ZQHttp::initHosts() {
    UPDATE_HOST = hostSetting("ZQ_UPDATE_HOST", kDefaultUpdateHost);
    STORE_HOST = hostSetting("ZQ_STORE_HOST", kDefaultStoreHost);
    API_HOST = hostSetting("ZQ_API_HOST", kDefaultApiHost);
    IMAGE_HOST = hostSetting("ZQ_IMAGE_HOST", kDefaultImageHost);
    FAQ_URL = hostSetting("ZQ_FAQ_URL", kDefaultFaqUrl);
    SITE_URL = hostSetting("ZQ_SITE_URL", kDefaultSiteUrl);
}

Status ZQHttp::statusOf(int code, const ErrorText& errorText) {
    if (code == 1) return Status::success();
    using Code = Status::Code;
    QString words = errorText ? QString::fromStdString(*errorText) : QString();
    Code cause = Code::Refused;
    if (code == 0) {
        cause = words.isEmpty()                            ? Code::Cancelled
                : words == netErrorText(NetError::Timeout) ? Code::TimedOut
                                                           : Code::Refused;
    } else if (code == NO_ANSWER) {
        cause = Code::TimedOut;
    } else if (code == BAD_ADDRESS) {
        cause = Code::Failed;
    } else if (code >= 1000 && code < NO_ANSWER) {
        // 1000: neither an answer nor an error; 1001 on: the library's error number, from 0.
        switch (code == 1000 ? NetError::Unknown : netErrorFromHttplib(code - 1001)) {
            case NetError::Timeout:
            case NetError::NoAnswer:
                cause = Code::TimedOut;
                break;
            case NetError::Canceled:
                cause = Code::Cancelled;
                break;
            default:
                cause = Code::Offline;
                break;
        }
    } else if (code == UNREADABLE || code == CANNOT_READ_FILE || (code >= 100 && code <= 599)) {
        cause = Code::Failed;
    }
    return Status::failure(cause, std::move(words), code);
}

std::string ZQHttp::transportErrorText(int error) {
    // The one table of network failure texts that the downloads use as well.
    return netErrorText(netErrorFromHttplib(error)).toStdString();
}

std::shared_ptr<httplib::Client> makeClient(const std::string& host, RequestKind kind) {
    try {
        const Uri uri(host);
        if ((uri.scheme != "http" && uri.scheme != "https") || uri.host.empty() || uri.port > 65535)
            throw std::invalid_argument("not an http or https address with a host: " + host);
        auto client = std::make_shared<httplib::Client>(host);
        if (!client->is_valid()) throw std::invalid_argument("the client refused " + host);
        const HttpTimeouts timeouts = ZQHttp::timeoutsSeam().get().of(kind);
        client->set_connection_timeout(std::chrono::milliseconds(timeouts.connectMs));
        client->set_read_timeout(std::chrono::milliseconds(timeouts.readMs));
        client->set_write_timeout(std::chrono::milliseconds(timeouts.writeMs));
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

HttpReply exchange(httplib::Client& client, RequestKind kind,
                   const std::function<httplib::Result(httplib::Client&)>& send) {
    InFlight& all = inFlight();
    HttpReply reply;
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        if (all.stopped) {
            reply.error = static_cast<int>(httplib::Error::Canceled);
            reply.ended = NetError::Canceled;
            return reply;
        }
        all.clients.insert(&client);
    }
    const auto started = std::chrono::steady_clock::now();
    httplib::Result result = send(client);
    const auto took = std::chrono::steady_clock::now() - started;
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        all.clients.erase(&client);
        stopped = all.stopped;
    }
    reply.error = static_cast<int>(result.error());
    if (result) {
        reply.answered = true;
        reply.status = result->status;
        reply.body = std::move(result->body);
        reply.host = result->get_header_value("Host");
    }
    // The library reports a read that waited out its time-out like a connection that broke; only
    // the time it took tells them apart.
    const auto readTimeout = std::chrono::milliseconds(ZQHttp::timeoutsSeam().get().of(kind).readMs);
    if (reply.error != 0 && stopped)
        reply.ended = NetError::Canceled;
    else if (result.error() == httplib::Error::Read && took >= readTimeout)
        reply.ended = NetError::NoAnswer;
    return reply;
}

httplib::Result postForm(httplib::Client& client, const std::string& path, const FormItems& items) {
    httplib::MultipartFormDataItems parts;
    parts.reserve(items.size());
    for (const FormItem& item : items)
        parts.push_back({item.name, item.content, item.filename, item.contentType});
    return client.Post(path, parts);
}

namespace {

// The secrets a request sends (the password of a registration, the ticket and uid of the user) are
// masked wherever they show up in the log, whether the request's own line is written or not.
void rememberSecrets(const FormParams& params) {
    for (const auto& [name, value] : params)
        if (SecretMask::isSecretName(name)) SecretMask::remember(value);
}

void rememberSecrets(const FormItems& items) {
    for (const FormItem& item : items)
        if (SecretMask::isSecretName(item.name)) SecretMask::remember(item.content);
}

}  // namespace

std::string formatParams(const FormParams& params) {
    std::string body;
    for (const auto& [name, value] : params) {
        if (!body.empty()) body += '&';
        body += name;
        body += '=';
        body += SecretMask::isSecretName(name) ? std::string(SecretMask::kMask) : SecretMask::value(value);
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
            text += " ,content:" + (SecretMask::isSecretName(item.name) ? std::string(SecretMask::kMask)
                                                                        : SecretMask::value(item.content));
        if (!item.contentType.empty()) text += " ,contentType:" + item.contentType;
        if (!item.filename.empty()) text += " ,filename:" + item.filename;
        text += "}, ";
    }
    text += "]";
    return "|form\t|" + text;
}

namespace {

// The message of a reading failure for the log. The JSON parser quotes the token it stopped at,
// which may be a secret's value whose key is not in sight, so that part is left out.
std::string_view failureMessage(const std::exception& e) {
    const std::string_view message = e.what();
    return message.substr(0, message.find("; last read:"));
}

}  // namespace

void printException(const std::exception& e, int& code, const ErrorText& errorText,
                    const nlohmann::json& value) {
    logSafely([&] {
        if (logEnabled(spdlog::level::warn))
            LOG_WARN("parse json fail. {}{}", failureMessage(e),
                     value.is_null() ? std::string() : "\n" + SecretMask::json(value, 4));
    });
    // A failure this request already reported (an HTTP status, the envelope's refusal) keeps its
    // code and text; whatever the caller's text held before the request does not count.
    if (code != 1) return;
    code = 900;
    if (!errorText) return;
    try {
        *errorText = ZQHttp::tr("JSON解析错误").toStdString();
    } catch (const std::exception&) {
        errorText->clear();
    }
}

namespace {

// The envelope's "status" or "code", read as the records read an integer, within 32 bits.
int envelopeCode(const nlohmann::json& value) {
    return apifox::convertField<std::int32_t>(value);
}

// Steps of parseRes for an HTTP 200 reply: the JSON, the envelope, the cache and the reply log.
// Any failure of them is the reply's reading failure (900); nothing leaves this function.
int readReply(const HttpReply& response, int32_t id, nlohmann::json& out, const ErrorText& errorText,
              const std::string& cacheKey, const ReplyCheck& check) noexcept {
    const std::string& body = response.body;
    try {
        // Everything after this may recurse over the value (readers, copies, the log text).
        const std::size_t depth = zqhttp_detail::jsonDepth(body, ZQHttp::MAX_REPLY_DEPTH);
        if (depth > ZQHttp::MAX_REPLY_DEPTH)
            throw std::length_error(
                fmt::format("reply nested deeper than {} levels", ZQHttp::MAX_REPLY_DEPTH));
        out = nlohmann::json::parse(body);
        // A secret the reply hands out (a registration's uid and ticket) is masked wherever it shows
        // up later, in this reply's other fields too. Remembering it never changes the result.
        logSafely([&] { SecretMask::rememberFrom(out); });

        int code = 1;
        std::string text;
        const std::string& replyHost = response.host;
        const std::string storeHost = STORE_HOST;
        const bool storeRule =
            storeHost.size() >= replyHost.size() &&
            storeHost.compare(storeHost.size() - replyHost.size(), replyHost.size(), replyHost) == 0;
        if (storeRule) {
            if (out.is_object() && out.contains("status")) {
                code = envelopeCode(out["status"]);
                if (code != 1 && errorText) {
                    if (out.contains("msg"))
                        text = out["msg"].get<std::string>();
                    else
                        text = fmt::format("未知异常[{}]", code);
                }
                if (code == -9) {
                    resetTicket();
                    text += "（请重新打开软件）";
                }
            }
        } else if (out.is_object() && out.contains("code")) {
            code = envelopeCode(out["code"]);
            if (code != 1) text = fmt::format("未知异常[{}]", code);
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
        logSafely([&] {
            if (logEnabled(spdlog::level::debug))
                LOG_DEBUG("ID: {}, response Ok\n{}\n|status\t|{}\n|body\t|\n{}\n{}\n", id, kRule,
                          response.status, SecretMask::json(out, 2), kRule);
        });
        if (code != 1 && errorText) *errorText = std::move(text);
        return code;
    } catch (const std::exception& e) {
        logSafely([&] {
            if (logEnabled(spdlog::level::err)) LOG_ERROR("respBody: [{}]", SecretMask::text(body));
        });
        int code = 1;  // no failure of this request was reported before this one
        printException(e, code, errorText, out);
        return code;
    }
}

}  // namespace

int ZQHttp::parseRes(const HttpReply& result, int32_t id, nlohmann::json& out, const ErrorText& errorText,
                     const std::string& cacheKey, const ReplyCheck& check) {
    const int transport = result.error;
    int code = 1;
    if (result.ended == NetError::NoAnswer)
        code = NO_ANSWER;
    else if (result.ended == NetError::Canceled)
        code = CANCELED;
    else if (transport != 0)
        code = 1001 + transport;
    else if (!result.answered)
        code = 1000;
    else if (result.status != 200)
        code = result.status;
    else
        return readReply(result, id, out, errorText, cacheKey, check);

    // The text is this failure's own, whatever the caller's text held before; building it may
    // fail for want of memory, the code stands all the same.
    try {
        const std::string text = result.ended != NetError::None ? netErrorText(result.ended).toStdString()
                                 : transport != 0               ? transportErrorText(transport)
                                                                : networkError(code);
        logSafely([&] { LOG_WARN("ID: {}, http error. {}", id, text); });
        if (errorText) *errorText = text;
    } catch (const std::exception&) {
        if (errorText) errorText->clear();
    }
    return code;
}

std::string ZQHttp::cacheKey(const std::string& host, const std::string& question) {
    if (question.empty()) return {};
    return host + '|' + question;
}

int get(nlohmann::json& out, const std::string& path, const ErrorText& errorText, const std::string& question,
        const ReplyCheck& check) {
    const std::string host = API_HOST;
    const std::string cacheKey = ZQHttp::cacheKey(host, question);
    if (!cacheKey.empty() && ResponseCache::readCache(cacheKey, out)) return 1;
    const int32_t id = ++requestCounter;
    if (logEnabled(spdlog::level::debug))
        LOG_DEBUG("ID: {}, GET request\n{}\n|url\t|{}{}\n{}\n", id, kRule, host, path, kRule);
    auto client = makeClient(host, RequestKind::Query);
    if (!client) return badAddress(id, errorText);
    const HttpReply result =
        exchange(*client, RequestKind::Query, [&path](httplib::Client& c) { return c.Get(path); });
    client.reset();
    return ZQHttp::parseRes(result, id, out, errorText, cacheKey, check);
}

int post(nlohmann::json& out, const std::string& host, const std::string& path, const FormParams& params,
         const ErrorText& errorText, const std::string& question, const ReplyCheck& check) {
    const std::string cacheKey = ZQHttp::cacheKey(host, question);
    if (!cacheKey.empty() && ResponseCache::readCache(cacheKey, out)) return 1;
    const int32_t id = ++requestCounter;
    rememberSecrets(params);
    if (logEnabled(spdlog::level::debug))
        LOG_DEBUG("ID: {}, POST request\n{}\n|url\t|{}{}\n{}\n{}\n", id, kRule, host, path,
                  formatParams(params), kRule);
    auto client = makeClient(host, RequestKind::Query);
    if (!client) return badAddress(id, errorText);
    const HttpReply result = exchange(*client, RequestKind::Query,
                                      [&path, &params](httplib::Client& c) { return c.Post(path, params); });
    client.reset();
    return ZQHttp::parseRes(result, id, out, errorText, cacheKey, check);
}

int post(nlohmann::json& out, const std::string& host, const std::string& path, const FormItems& items,
         const ErrorText& errorText, const std::string& question, const ReplyCheck& check) {
    const std::string cacheKey = ZQHttp::cacheKey(host, question);
    if (!cacheKey.empty() && ResponseCache::readCache(cacheKey, out)) return 1;
    const int32_t id = ++requestCounter;
    rememberSecrets(items);
    if (logEnabled(spdlog::level::debug))
        LOG_DEBUG("ID: {}, POST request\n{}\n|url\t|{}{}\n{}\n{}\n", id, kRule, host, path, formatForm(items),
                  kRule);
    auto client = makeClient(host, RequestKind::Query);
    if (!client) return badAddress(id, errorText);
    const HttpReply result = exchange(*client, RequestKind::Query, [&path, &items](httplib::Client& c) {
        return postForm(c, path, items);
    });
    client.reset();
    return ZQHttp::parseRes(result, id, out, errorText, cacheKey, check);
}

namespace zqhttp_detail {

bool runLooped(std::function<int()> exchange, const ErrorText& errorText, int& code) {
    code = 0;
    if (!Handler::isGuiThread()) {
        code = exchange();
        return true;
    }
    struct State {
        std::mutex mutex;
        int code = 0;
    };
    const auto state = std::make_shared<State>();
    const int boundMs = ZQHttp::guiWaitSeam().get();
    const TaskWait::Outcome outcome = TaskWait::forPool(
        [state, exchange = std::move(exchange)] {
            const int answer = exchange();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->code = answer;
        },
        boundMs);
    if (outcome == TaskWait::Outcome::Done) {
        std::lock_guard<std::mutex> lock(state->mutex);
        code = state->code;
        return true;
    }
    if (outcome == TaskWait::Outcome::TimedOut) {
        LOG_WARN("the GUI thread gave up a request after {} ms", boundMs);
        if (errorText) *errorText = netErrorText(NetError::Timeout).toStdString();
    }
    return false;
}

}  // namespace zqhttp_detail
