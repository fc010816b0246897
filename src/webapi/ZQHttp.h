#pragma once
// The web service's client: its base URLs, one HTTP client per request, the request logs, the reply
// check and one static operation per request. Owns the base URLs and the request counter; a request
// owns its client.
//
// Which calls may wait on the GUI thread:
// - The looped ones (loopPost, loopGet and the operations marked "looped" below: getClassifyGames,
//   getGameInfo, getGameNames, contactUs, registerUser, getPcVersion, getDownloadUrl, feedback).
//   On the GUI thread the request runs on the pool while the caller waits in a nested event loop
//   (TaskWait::forPool): the window keeps painting, and the wait ends after guiWaitSeam() ms at the
//   latest. On any other thread they block like the plain ones: a pool thread never waits for a
//   second task of its own pool.
// - Everything else (get/post and the plain operations) blocks the calling thread for the whole
//   exchange: never call it on the GUI thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/Seam.h"
#include "base/Status.h"
#include "records/CarouselResp.h"
#include "records/ContactUs.h"
#include "records/DownloadUrl.h"
#include "records/EmulatorBase.h"
#include "records/Featured.h"
#include "records/Game.h"
#include "records/GameList.h"
#include "records/ModuleResp.h"
#include "records/UpdateInfo.h"
#include "records/UploadResp.h"
#include "records/UserInfo.h"
#include "webapi/NetError.h"

// One base URL of the service. Any thread may read it while the start-up or a test sets it: it is
// read and written under a lock of its own, and read as a copy, so a request keeps the address it
// began with.
class ServiceHost {
public:
    explicit ServiceHost(std::string value = std::string()) : m_value(std::move(value)) {}
    ServiceHost(const ServiceHost& other) : m_value(other.get()) {}
    ServiceHost& operator=(const ServiceHost& other) {
        set(other.get());
        return *this;
    }
    ServiceHost& operator=(std::string value) {
        set(std::move(value));
        return *this;
    }
    std::string get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void set(std::string value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(value);
    }
    operator std::string() const { return get(); }

private:
    mutable std::mutex m_mutex;
    std::string m_value;
};

inline std::string operator+(const ServiceHost& host, const std::string& tail) {
    return host.get() + tail;
}
inline std::string operator+(const ServiceHost& host, const char* tail) {
    return host.get() + tail;
}
inline std::string operator+(const std::string& head, const ServiceHost& host) {
    return head + host.get();
}
inline std::string operator+(const char* head, const ServiceHost& host) {
    return head + host.get();
}

// Base URLs of the web service, one per endpoint role: scheme, host and optional port, no trailing
// slash. Set by ZQHttp::initHosts (compiled defaults, overridden by the environment variables
// ZQ_UPDATE_HOST, ZQ_STORE_HOST, ZQ_API_HOST, ZQ_IMAGE_HOST, ZQ_FAQ_URL and ZQ_SITE_URL).
extern ServiceHost UPDATE_HOST;  // the version check
extern ServiceHost STORE_HOST;   // every "/clientapi/" request; also picks the envelope rule
extern ServiceHost API_HOST;     // the general API: every get, uploads, feedback
extern ServiceHost IMAGE_HOST;   // put in front of relative picture paths by the pages
extern ServiceHost FAQ_URL;      // the help pages opened in the browser
extern ServiceHost SITE_URL;     // the service's public web site (disclaimer pages)

// How long one kind of request waits, in ms: for its connection, and for each next piece of the
// answer to arrive or of the request to go out. A wait that runs out ends the request: no
// connection in time is NetError::Timeout, an answer that stops coming NetError::NoAnswer. A kind
// with a whole bound also ends when the whole request (every hop of its redirects) has not ended
// within it, however steadily the answer trickles in: NetError::NoAnswer too; 0 is no such bound.
struct HttpTimeouts {
    int connectMs = 0;
    int readMs = 0;
    int writeMs = 0;
    int wholeMs = 0;
};

