#include "standin/StandIn.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

using nlohmann::json;

namespace standin {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

int fromHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string urlDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && fromHex(s[i + 1]) >= 0 && fromHex(s[i + 2]) >= 0) {
            out += char(fromHex(s[i + 1]) * 16 + fromHex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Fields of a url-encoded body in the order in which they were sent (the library's own parser
// keeps them sorted by name, which would hide the client's order).
std::vector<std::pair<std::string, std::string>> parseForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos <= body.size() && !body.empty()) {
        std::size_t end = body.find('&', pos);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(pos, end - pos);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            if (eq == std::string::npos)
                out.emplace_back(urlDecode(pair), std::string());
            else
                out.emplace_back(urlDecode(pair.substr(0, eq)), urlDecode(pair.substr(eq + 1)));
        }
        pos = end + 1;
    }
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The authority the client used, when it is a plain host[:port]; replies build their addresses on it.
std::string safeAuthority(const std::string& host) {
    if (host.empty() || host.size() > 255) return {};
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' &&
            c != ']')
            return {};
    return host;
}

std::string safeFileName(const std::string& name) {
    std::string out;
    for (char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    while (!out.empty() && out.front() == '.') out.erase(out.begin());
    return out.empty() ? "file" : out;
}

std::optional<int> toInt(const std::string& s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos) return std::nullopt;
    return std::stoi(s);
}

std::optional<std::int64_t> toId(const std::string& s) {
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(s);
}

json storeError(const std::string& msg, int status = 0) {
    return {{"msg", msg}, {"status", status}};
}

void applyPatches(json& j, const Fault& fault) {
    for (const std::string& p : fault.remove) {
        try {
            const json::json_pointer ptr(p);
            json& parent = j.at(ptr.parent_pointer());
            if (parent.is_object())
                parent.erase(ptr.back());
            else if (parent.is_array())
                parent.erase(std::stoul(ptr.back()));
        } catch (const std::exception&) {
            // A pointer that names nothing leaves the reply as it is.
        }
    }
    for (const auto& [p, value] : fault.set) {
        try {
            j[json::json_pointer(p)] = value;
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

const char* endpointName(Endpoint e) {
    switch (e) {
        case Endpoint::PcVersion:
            return "pc_version";
        case Endpoint::PcIndex:
            return "pc_index";
        case Endpoint::GameList:
            return "gamelist";
        case Endpoint::GameInfo:
            return "gameinfo";
        case Endpoint::SearchForKey:
            return "searchforkey";
        case Endpoint::Register:
            return "register";
        case Endpoint::DownFile:
            return "downfile";
        case Endpoint::ClientApi:
            return "clientapi";
        case Endpoint::AdList:
            return "getAdList";
        case Endpoint::Emulators:
            return "emulators";
        case Endpoint::Modules:
            return "modules";
        case Endpoint::ContactUs:
            return "contactus";
        case Endpoint::Upload:
            return "upload";
        case Endpoint::Feedback:
            return "feedback";
        case Endpoint::Picture:
            return "picture";
        case Endpoint::File:
            return "file";
        case Endpoint::Page:
            return "page";
        case Endpoint::Unknown:
            break;
    }
    return "unknown";
}

Fault Fault::status(int code) {
    Fault f;
    f.httpStatus = code;
    return f;
}
Fault Fault::emptyBody() {
    Fault f;
    f.body = Body::Empty;
    return f;
}
Fault Fault::notJson() {
    Fault f;
    f.body = Body::NotJson;
    return f;
}
Fault Fault::missingKey(const std::string& pointer) {
    Fault f;
    f.remove.push_back(pointer);
    return f;
}
Fault Fault::envelope(const json& status) {
    Fault f;
    f.set.emplace_back("/status", status);
    return f;
}
Fault Fault::slowBody(int delayMs, std::size_t chunkBytes) {
    Fault f;
    f.delayMs = delayMs;
    f.chunkBytes = chunkBytes;
    return f;
}
Fault Fault::dropped() {
    Fault f;
    f.dropConnection = true;
    return f;
}
Fault Fault::noRange() {
    Fault f;
    f.ignoreRange = true;
    return f;
}

std::string RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string RecordedRequest::field(const std::string& name) const {
    for (const auto& [k, v] : form)
        if (k == name) return v;
    for (const RecordedPart& p : parts)
        if (p.name == name) return p.content;
    return {};
}

bool RecordedRequest::hasField(const std::string& name) const {
    for (const auto& f : form)
        if (f.first == name) return true;
    for (const RecordedPart& p : parts)
        if (p.name == name) return true;
    return false;
}

std::vector<std::string> RecordedRequest::fieldNames() const {
    std::vector<std::string> names;
    for (const auto& f : form) names.push_back(f.first);
    for (const RecordedPart& p : parts) names.push_back(p.name);
    return names;
}

struct StandIn::Reply {
    int status = 200;
    std::optional<json> body;
    std::shared_ptr<const Blob> blob;
    std::optional<std::uint64_t> generatedSize;  // a generated file of this size
    std::uint64_t variant = 0;                   // of a generated file
    std::optional<Validators> validators;        // of a package file
    std::string text;
    std::string contentType = "text/plain; charset=utf-8";
    std::string redirect;

    static Reply of(json j) {
        Reply r;
        r.body = std::move(j);
        return r;
    }
    static Reply notFound() {
        Reply r;
        r.status = 404;
        r.text = "Not Found";
        return r;
    }
};

StandIn::StandIn() : StandIn(Options{}) {}

StandIn::StandIn(Options options)
    : options_(std::move(options)),
      catalogue_(std::make_unique<Catalogue>(Catalogue::Options{
          options_.emulatorProgram, options_.beforeBuild, options_.installer32, options_.installer64})) {}

StandIn::~StandIn() {
    stop();
}

bool StandIn::start() {
    if (server_) return true;
    // The service is for this machine only: it offers made-up data and answers anyone who asks.
    if (options_.host != "127.0.0.1") return false;
    stopping_ = false;
    server_ = std::make_unique<httplib::Server>();
    server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // The library's default also sets SO_REUSEPORT, which lets a second server bind a port that one
    // already serves and take half of its connections: a stand-in asked for a taken port must fail.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
    });
    server_->set_keep_alive_timeout(1);
    server_->set_read_timeout(5);
    server_->set_write_timeout(5);
    server_->set_payload_max_length(64u << 20);
    server_->Get(".*",
                 [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); });
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) { handle(req, res, &reader); });
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port(options_.host);
    } else {
        port_ = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        server_.reset();
        port_ = 0;
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is only heard once the accept loop runs; wait for it so an early stop cannot be lost.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return server_->is_running();
}

