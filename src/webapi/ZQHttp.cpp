#include "webapi/ZQHttp.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "records/JsonField.h"
#include "base/AppConfig.h"
#include "base/Handler.h"
#include "base/Logging.h"
#include "base/RandomUtil.h"
#include "base/TaskWait.h"
#include "base/Uri.h"
#include "webapi/HttpClient.h"
#include "webapi/NetError.h"
#include "webapi/ResponseCache.h"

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

// The service makes the guest's user name of the uid ("游客<uid>"), so it is masked as well.
constexpr std::string_view kSecretNames[] = {"password", "ticket", "uid", "username"};

bool isSecretName(std::string_view name) {
    return std::find(std::begin(kSecretNames), std::end(kSecretNames), name) != std::end(kSecretNames);
}

// The log file holds 1 MiB before it rotates: a longer text would only push everything else out.
constexpr std::size_t kMaxLogText = 1048576;
// Deeper levels are written at this indentation, so a deep reply is not written quadratically.
constexpr std::size_t kMaxIndentLevels = 32;
const char kCut[] = "\n... (cut)";

constexpr auto kLenient = nlohmann::json::error_handler_t::replace;

// Runs a log statement whose text may fail to build (memory): logging never changes a result.
template <typename F>
void logSafely(F&& write) noexcept {
    try {
        write();
    } catch (const std::exception&) {
    }
}

// Index just past the string that starts at the quote at `i`; the text's end when it is unclosed.
std::size_t stringEnd(std::string_view text, std::size_t i) {
    for (std::size_t j = i + 1; j < text.size(); ++j) {
        if (text[j] == '\\')
            ++j;
        else if (text[j] == '"')
            return j + 1;
    }
    return text.size();
}

// Index just past the JSON value that starts at `i` (a string, an object or array with everything
// in it, or a bare word), the text's end when it is unclosed. No recursion: a depth count.
std::size_t valueEnd(std::string_view text, std::size_t i) {
    const char first = text[i];
    if (first == '"') return stringEnd(text, i);
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        for (std::size_t j = i; j < text.size();) {
            const char c = text[j];
            if (c == '"') {
                j = stringEnd(text, j);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return j + 1;
            ++j;
        }
        return text.size();
    }
    std::size_t j = i;
    while (j < text.size() && std::string_view(",}] \t\r\n").find(text[j]) == std::string_view::npos) ++j;
    return j;
}

std::size_t skipSpace(std::string_view text, std::size_t i) {
    while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos) ++i;
    return i;
}