// The kinds of request, each with its own time-outs.
enum class RequestKind {
    Query,   // catalogue, account, version check, feedback: a short form, a JSON answer
    Upload,  // a picture sent with the feedback: a large body to send
    Probe,   // a HEAD of a download address or mirror
};

struct RequestTimeouts {
    HttpTimeouts query;
    HttpTimeouts upload;
    HttpTimeouts probe;
    const HttpTimeouts& of(RequestKind kind) const {
        return kind == RequestKind::Upload ? upload : kind == RequestKind::Probe ? probe : query;
    }
};

// Labels the log lines of one request; seeded from RandomUtil at static start-up.
extern std::atomic<int32_t> requestCounter;

// The caller's failure text (UTF-8), possibly null: null means the caller wants no text.
using ErrorText = std::shared_ptr<std::string>;

// Form fields: an ordered multimap, so fields always go out in ascending name order.
using FormParams = std::multimap<std::string, std::string>;

// One part of a multipart form; the file name and content type stay empty for a plain field.
struct FormItem {
    std::string name;
    std::string content;
    std::string filename;
    std::string contentType;
};
using FormItems = std::vector<FormItem>;

// One exchange as parseRes reads it, whatever client made it.
struct HttpReply {
    int error = 0;          // the transport's failure, as the library counts (0 = none)
    bool answered = false;  // a response arrived
    int status = 0;
    std::string body;
    std::string host;  // the response's "Host" header, which picks the envelope rule
    // The client ended the exchange itself: NoAnswer (the read time-out passed) or Canceled (the
    // requests were stopped). None otherwise.
    NetError ended = NetError::None;
};

// Reads a successful reply the way its caller will (throwing when it does not fit), so that only a
// reply the caller can use is kept in the response cache.
using ReplyCheck = std::function<void(const nlohmann::json&)>;

class ZQHttp : public QObject {
    Q_OBJECT

public:
    // A base URL that Uri or the HTTP client rejects; the request is not sent.
    static constexpr int BAD_ADDRESS = 1099;
    // A reply nested deeper than this (arrays and objects) is not read: a reading failure, 900.
    // Checked on the raw text before anything walks the value recursively.
    static constexpr std::size_t MAX_REPLY_DEPTH = 900;

    // The read time-out passed: the connection stood, the answer did not come (NetError::NoAnswer).
    static constexpr int NO_ANSWER = 1098;
    // Ended from outside: the program is quitting (NetError::Canceled).
    static constexpr int CANCELED = 1008;
    // A reply that cannot be read: not JSON, or not the record asked for.
    static constexpr int UNREADABLE = 900;
    // upload: a file to send cannot be read.
    static constexpr int CANNOT_READ_FILE = 110;

    // The Status of a call's code and text, for the callers above the web client: 1 is success.
    // The transport's failures are Offline (TimedOut for a connection or an answer that did not come
    // in time, Cancelled for a request ended from outside); a reply that cannot be read (900), an
    // HTTP status other than 200, an address the client rejects and a file upload cannot read are
    // Failed; any other code is the service's refusal, Refused. Code 0 is the GUI thread's wait
    // that ended first: TimedOut with the time-out text, Cancelled without a text (the wait was
    // abandoned). The code is the detail, the text the reason (what the user reads, as given).
    // An envelope value that looks like an HTTP status (100 to 599) is read as one: Failed, with
    // the same detail and words. A null text gives no reason.
    static Status statusOf(int code, const ErrorText& errorText);

    // The time-outs of every kind of request: the one place they are named. A query's answer is
    // small and a user waits for it; an upload's body is large; a probe only asks for headers, so
    // the whole of it, redirects included, has a bound: a mirror that sends its headers a line at a
    // time holds no download.
    static constexpr RequestTimeouts kTimeouts = {
        {5000, 15000, 15000, 0},      // query
        {5000, 30000, 60000, 0},      // upload
        {5000, 10000, 10000, 30000},  // probe
    };
    // The time-outs in force; tests put bounds in that do not depend on the machine's load.
    static Seam<RequestTimeouts>& timeoutsSeam();