void StandIn::stop() {
    if (!server_) return;
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

bool StandIn::isRunning() const {
    return server_ && server_->is_running();
}

std::string StandIn::baseUrl() const {
    return "http://" + options_.host + ":" + std::to_string(port_);
}

void StandIn::setLatestVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.latestVersion = version;
}

std::pair<std::string, std::string> StandIn::issueUser(int serial) {
    const std::string uid = std::to_string(20000000 + serial);
    const QByteArray sign = QByteArray("zq-standin|") + QByteArray::fromStdString(uid);
    return {uid, QCryptographicHash::hash(sign, QCryptographicHash::Md5).toHex().toStdString()};
}

bool StandIn::validTicket(const std::string& uid, const std::string& ticket) {
    const auto id = toId(uid);
    if (!id || *id < 20000000 || ticket.empty()) return false;
    return issueUser(int(*id - 20000000)).second == ticket;
}

std::vector<RecordedRequest> StandIn::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> StandIn::requests(Endpoint endpoint) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : requests_)
        if (r.endpoint == endpoint) out.push_back(r);
    return out;
}

void StandIn::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void StandIn::setFault(Endpoint endpoint, Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[endpoint] = std::move(fault);
}

void StandIn::clearFault(Endpoint endpoint) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.erase(endpoint);
}

void StandIn::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::optional<std::string> StandIn::uploaded(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = uploads_.find(path);
    if (it == uploads_.end()) return std::nullopt;
    return it->second;
}

StandIn::Validators StandIn::newValidators(const std::string& tag) {
    // Distinct for every version, also within one second: the dates are minutes apart.
    const std::uint64_t version = ++versions_;
    const QDateTime date = QDateTime::fromSecsSinceEpoch(qint64(1704067200 + version * 60), Qt::UTC);
    Validators v;
    v.etag = "\"" + tag + "-" + std::to_string(version) + "\"";
    v.lastModified =
        QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toStdString();
    return v;
}

