#pragma once
// One transfer of an item's address into its partial file, on the download worker thread only
// (inside curl's callbacks and around them): what is asked (the address, the partial file, where to
// resume), the response (status line and headers, and whether its body may reach the file), the
// data (written in large blocks) and the progress reports. DownloadMgr::download runs one or two of
// them per file; the task's fields are read and written under the manager's lock.

#include <QFile>
#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Seam.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "download/PartialRecord.h"
#include "platform/CurlLibrary.h"
#include "platform/StreamingWrite.h"

// What a transfer may take in each of its phases. The connection: connectMs for each hop. The answer:
// answerMs from the request until the headers of the answer that is no redirect are whole, every
// hop included. The body: at least floorBytesPerSecond on average over each window of floorWindowMs
// (or, near its end, all that is left of the file within the window); a body under that floor holds
// the download for nothing, as no working connection is that slow. A pause, removal, restart or quit
// ends any phase at once.
struct TransferBounds {
    int connectMs = 0;
    int answerMs = 0;
    int64_t floorBytesPerSecond = 0;
    int floorWindowMs = 0;
};

class DownloadTransfer {
public:
    enum class Abort {
        None,
        Status,
        BadRange,
        Changed,
        Write,
        Cancelled,
        Offsite,
        TooLong,
        NoSpace,
        NoAnswer,  // the answer's headers were not whole within the answer's bound
        TooSlow,   // the body came under the floor
    };

    // The bounds in force: the one place they are named. Tests shorten them.
    static constexpr TransferBounds kBounds = {5000, 30000, 1024, 60000};
    static Seam<TransferBounds>& boundsSeam();

    DownloadTransfer(DownloadMgr& mgr, const std::shared_ptr<DownloadTask>& task,
                     const std::shared_ptr<tagDownloadTaskItem>& item, std::size_t urlIndex,
                     const QString& target)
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
    int64_t total = 0;                                // the measured length
    bool checkDigest = false;                         // a single file with a digest from the service
    int64_t offset = 0;                               // where the body's first byte belongs in the file
    bool restarted = false;                           // a resume was answered with the whole file
    std::optional<PartialRecord> resumeInfo;          // the validators a resume is asked with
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

    // The phases' bounds (boundsSeam, read when the request begins) and where the transfer stands.
    TransferBounds bounds;
    std::chrono::steady_clock::time_point requested;    // the request began
    bool answered = false;                              // the answer's headers are whole: the body's phase
    std::chrono::steady_clock::time_point windowStart;  // the floor's current window
    int64_t windowReceived = 0;                         // what had come when it began

    // The data on its way to the file.
    std::string buffer;
    int64_t received = 0;
    // Writes the partial file (opened for appending), keeping it out of the page cache once
    // filling that gets costly.
    platform::StreamingWrite stream;
    int writeError = 0;  // the error number of the write that failed, which names the cause

    // The progress reports.
    std::chrono::steady_clock::duration interval{};
    std::chrono::steady_clock::time_point lastReport;
    int64_t reportedCount = -1;

    // Copies the item, its address and the task's name; false (failed) when the address is gone.
    bool begin();

    // Writes to this address's entry, as long as it is still the one being fetched.
    template <typename Change>
    void updateUrl(Change change) {
        std::lock_guard<std::mutex> lock(mgr.mutex);
        if (urlIndex < item->urls.size() && item->urls[urlIndex].url == url.url) change(item->urls[urlIndex]);
    }

    // A single file already in place with the service's digest needs no transfer.
    bool targetMatchesDigest() const;

    // Sets where the transfer resumes: a partial file is resumed only for the address and the
    // length it was begun with, and only with a validator the server gave; anything else (another
    // mirror, a file whose length changed, no record, a server without validators) starts over.
    // True when the partial file is already whole.
    bool chooseOffset();

    // Whether the partial file's folder has room for the rest of the file (total - offset); fails
    // the task with how much is needed when it has not.
    bool roomForRest();

    // Checks the address and opens the partial file for appending, even when starting over: an
    // error answer must leave the file as it was; a body from the start empties it first (decide).
    bool openPartial();

    // The partial file becomes the target only complete, and only a file that matches its digest
    // is left there.
    bool finishFile();

    // --- the request ---

    // The If-Range header of a resume, or null (no resume: chooseOffset resumes only with one).
    curl_slist* resumeHeaders() const;

    void configure(const std::string& address, const std::string& range, curl_slist* requestHeaders);

    // The multi interface drives the one transfer so that a pause or a shutdown is seen within
    // kPollMs also while nothing arrives (the easy interface waits up to a second then).
    CURLcode drive(CURLM* multi);

    // Runs the request to its end into result; MissingLibrary without libcurl, Failed when curl
    // could not be set up.
    Status perform(CURLcode& result);

    // --- the response ---

    std::string header(const char* name) const;

    // A 206 must hold the asked part of the same file.
    bool acceptPart();

    // A 200 replaces the partial file from its start and records the new validators.
    bool acceptWhole();

    // Only a 200 or a 206 of the asked part reaches the file.
    bool decide();
    // Whether the answer announces more bytes than the file has from where its body starts.
    bool announcesTooMuch(int64_t start) const;

    void startResponse(const std::string& line);

    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    // A request with a hop check: the address an answer comes from (location empty), or the one a
    // redirect from there leads to, must pass it; otherwise the transfer ends before any byte of
    // that answer is taken (and a refused redirect is never followed).
    bool hopAllowed(const std::string& location);

    // --- the data ---

    // A pause, removal, restart or shutdown: two atomic loads, no lock.
    bool cancelled() const { return mgr.runningStatus.load() != DOWNLOADING || mgr.stop.load(); }

    // Whether the phase under way has run past its bound (NoAnswer, TooSlow); looked at by drive
    // between two waits for the socket. Starts the floor's next window when the last one was met.
    Abort overdue();

    bool flush();

    // Large blocks go to the file as they come; small ones are gathered first.
    bool write(const char* data, size_t length);
    // Appends a block to the file; false unless all of it was written.
    bool append(const char* data, size_t length);

    // A body that would run past the measured length is cut there: a server may not fill the disk.
    static size_t onBody(char* data, size_t size, size_t count, void* self);

    // --- the progress ---

    void report();

    void maybeReport(bool last);

    static int onInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    // --- the end ---

    // After the request: the file written out and closed, an answer without a body judged by its
    // status, the counts kept; true when a body arrived and was written whole (a body whose last
    // block could not be written ends as a write failure).
    bool settle(CURLcode result);

    // What is on disk is worth nothing: the next transfer starts from the file's first byte.
    void discardPartial();

    // Why a transfer that brought no whole body ended, as the task's failure; false.
    bool failed(CURLcode result);
};

// An address as the log shows it: a signed address's signature (its query) and any password stay out.
std::string shownAddress(const QString& address);
