#pragma once
// The local stand-in of the web service: one HTTP server on 127.0.0.1 that plays the update, store,
// general API and image hosts over the generated catalogue, records every request it receives and
// misbehaves on demand (faults per endpoint) so tests can drive the client through its failure paths.
// Thread: any thread may call it; it owns the server thread, the catalogue, the records and the faults.

#include <httplib.h>

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standin/Catalogue.h"

namespace standin {

// What the service answers, one value per kind of request.
enum class Endpoint {
    PcVersion,     // update host: POST /pc_version.php
    PcIndex,       // store host: POST /clientapi/ action pc_index
    GameList,      // action gamelist (filter groups and pages)
    GameInfo,      // action gameinfo
    SearchForKey,  // action searchforkey
    Register,      // action register
    DownFile,      // action downfile
    ClientApi,     // any other /clientapi/ action
    AdList,        // general API host: GET /index/index/getAdList/
    Emulators,     // GET /index/index/emulators/
    Modules,       // GET /index/index/modules/
    ContactUs,     // GET /api/index/contactus/
    Upload,        // POST /index/index/upload
    Feedback,      // POST /index/index/feedback/
    Picture,       // image host: /pic/..., /images/..., /uploads/...
    File,          // package files: /files/<mirror>/...
    Page,          // web pages: /, /m/..., /category/..., /content/...
    Unknown,
};
const char* endpointName(Endpoint e);

// A misbehaviour of one endpoint. Fields combine; the default value is a well-behaved reply.
struct Fault {
    enum class Body { Normal, Empty, NotJson };

    int httpStatus = 0;               // not 0: answer with this status and a short text
    Body body = Body::Normal;         // an empty body, or text that is not JSON
    std::vector<std::string> remove;  // JSON pointers ("/gameinfo/gamename") taken out
    std::vector<std::pair<std::string, nlohmann::json>> set;   // JSON pointers set to a value
    std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers (e.g. "Host")
    int delayMs = 0;  // slow body: the headers go out, then each piece of the body after this pause
    std::size_t chunkBytes = 0;   // size of those pieces; 0 means the whole body at once
    bool dropConnection = false;  // the headers go out, then the connection is closed without the body
    bool ignoreRange = false;     // a Range header is ignored: 200 with the whole file
    bool chunked = false;         // the body goes out chunked, without Content-Length
    long long rangeShift = 0;     // a Range is answered from this many bytes later than asked (206)
    bool noValidators = false;    // package files go out without ETag and Last-Modified
    std::string pathContains;     // not empty: only requests whose path holds this text
    std::string method;           // not empty: only requests of this method ("GET", "HEAD", "POST")
    int times = -1;               // how many requests it spoils before it clears itself; -1 forever
    int skip = 0;                 // how many matching requests it lets through before it spoils any

    static Fault status(int code);
    static Fault emptyBody();
    static Fault notJson();
    static Fault missingKey(const std::string& pointer);
    static Fault envelope(const nlohmann::json& status);  // sets the store envelope's "status"
    static Fault slowBody(int delayMs, std::size_t chunkBytes = 0);
    static Fault dropped();
    static Fault noRange();
};

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct RecordedRequest {
    Endpoint endpoint = Endpoint::Unknown;
    std::string method;
    std::string path;   // without the query
    std::string query;  // the text after "?", raw
    httplib::Headers headers;
    std::string body;                                       // raw body, except for multipart requests
    std::vector<std::pair<std::string, std::string>> form;  // url-encoded fields in the order sent
    std::vector<RecordedPart> parts;                        // multipart parts in the order sent

    std::string header(const std::string& name) const;
    // The first form field or multipart part of that name; empty when absent.
    std::string field(const std::string& name) const;
    bool hasField(const std::string& name) const;
    std::vector<std::string> fieldNames() const;  // form fields or parts, in the order sent
};

class StandIn {
public:
    struct Options {
        std::string host = "127.0.0.1";  // the only address it serves on
        int port = 0;                    // 0: a free port
        QString emulatorProgram;         // packaged as the emulators' program; empty: a placeholder script
        std::string latestVersion = "1.0.7";  // what the version check offers
    };