void StandIn::putFile(const std::string& path, std::string bytes, std::string contentType) {
    const std::string tag =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
            .toHex()
            .left(16)
            .toStdString();
    auto blob = std::make_shared<Blob>(Blob{std::move(bytes), std::move(contentType)});
    std::lock_guard<std::mutex> lock(mutex_);
    generated_.erase(path);
    variants_.erase(path);
    files_[path] = std::move(blob);
    validators_[path] = newValidators(tag);
}

void StandIn::putGeneratedFile(const std::string& path, std::uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(path);
    generated_[path] = size;
    variants_[path] = 0;
    validators_[path] = newValidators("g" + std::to_string(size));
}

void StandIn::removeFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(path);
    generated_.erase(path);
    variants_.erase(path);
    validators_.erase(path);
}

bool StandIn::replaceContent(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto put = files_.find(path); put != files_.end()) {
        std::string bytes = put->second->bytes;
        for (char& c : bytes) c = char(~static_cast<unsigned char>(c));
        const std::string tag =
            QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
                .toHex()
                .left(16)
                .toStdString();
        put->second = std::make_shared<Blob>(Blob{std::move(bytes), put->second->contentType});
        validators_[path] = newValidators(tag);
        return true;
    }
    if (auto generated = generated_.find(path); generated != generated_.end()) {
        const std::uint64_t variant = ++variants_[path];
        validators_[path] =
            newValidators("g" + std::to_string(generated->second) + "v" + std::to_string(variant));
        return true;
    }
    return false;
}

std::optional<StandIn::Validators> StandIn::validators(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = validators_.find(path);
    if (it == validators_.end()) return std::nullopt;
    return it->second;
}

void StandIn::generatedBytes(std::uint64_t variant, std::uint64_t offset, char* out, std::size_t length) {
    generatedBytes(offset, out, length);
    if (variant == 0) return;
    // A replaced file: the same length, every byte different.
    for (std::size_t i = 0; i < length; ++i) out[i] = char(out[i] ^ char(0x5a ^ (variant & 0x7f)));
}

void StandIn::generatedBytes(std::uint64_t offset, char* out, std::size_t length) {
    // One random mebibyte, read from a different starting point in every mebibyte of the file, so a
    // block that lands at the wrong offset shows.
    constexpr std::size_t kBlock = std::size_t(1) << 20;
    static const std::string pattern = [] {
        std::string p(kBlock, '\0');
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t i = 0; i < p.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            p[i] = char(x >> 24);
        }
        return p;
    }();
    while (length > 0) {
        const std::uint64_t block = offset / kBlock;
        const std::size_t within = std::size_t(offset % kBlock);
        std::size_t start = std::size_t((within + block * 7919u) % kBlock);
        std::size_t take = std::min(length, kBlock - within);
        offset += take;
        length -= take;
        while (take > 0) {
            const std::size_t n = std::min(take, kBlock - start);
            std::memcpy(out, pattern.data() + start, n);
            out += n;
            take -= n;
            start = 0;
        }
    }
}

std::optional<Fault> StandIn::takeFault(Endpoint endpoint, const std::string& path,
                                        const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = faults_.find(endpoint);
    if (it == faults_.end()) return std::nullopt;
    if (!it->second.pathContains.empty() && path.find(it->second.pathContains) == std::string::npos)
        return std::nullopt;
    if (!it->second.method.empty() && it->second.method != method) return std::nullopt;
    if (it->second.skip > 0) {
        --it->second.skip;
        return std::nullopt;
    }
    Fault fault = it->second;
    if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
    return fault;
}