// A JSON string token (quotes included) as the text it stands for; empty when it is not one.
std::string decodedString(std::string_view token) {
    const nlohmann::json value = nlohmann::json::parse(token.begin(), token.end(), nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character at text[i] as a lenient reader of JSON would take it, in lower case, with *next
// just past it: the escape u0077 is 'w', any other escape the character after the backslash (some
// readers drop a backslash they do not know), and whatever is not ASCII the byte 0x80.
char decodedAt(std::string_view text, std::size_t i, std::size_t* next) {
    *next = i + 1;
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
        *next = i + 2;
        c = text[i + 1];
        if (c == 'u' && i + 6 <= text.size()) {
            int unit = 0;
            for (std::size_t k = i + 2; k < i + 6 && unit >= 0; ++k) {
                const int h = hexValue(text[k]);
                unit = h < 0 ? -1 : unit * 16 + h;
            }
            if (unit >= 0) {
                *next = i + 6;
                c = unit < 0x80 ? char(unit) : char(0x80);
            }
        }
    }
    if (static_cast<unsigned char>(c) >= 0x80) return char(0x80);
    return char(std::tolower(static_cast<unsigned char>(c)));
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the secret's name is spelt from text[i] on (escapes decoded, any case) and ends there as a
// word; *end is then just past it.
bool secretNameAt(std::string_view text, std::size_t i, std::string_view name, std::size_t* end) {
    std::size_t at = i;
    for (const char expected : name) {
        if (at >= text.size()) return false;
        std::size_t next = at;
        if (decodedAt(text, at, &next) != expected) return false;
        at = next;
    }
    std::size_t next = at;
    if (at < text.size() && isWordChar(decodedAt(text, at, &next))) return false;
    *end = at;
    return true;
}

// A text that is no valid JSON for the log: as it is up to the first name of a secret, which may
// be written with escapes, then only that name and the count of what follows.
std::string maskFromFirstSecret(std::string_view text) {
    bool wordBefore = false;
    // A name that starts past the cut has its value past it too.
    for (std::size_t i = 0; i < text.size() && i <= kMaxLogText;) {
        std::size_t next = i;
        const char c = decodedAt(text, i, &next);
        if (!wordBefore) {
            for (const std::string_view name : kSecretNames) {
                std::size_t end = 0;
                if (!secretNameAt(text, i, name, &end)) continue;
                std::string out(text.substr(0, std::min(i, kMaxLogText)));
                if (i > kMaxLogText) out += kCut;
                out += name;
                out += "..." + kMask + " (" + std::to_string(text.size() - end) + " bytes not shown)";
                return out;
            }
        }
        wordBefore = isWordChar(c);
        i = next;
    }
    if (text.size() <= kMaxLogText) return std::string(text);
    return std::string(text.substr(0, kMaxLogText)) + kCut;
}

}  // namespace

namespace zqhttp_detail {

std::size_t jsonDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            i = stringEnd(text, i);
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

std::string maskRawSecrets(std::string_view text) {
    // Only in a valid text do the quotes say where every string begins and ends; in any other the
    // scan could take a secret's value for the inside of a string, so everything from the first
    // secret's name on is left out.
    if (!nlohmann::json::accept(text)) return maskFromFirstSecret(text);
    std::string out;
    out.reserve(std::min(text.size(), kMaxLogText) + 16);
    std::size_t i = 0;
    while (i < text.size() && out.size() < kMaxLogText) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t end = stringEnd(text, i);
        const std::string_view token = text.substr(i, end - i);
        if (out.size() + token.size() > kMaxLogText) {
            out += token.substr(0, kMaxLogText - out.size());
            out += kCut;
            return out;
        }
        out += token;
        i = end;
        if (!isSecretName(decodedString(token))) continue;
        const std::size_t colon = skipSpace(text, i);
        if (colon >= text.size() || text[colon] != ':') continue;
        const std::size_t value = skipSpace(text, colon + 1);
        out += text.substr(i, value - i);
        out += "\"" + kMask + "\"";
        i = value < text.size() ? valueEnd(text, value) : value;
    }
    if (i < text.size()) out += kCut;
    return out;
}

std::string logJson(const nlohmann::json& value, int indent) {
    std::string out;
    const auto newline = [&out, indent](std::size_t level) {
        out += '\n';
        out.append(std::min(level, kMaxIndentLevels) * std::size_t(std::max(indent, 0)), ' ');
    };
    struct Frame {
        const nlohmann::json* node;
        nlohmann::json::const_iterator next;
    };
    std::vector<Frame> open;
    // Writes a scalar or an empty container whole; starts a container that has members.
    const auto begin = [&out, &open](const nlohmann::json& v) {
        if (!v.is_structured()) {
            out += v.dump(-1, ' ', false, kLenient);
        } else if (v.empty()) {
            out += v.is_object() ? "{}" : "[]";
        } else {
            out += v.is_object() ? '{' : '[';
            open.push_back({&v, v.cbegin()});
        }
    };
    begin(value);
    while (!open.empty() && out.size() < kMaxLogText) {
        Frame& frame = open.back();
        const nlohmann::json& node = *frame.node;
        if (frame.next == node.cend()) {
            open.pop_back();
            newline(open.size());
            out += node.is_object() ? '}' : ']';
            continue;
        }
        if (frame.next != node.cbegin()) out += ',';
        newline(open.size());
        const auto item = frame.next++;  // frame may move when begin() opens a container
        if (node.is_object()) {
            out += nlohmann::json(item.key()).dump(-1, ' ', false, kLenient);
            out += ": ";
            if (isSecretName(item.key()) && !item->is_null()) {
                out += "\"" + kMask + "\"";
                continue;
            }
        }
        begin(*item);
    }
    if (!open.empty()) out += kCut;
    return out;
}

}  // namespace zqhttp_detail