    // How long, in ms, the GUI thread waits for a looped request before it gives up with code 0 and
    // the time-out text; longer than a query's own time-outs, so a request that fails reports
    // its own failure first. Tests shorten it.
    static constexpr int kGuiWaitMs = 30000;
    static_assert(kGuiWaitMs > kTimeouts.query.connectMs + kTimeouts.query.readMs);
    static Seam<int>& guiWaitSeam();

    // Quitting: ends every request under way at once (their sockets are shut) and refuses new ones;
    // they end with CANCELED. Any thread. resumeRequests lets requests run again (tests).
    static void stopRequests();
    static void resumeRequests();
    // Whether an exchange with a server is under way now. Any thread.
    static bool requestsUnderWay();

    // Reads the base URLs again from the environment (compiled defaults otherwise); they were read
    // once at static start-up. Call before the first request; tests call it after pointing the
    // variables at the stand-in.
    static void initHosts();

    // The result code of one exchange, with the reply parsed into out (see the .cpp for the rules).
    static int parseRes(const HttpReply& result, int32_t id, nlohmann::json& out, const ErrorText& errorText,
                        const std::string& cacheKey, const ReplyCheck& check = ReplyCheck());
    // The user's text for a transport failure of the library (its error number counted from
    // 0 = success), from the table the downloads share (NetError).
    static std::string transportErrorText(int error);

    // The version followed by the language tail: part of most cache keys.
    static std::string getClientParams();
    // The key a reply is kept under in the response cache: the question's key qualified by the base
    // URL it was asked of, so a reply (and the addresses in it) is never reused for another service.
    // Empty when the question's key is.
    static std::string cacheKey(const std::string& host, const std::string& question);

    // Catalogue and account requests. Looped (see the top): getClassifyGames, getGameInfo,
    // getGameNames, contactUs, registerUser, getPcVersion; the others are plain.
    static int getFeatured(apifox::Featured& out, ErrorText errorText);
    static int getCarousel(apifox::CarouselResp& out, ErrorText errorText);
    static int getClassifyItemData(apifox::GameList& out, ErrorText errorText);
    static int getClassifyGames(apifox::GameList& out, int32_t page, const std::string& categoryId,
                                const std::string& emulatorId, int32_t order, const std::string& language,
                                const std::string& keyword, ErrorText errorText);
    static int getGameInfo(apifox::Game& out, int32_t gameId, ErrorText errorText);
    static bool getGameNames(const std::string& keyword, QStringList& names);
    static int getEmulators(apifox::EmulatorCatalogue& out, ErrorText errorText);
    static int getModules(apifox::ModuleResp& out, ErrorText errorText);
    static int contactUs(apifox::ContactUs& out, ErrorText errorText);
    static int registerUser(apifox::UserInfo& out, ErrorText errorText);
    static int getPcVersion(apifox::UpdateInfo& out, ErrorText errorText);