void StandIn::handle(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader* reader) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    const auto q = req.target.find('?');
    if (q != std::string::npos) rec.query = req.target.substr(q + 1);
    rec.headers = req.headers;
    if (reader) {
        if (req.is_multipart_form_data()) {
            (*reader)(
                [&](const httplib::MultipartFormData& part) {
                    rec.parts.push_back({part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&](const char* data, std::size_t n) {
                    if (!rec.parts.empty()) rec.parts.back().content.append(data, n);
                    return true;
                });
        } else {
            (*reader)([&](const char* data, std::size_t n) {
                rec.body.append(data, n);
                return true;
            });
            if (startsWith(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded"))
                rec.form = parseForm(rec.body);
        }
    }
    const std::string authority = safeAuthority(req.get_header_value("Host"));
    const std::string base = authority.empty() ? baseUrl() : "http://" + authority;

    Reply reply = route(rec, base);
    const Endpoint endpoint = rec.endpoint;
    const std::string path = rec.path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(rec));
    }
    send(req, res, std::move(reply), takeFault(endpoint, path, req.method));
}

StandIn::Reply StandIn::route(RecordedRequest& rec, const std::string& base) {
    if (rec.method == "POST") return routePost(rec, base);
    // GET and HEAD
    const std::string& p = rec.path;
    Endpoint& endpoint = rec.endpoint;
    if (p == "/index/index/getAdList/") {
        endpoint = Endpoint::AdList;
        return Reply::of({{"code", 1}, {"data", catalogue_->carousel(base)}, {"msg", "ok"}});
    }
    if (p == "/index/index/emulators/") {
        endpoint = Endpoint::Emulators;
        return Reply::of({{"code", 1}, {"data", catalogue_->emulators(base)}, {"msg", "ok"}});
    }
    if (p == "/index/index/modules/") {
        endpoint = Endpoint::Modules;
        return Reply::of({{"code", 1}, {"data", catalogue_->modules(base)}, {"msg", "ok"}});
    }
    if (p == "/api/index/contactus/") {
        endpoint = Endpoint::ContactUs;
        return Reply::of({{"code", 1},
                          {"email", "service@zoqari.example"},
                          {"qq", "800000001"},
                          {"qq_group", "700000001"},
                          {"website", base + "/"}});
    }
    if (startsWith(p, "/pic/") || startsWith(p, "/images/")) {
        endpoint = Endpoint::Picture;
        Reply r;
        r.blob = catalogue_->file(p);
        return r.blob ? r : Reply::notFound();
    }
    if (startsWith(p, "/uploads/")) {
        endpoint = Endpoint::Picture;
        auto content = uploaded(p);
        if (!content) return Reply::notFound();
        Reply r;
        r.blob = std::make_shared<Blob>(Blob{std::move(*content), "application/octet-stream"});
        return r;
    }
    if (startsWith(p, "/files/")) {
        endpoint = Endpoint::File;
        return packageFile(p, base);
    }
    if (p == "/" || startsWith(p, "/m/") || startsWith(p, "/category/") || startsWith(p, "/content/")) {
        endpoint = Endpoint::Page;
        Reply r;
        r.contentType = "text/html; charset=utf-8";
        r.text =
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>佐卡本地演示服务</title></head>"
            "<body><h1>佐卡本地演示服务</h1><p>这是本地演示服务的页面，所有游戏和图片都是生成的。</p></"
            "body></html>";
        return r;
    }
    return Reply::notFound();
}

StandIn::Reply StandIn::routePost(RecordedRequest& rec, const std::string& base) {
    const std::string& p = rec.path;
    Endpoint& endpoint = rec.endpoint;
    if (p == "/pc_version.php") {
        endpoint = Endpoint::PcVersion;
        if (rec.field("v").empty()) return Reply::of(storeError("缺少版本号"));
        std::string version;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            version = options_.latestVersion;
        }
        return Reply::of(catalogue_->updateInfo(version, base));
    }
    if (p == "/clientapi/") return clientApi(rec, base, endpoint);
    if (p == "/index/index/upload") {
        endpoint = Endpoint::Upload;
        return upload(rec, base);
    }
    if (p == "/index/index/feedback/") {
        endpoint = Endpoint::Feedback;
        for (const char* required : {"desc", "macid", "info"})
            if (!rec.hasField(required))
                return Reply::of({{"code", 0}, {"msg", std::string("缺少字段 ") + required}});
        const json info = json::parse(rec.field("info"), nullptr, false);
        if (!info.is_object()) return Reply::of({{"code", 0}, {"msg", "设备信息无效"}});
        return Reply::of({{"code", 1}, {"msg", "反馈成功"}});
    }
    return Reply::notFound();
}