namespace {

using zqhttp_detail::logJson;
using zqhttp_detail::maskRawSecrets;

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

std::string ZQHttp::transportErrorText(int error) {
    // The one table of network failure texts that the downloads use as well.
    return netErrorText(netErrorFromHttplib(error)).toStdString();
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

HttpReply toReply(httplib::Result&& result) {
    HttpReply reply;
    reply.error = static_cast<int>(result.error());
    if (result) {
        reply.answered = true;
        reply.status = result->status;
        reply.body = std::move(result->body);
        reply.host = result->get_header_value("Host");
    }
    return reply;
}

HttpReply postForm(httplib::Client& client, const std::string& path, const FormItems& items) {
    httplib::MultipartFormDataItems parts;
    parts.reserve(items.size());
    for (const FormItem& item : items)
        parts.push_back({item.name, item.content, item.filename, item.contentType});
    return toReply(client.Post(path, parts));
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
                     value.is_null() ? std::string() : "\n" + logJson(value, 4));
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

        int code = 1;
        std::string text;
        const std::string& replyHost = response.host;
        const bool storeRule =
            STORE_HOST.size() >= replyHost.size() &&
            STORE_HOST.compare(STORE_HOST.size() - replyHost.size(), replyHost.size(), replyHost) == 0;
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
                          response.status, logJson(out, 2), kRule);
        });
        if (code != 1 && errorText) *errorText = std::move(text);
        return code;
    } catch (const std::exception& e) {
        logSafely([&] {
            if (logEnabled(spdlog::level::err)) LOG_ERROR("respBody: [{}]", maskRawSecrets(body));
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
    if (transport != 0)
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
        const std::string text = transport != 0 ? transportErrorText(transport) : networkError(code);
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
    auto client = makeClient(host);
    if (!client) return badAddress(id, errorText);
    const HttpReply result = toReply(client->Get(path));
    client.reset();
    return ZQHttp::parseRes(result, id, out, errorText, cacheKey, check);
}

int post(nlohmann::json& out, const std::string& host, const std::string& path, const FormParams& params,
         const ErrorText& errorText, const std::string& question, const ReplyCheck& check) {
    const std::string cacheKey = ZQHttp::cacheKey(host, question);
    if (!cacheKey.empty() && ResponseCache::readCache(cacheKey, out)) return 1;
    const int32_t id = ++requestCounter;
    if (logEnabled(spdlog::level::debug))
        LOG_DEBUG("ID: {}, POST request\n{}\n|url\t|{}{}\n{}\n{}\n", id, kRule, host, path,
                  formatParams(params), kRule);
    auto client = makeClient(host);
    if (!client) return badAddress(id, errorText);
    const HttpReply result = toReply(client->Post(path, params));
    client.reset();
    return ZQHttp::parseRes(result, id, out, errorText, cacheKey, check);
}

int post(nlohmann::json& out, const std::string& host, const std::string& path, const FormItems& items,
         const ErrorText& errorText, const std::string& question, const ReplyCheck& check) {
    const std::string cacheKey = ZQHttp::cacheKey(host, question);
    if (!cacheKey.empty() && ResponseCache::readCache(cacheKey, out)) return 1;
    const int32_t id = ++requestCounter;
    if (logEnabled(spdlog::level::debug))
        LOG_DEBUG("ID: {}, POST request\n{}\n|url\t|{}{}\n{}\n{}\n", id, kRule, host, path, formatForm(items),
                  kRule);
    auto client = makeClient(host);
    if (!client) return badAddress(id, errorText);
    const HttpReply result = postForm(*client, path, items);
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