    StandIn();
    explicit StandIn(Options options);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // Binds and starts serving; false when the address is refused or the port is taken.
    bool start();
    void stop();
    bool isRunning() const;
    int port() const { return port_; }
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

    const Catalogue& catalogue() const { return *catalogue_; }
    void setLatestVersion(const std::string& version);

    // A registration as the service would issue it, without a request.
    static std::pair<std::string, std::string> issueUser(int serial);  // uid, ticket
    static bool validTicket(const std::string& uid, const std::string& ticket);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(Endpoint endpoint) const;
    void clearRequests();

    void setFault(Endpoint endpoint, Fault fault);
    void clearFault(Endpoint endpoint);
    void clearFaults();

    // A file received by the upload endpoint, by the address it was given ("/uploads/<n>/<name>").
    std::optional<std::string> uploaded(const std::string& path) const;

    // Serves bytes of the caller's at a package path ("/files/test/a.zip": reached as
    // "/files/m1/test/a.zip", through the redirect of "/files/m2/...", and never on "/files/dead/...").
    // Replaces a file put there before; a catalogue file of the same path is hidden by it.
    void putFile(const std::string& path, std::string bytes,
                 std::string contentType = "application/octet-stream");
    // A file of any size that is never held whole: its bytes are made from their offsets as they
    // are sent (generatedBytes), so a gigabyte costs no memory. Range requests work as for any file.
    void putGeneratedFile(const std::string& path, std::uint64_t size);
    void removeFile(const std::string& path);
    // The file at the package path is replaced by another of the same length (every byte differs),
    // as a mirror that publishes a new build under the old name; its ETag and Last-Modified change.
    // False when nothing is served there.
    bool replaceContent(const std::string& path);
    // The validators package files carry (ETag, Last-Modified). Every file sends both, and a request
    // whose If-Range matches neither gets the whole file (200) instead of its range.
    struct Validators {
        std::string etag;
        std::string lastModified;
    };
    std::optional<Validators> validators(const std::string& path) const;
    // The bytes of a generated file from `offset`, the same for every file and every run.
    static void generatedBytes(std::uint64_t offset, char* out, std::size_t length);
    // The bytes of a generated file whose content was replaced `variant` times.
    static void generatedBytes(std::uint64_t variant, std::uint64_t offset, char* out, std::size_t length);

private:
    struct Reply;
    void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    Reply route(RecordedRequest& rec, const std::string& base);
    Reply routePost(RecordedRequest& rec, const std::string& base);
    // GET /files/<mirror>/...: m1 serves the package files, m2 redirects to m1.
    Reply packageFile(const std::string& path, const std::string& base);
    Reply clientApi(const RecordedRequest& rec, const std::string& base, Endpoint& endpoint);
    Reply gameList(const RecordedRequest& rec, const std::string& base);
    Reply registerUser(const RecordedRequest& rec);
    Reply upload(const RecordedRequest& rec, const std::string& base);
    std::optional<Fault> takeFault(Endpoint endpoint, const std::string& path, const std::string& method);
    void send(const httplib::Request& req, httplib::Response& res, Reply reply,
              const std::optional<Fault>& fault);
    // The body and its content type as the reply and the fault make them.
    static std::string replyBody(Reply& reply, const Fault& f, std::string* type);
    // A generated file's bytes, made as they are sent.
    void sendGenerated(httplib::Response& res, const Reply& reply, const Fault& f, const std::string& type);
    // A body sent in chunks or after the fault's delay.
    void sendSlowly(httplib::Response& res, std::string body, const std::string& type, const Fault& f);

    Options options_;
    std::unique_ptr<Catalogue> catalogue_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;  // guards everything below
    std::vector<RecordedRequest> requests_;
    std::map<Endpoint, Fault> faults_;
    std::map<std::string, std::string> uploads_;
    std::map<std::string, std::shared_ptr<const Blob>> files_;  // put by the caller, by package path
    std::map<std::string, std::uint64_t> generated_;            // sizes of generated files
    std::map<std::string, std::uint64_t> variants_;    // generated files: how often their content changed
    std::map<std::string, Validators> validators_;     // of put and generated files
    std::uint64_t versions_ = 0;                       // every put or replacement counts one up
    Validators newValidators(const std::string& tag);  // under mutex_
    int registrations_ = 0;
};

}  // namespace standin