StandIn::Reply StandIn::packageFile(const std::string& p, const std::string& base) {
    const std::size_t slash = p.find('/', 7);
    if (slash == std::string::npos) return Reply::notFound();
    const std::string mirror = p.substr(7, slash - 7), rest = p.substr(slash);
    if (mirror == "m2") {
        // This mirror only points at the first one.
        Reply r;
        r.status = 302;
        r.redirect = base + "/files/m1" + rest;
        return r;
    }
    if (mirror != "m1") return Reply::notFound();
    Reply r;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string key = "/files" + rest;
        if (auto v = validators_.find(key); v != validators_.end()) r.validators = v->second;
        auto put = files_.find(key);
        if (put != files_.end()) {
            r.blob = put->second;
            return r;
        }
        auto generated = generated_.find(key);
        if (generated != generated_.end()) {
            r.generatedSize = generated->second;
            r.variant = variants_[key];
            r.contentType = "application/octet-stream";
            return r;
        }
    }
    r.blob = catalogue_->file("/files" + rest);
    if (!r.blob) return Reply::notFound();
    // The catalogue's files never change: a tag of their bytes and a fixed date.
    Validators v;
    v.etag = "\"" +
             QCryptographicHash::hash(QByteArray::fromStdString(r.blob->bytes), QCryptographicHash::Md5)
                 .toHex()
                 .left(16)
                 .toStdString() +
             "\"";
    v.lastModified = "Mon, 01 Jan 2024 00:00:00 GMT";
    r.validators = v;
    return r;
}

namespace {

// The store action's endpoint; ClientApi for an unknown one.
Endpoint clientEndpoint(const std::string& action) {
    static const std::map<std::string, Endpoint> endpoints{
        {"pc_index", Endpoint::PcIndex},  {"gamelist", Endpoint::GameList},
        {"gameinfo", Endpoint::GameInfo}, {"searchforkey", Endpoint::SearchForKey},
        {"register", Endpoint::Register}, {"downfile", Endpoint::DownFile},
    };
    const auto it = endpoints.find(action);
    return it == endpoints.end() ? Endpoint::ClientApi : it->second;
}

// The store's success envelope around j.
json storeOk(json j) {
    j["msg"] = "ok";
    j["status"] = 1;
    return j;
}

}  // namespace

StandIn::Reply StandIn::clientApi(const RecordedRequest& rec, const std::string& base, Endpoint& endpoint) {
    const std::string action = rec.field("action");
    const bool account = action == "register" || action == "downfile";
    endpoint = clientEndpoint(action);
    if (endpoint == Endpoint::ClientApi) return Reply::of(storeError("未知操作"));
    if (rec.field("source") != "pc") return Reply::of(storeError("参数错误：source"));
    if (rec.field("model") != (account ? "user" : "appstore"))
        return Reply::of(storeError("参数错误：model"));
    if (action != "register" && rec.field("clientparams").empty())
        return Reply::of(storeError("参数错误：clientparams"));

    if (endpoint == Endpoint::PcIndex) return Reply::of(storeOk(catalogue_->featured(base)));
    if (endpoint == Endpoint::GameList) return gameList(rec, base);
    if (endpoint == Endpoint::GameInfo) {
        const auto id = toId(rec.field("gameid"));
        const CatalogueGame* game = id ? catalogue_->find(*id) : nullptr;
        if (!game) return Reply::of(storeError("游戏不存在"));
        return Reply::of(storeOk({{"gameinfo", catalogue_->gameJson(*game, base)}}));
    }
    if (endpoint == Endpoint::SearchForKey)
        return Reply::of(storeOk({{"data", catalogue_->namesMatching(rec.field("keyword"), 10)}}));
    if (endpoint == Endpoint::Register) return registerUser(rec);
    // downfile: only for a registration this service issued; anything else must sign in again.
    if (!validTicket(rec.field("uid"), rec.field("ticket"))) return Reply::of(storeError("登录已失效", -9));
    const auto id = toId(rec.field("gameid"));
    const CatalogueGame* game = id ? catalogue_->find(*id) : nullptr;
    if (!game) return Reply::of(storeError("游戏不存在"));
    return Reply::of(storeOk(catalogue_->downloadUrl(*game, base)));
}