    // Download, upload and feedback requests
    // -- begin --
    // The game's download addresses (looped, cached per game and client parameters).
    static int getDownloadUrl(uint64_t gameId, apifox::DownloadUrl& out, ErrorText errorText);
    // Whether an address may be asked, for a request whose every hop is checked (the update
    // package's); an empty check lets every address through.
    using HopCheck = std::function<bool(const std::string& address)>;
    // Whether the request is no longer wanted (its download was paused or removed, the program
    // quits). Asked from another thread every few ms while the request runs, so it only reads
    // atomics; once it says so, the request ends at once, in whatever phase (connect, answer), with
    // NetError::Canceled.
    using StopCheck = std::function<bool()>;
    // What a HEAD of one address found, its redirects followed one hop at a time (at most 20; an
    // https address never continues over http).
    struct Probe {
        bool answered = false;  // an answer that is no redirect arrived
        int status = 0;
        std::string phrase;
        uint64_t length = 0;              // the answer's Content-Length; 0 without one
        NetError error = NetError::None;  // why no answer arrived
        // The user's text for a probe that did not end in a 200: the shared network-failure text,
        // or the answer's phrase and status.
        QString failureText() const;
    };
    // Bounded as a whole by the probe's whole bound (kTimeouts.probe.wholeMs).
    static Probe head(const std::string& address, const HopCheck& allowed = HopCheck(),
                      const StopCheck& stopped = StopCheck());
    // Where a redirect from `from` to `location` (absolute or relative) leads; empty when that is no
    // http or https address, or would leave https.
    static std::string redirectTarget(const std::string& from, const std::string& location);
    // An address on one of the service's own hosts (update, store, general API): http or https,
    // host and port as configured.
    static bool isServiceAddress(const std::string& address);
    // The first mirror that answers a HEAD with 200 (redirects followed), as listed; "" when none.
    static std::string getUrlEffective(const std::vector<std::string>& mirrors,
                                       const HopCheck& allowed = HopCheck());
    // The Content-Length of a HEAD for baseAddress + path, whatever the status; 0 without one.
    static uint64_t getContentLength(const std::string& baseAddress, const std::string& path,
                                     const HopCheck& allowed = HopCheck(),
                                     const StopCheck& stopped = StopCheck());
    // Uploads the files one request each, appending one record per accepted file (plain). Stops at
    // the first file that fails, with its code (110: the file cannot be read) and a text.
    static int upload(const QStringList& files, std::vector<apifox::UploadResp>& results,
                      ErrorText errorText);
    // The feedback form with the device id and a summary of the machine (looped). The result is the
    // reply's "code" and the text its "msg" once the exchange succeeded.
    static int feedback(const std::string& desc, const std::vector<apifox::UploadResp>& pictures,
                        const std::string& attach, const std::string& qq, const std::string& mobile,
                        ErrorText errorText);
    // -- end --
};

// "|body\t|a=1&b=2": the raw fields in their order, for the request log, masked as SecretMask says.
std::string formatParams(const FormParams& params);
// "|form\t|[{name:x ,content:...}, ]": the multipart items for the request log, masked likewise.
std::string formatForm(const FormItems& items);

// The untyped requests: reply as JSON. A cache hit answers 1 without a request; a successful reply
// is stored under the key (qualified by the request's base URL, see ZQHttp::cacheKey) when it passes
// check (when one is given).
int get(nlohmann::json& out, const std::string& path, const ErrorText& errorText,
        const std::string& cacheKey = std::string(), const ReplyCheck& check = ReplyCheck());
int post(nlohmann::json& out, const std::string& host, const std::string& path, const FormParams& params,
         const ErrorText& errorText, const std::string& cacheKey = std::string(),
         const ReplyCheck& check = ReplyCheck());
int post(nlohmann::json& out, const std::string& host, const std::string& path, const FormItems& items,
         const ErrorText& errorText, const std::string& cacheKey = std::string(),
         const ReplyCheck& check = ReplyCheck());

// Logs a reply that cannot be read and, unless code already holds a failure of this request
// (anything but 1; its text stays), makes the code 900 with "JSON解析错误". The caller's text
// is replaced whatever it held. Throws nothing.
void printException(const std::exception& e, int& code, const ErrorText& errorText,
                    const nlohmann::json& value = nlohmann::json());