StandIn::Reply StandIn::gameList(const RecordedRequest& rec, const std::string& base) {
    Catalogue::Query query;
    query.page = toInt(rec.field("page")).value_or(1);
    query.pageSize = toInt(rec.field("pagesize")).value_or(40);
    query.orderBy = rec.field("orderby");
    auto optional = [&](const char* name) -> std::optional<std::string> {
        if (!rec.hasField(name)) return std::nullopt;
        return rec.field(name);
    };
    query.categoryId = optional("categoryid");
    query.emulatorId = optional("emulatorid");
    query.languageId = optional("language");
    query.keyword = optional("keyword");
    auto [games, count] = catalogue_->gameList(query, base);
    json j = catalogue_->groups();
    j["count"] = std::to_string(count);
    j["gamelist"] = std::move(games);
    return Reply::of(storeOk(std::move(j)));
}

StandIn::Reply StandIn::registerUser(const RecordedRequest& rec) {
    if (rec.field("is_app") != "9" || rec.field("password").size() != 8)
        return Reply::of(storeError("参数错误：password"));
    int serial;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        serial = ++registrations_;
    }
    const auto [uid, ticket] = issueUser(serial);
    return Reply::of({{"_run_time", 0.0123},
                      {"msg", "注册成功"},
                      {"prohibited", false},
                      {"status", 1},
                      {"ticket", ticket},
                      {"uid", uid},
                      {"username", "游客" + uid}});
}

StandIn::Reply StandIn::upload(const RecordedRequest& rec, const std::string& base) {
    const RecordedPart* file = nullptr;
    for (const RecordedPart& p : rec.parts)
        if (p.name == "file") file = &p;
    if (!file) return Reply::of({{"code", 0}, {"msg", "没有收到文件"}});
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path = "/uploads/" + std::to_string(uploads_.size() + 1) + "/" + safeFileName(file->filename);
        uploads_[path] = file->content;
    }
    return Reply::of({{"code", 1},
                      {"data", {{"fullurl", base + path}, {"url", path}}},
                      {"msg", "上传成功"},
                      {"time", std::to_string(std::time(nullptr))}});
}