namespace zqhttp_detail {

// The deepest nesting of arrays and objects in a JSON text, strings skipped; the count stops soon
// after it passes limit. Linear, no recursion.
std::size_t jsonDepth(std::string_view text, std::size_t limit);
// Reads a reply into its record unless the exchange failed before a reply (codes of 1000 up). A
// reply that does not fit is 900, unless the request had already failed with another code.
template <typename T>
int readRecord(int code, const nlohmann::json& value, T& out, const ErrorText& errorText) {
    if (code >= 1000) return code;
    try {
        value.get_to(out);
    } catch (const std::exception& e) {
        printException(e, code, errorText, value);
    }
    return code;
}

template <typename T>
ReplyCheck recordCheck() {
    return [](const nlohmann::json& value) {
        T record;
        value.get_to(record);
    };
}

// Runs the exchange of a looped operation: on the GUI thread on the pool behind a bounded wait,
// elsewhere right here. The exchange keeps what it gets in a state of its own, so a request given
// up on never writes the caller's. True when it ran to its end, with its code in `code`; false when
// the GUI thread's wait ended first: `code` 0, and after a time-out the caller's text (when given)
// holds the time-out text.
bool runLooped(std::function<int()> exchange, const ErrorText& errorText, int& code);

}  // namespace zqhttp_detail

// Typed requests: the untyped request, then the reply read into the record (900 when it does not fit).
template <typename T, typename = std::enable_if_t<!std::is_same_v<T, nlohmann::json>>>
int post(T& out, const std::string& host, const std::string& path, const FormParams& params,
         const ErrorText& errorText, const std::string& cacheKey = std::string()) {
    nlohmann::json value;
    const int code = post(value, host, path, params, errorText, cacheKey, zqhttp_detail::recordCheck<T>());
    return zqhttp_detail::readRecord(code, value, out, errorText);
}

template <typename T, typename = std::enable_if_t<!std::is_same_v<T, nlohmann::json>>>
int get(T& out, const std::string& path, const ErrorText& errorText,
        const std::string& cacheKey = std::string()) {
    nlohmann::json value;
    const int code = get(value, path, errorText, cacheKey, zqhttp_detail::recordCheck<T>());
    return zqhttp_detail::readRecord(code, value, out, errorText);
}

// A looped request: exchange(value, text) -> code runs as runLooped says, into a value and a text of
// its own. Returns its code with out replaced whole by its value and the caller's text (when given)
// by its text; 0 when the GUI thread's wait ended first, leaving out untouched.
template <typename T, typename Exchange>
int looped(T& out, const ErrorText& errorText, Exchange exchange) {
    struct Result {
        std::mutex mutex;
        T value{};
        ErrorText text;
    };
    auto result = std::make_shared<Result>();
    const bool wantsText = bool(errorText);
    int code = 0;
    const bool ran = zqhttp_detail::runLooped(
        [result, wantsText, exchange] {
            T value{};
            ErrorText text = wantsText ? std::make_shared<std::string>() : ErrorText();
            int answer = 1;
            try {
                answer = exchange(value, text);
            } catch (const std::exception& e) {
                printException(e, answer, text);
            } catch (...) {
                LOG_ERROR("looped request: unknown exception");
                answer = 1002;
            }
            std::lock_guard<std::mutex> guard(result->mutex);
            result->value = std::move(value);
            result->text = text;
            return answer;
        },
        errorText, code);
    if (!ran) return code;
    std::lock_guard<std::mutex> guard(result->mutex);
    out = std::move(result->value);
    if (errorText && result->text) *errorText = *result->text;
    return code;
}

// One looped POST (see the top). For T a JSON value, check decides what may be cached (see get); a
// record type checks itself.
template <typename T, typename Params>
int loopPost(T& out, const std::string& host, const std::string& path, const Params& params,
             const ErrorText& errorText, const std::string& cacheKey = std::string(),
             const ReplyCheck& check = ReplyCheck()) {
    return looped(out, errorText, [host, path, params, cacheKey, check](T& value, const ErrorText& text) {
        if constexpr (std::is_same_v<T, nlohmann::json>)
            return post(value, host, path, params, text, cacheKey, check);
        else
            return post(value, host, path, params, text, cacheKey);
    });
}

// One looped GET of a record from the general API host (see the top).
template <typename T>
int loopGet(T& out, const std::string& path, const ErrorText& errorText,
            const std::string& cacheKey = std::string()) {
    return looped(out, errorText, [path, cacheKey](T& value, const ErrorText& text) {
        return get(value, path, text, cacheKey);
    });
}