void StandIn::send(const httplib::Request& req, httplib::Response& res, Reply reply,
                   const std::optional<Fault>& fault) {
    const Fault f = fault.value_or(Fault{});
    auto& ranges =
        const_cast<httplib::Ranges&>(req.ranges);  // the library slices every body it is given a range for
    for (const auto& [name, value] : f.headers) res.set_header(name, value);

    if (f.httpStatus != 0 || reply.status != 200) {
        ranges.clear();
        if (f.httpStatus == 0 && !reply.redirect.empty()) {
            res.set_redirect(reply.redirect, reply.status);
            return;
        }
        res.status = f.httpStatus != 0 ? f.httpStatus : reply.status;
        if (f.httpStatus != 0) reply.text = "HTTP " + std::to_string(f.httpStatus);
        res.set_content(reply.text, "text/plain; charset=utf-8");
        return;
    }

    if (reply.validators) sendValidators(req, res, *reply.validators, f);
    if (f.endlessBytes > 0) {
        ranges.clear();
        sendEndless(res, f.endlessBytes);
        return;
    }

    std::string type = reply.contentType;
    std::string body = replyBody(reply, f, &type);
    if (f.ignoreRange) {
        ranges.clear();
        res.status = 200;
    }
    if (f.rangeShift != 0 && ranges.size() == 1 && ranges[0].first >= 0)
        ranges[0].first = std::max<long long>(0, ranges[0].first + f.rangeShift);
    if (reply.generatedSize && !f.dropConnection && f.body == Fault::Body::Normal) {
        sendGenerated(res, reply, f, type);
        return;
    }
    if (f.dropConnection) {
        const std::size_t claimed =
            reply.generatedSize ? std::size_t(*reply.generatedSize) : std::max<std::size_t>(body.size(), 1);
        res.set_content_provider(std::max<std::size_t>(claimed, 1), type,
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (!f.chunked && f.delayMs <= 0 && !f.holdUntil) {
        res.set_content(body, type);
        return;
    }
    sendSlowly(res, std::move(body), type, f);
}

void StandIn::sendValidators(const httplib::Request& req, httplib::Response& res, const Validators& v,
                             const Fault& f) {
    using Kind = Fault::Validators;
    const Kind kind = f.noValidators ? Kind::None : f.validators;
    const bool strong = kind == Kind::Both || kind == Kind::StrongTag;
    const bool weak = kind == Kind::WeakTag || kind == Kind::WeakTagAndDate;
    const bool date = kind == Kind::Both || kind == Kind::DateOnly || kind == Kind::WeakTagAndDate;
    if (strong) res.set_header("ETag", v.etag);
    if (weak) res.set_header("ETag", "W/" + v.etag);
    if (date) res.set_header("Last-Modified", v.lastModified);
    // A range only of the file the client holds the beginning of; another file goes out whole. A
    // weak tag never keeps a range.
    const std::string ifRange = req.get_header_value("If-Range");
    const bool same = (strong && ifRange == v.etag) || (date && ifRange == v.lastModified);
    if (!ifRange.empty() && !same && !f.ignoreIfRange) const_cast<httplib::Ranges&>(req.ranges).clear();
}

std::string StandIn::replyBody(Reply& reply, const Fault& f, std::string* type) {
    std::string body;
    if (reply.body) {
        applyPatches(*reply.body, f);
        body = reply.body->dump(-1, ' ', false, json::error_handler_t::replace);
        *type = kJson;
    } else if (reply.blob) {
        body = reply.blob->bytes;
        *type = reply.blob->contentType;
    } else {
        body = reply.text;
    }
    if (f.body == Fault::Body::Empty) body.clear();
    if (f.body == Fault::Body::NotJson) {
        body = "<html><body>502 Bad Gateway</body></html>";
        *type = "text/html";
    }
    return body;
}

void StandIn::sendGenerated(httplib::Response& res, const Reply& reply, const Fault& f,
                            const std::string& type) {
    const std::size_t chunk = f.chunkBytes ? f.chunkBytes : std::size_t(256) << 10;
    const int delay = f.delayMs;
    const std::uint64_t variant = reply.variant;
    auto pause = [this, delay, hold = f.holdUntil] {
        while (!stopping_ && hold && !hold()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(delay, 10)));
        return !stopping_;
    };
    res.set_content_provider(
        std::size_t(*reply.generatedSize), type,
        [chunk, pause, variant](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (!pause()) return false;
            thread_local std::string piece;
            const std::size_t n = std::min(chunk, length);
            piece.resize(n);
            generatedBytes(variant, offset, piece.data(), n);
            return sink.write(piece.data(), n);
        });
}

void StandIn::sendEndless(httplib::Response& res, std::uint64_t total) {
    auto sent = std::make_shared<std::uint64_t>(0);
    res.set_chunked_content_provider(
        "application/octet-stream", [this, sent, total](std::size_t, httplib::DataSink& sink) {
            if (stopping_) return false;
            if (*sent >= total) {
                sink.done();
                return true;
            }
            thread_local std::string piece;
            piece.resize(std::size_t(std::min<std::uint64_t>(std::uint64_t(64) << 10, total - *sent)));
            generatedBytes(*sent, piece.data(), piece.size());
            *sent += piece.size();
            // A client that has gone makes the write fail, which ends the body.
            return sink.write(piece.data(), piece.size());
        });
}

void StandIn::sendSlowly(httplib::Response& res, std::string body, const std::string& type, const Fault& f) {
    const auto shared = std::make_shared<const std::string>(std::move(body));
    const int delay = f.delayMs;
    const std::size_t chunk = f.chunkBytes;
    auto pause = [this, delay, hold = f.holdUntil] {
        while (!stopping_ && hold && !hold()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !stopping_;
    };
    if (f.chunked) {
        auto offset = std::make_shared<std::size_t>(0);
        res.set_chunked_content_provider(
            type, [shared, offset, chunk, pause](std::size_t, httplib::DataSink& sink) {
                if (!pause()) return false;
                if (*offset >= shared->size()) {
                    sink.done();
                    return true;
                }
                const std::size_t n =
                    chunk ? std::min(chunk, shared->size() - *offset) : shared->size() - *offset;
                sink.write(shared->data() + *offset, n);
                *offset += n;
                return true;
            });
        return;
    }
    if (shared->empty()) {
        pause();
        res.set_content(std::string(), type);
        return;
    }
    res.set_content_provider(
        shared->size(), type,
        [shared, chunk, pause](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (!pause()) return false;
            const std::size_t n = chunk ? std::min(chunk, length) : length;
            sink.write(shared->data() + offset, n);
            return true;
        });
}

}  // namespace standin
