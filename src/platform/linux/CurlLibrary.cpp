#include "platform/CurlLibrary.h"

#include <mutex>

#include "base/Log.h"
#include "platform/linux/SharedLibrary.h"

namespace platform {

Result<std::unique_ptr<CurlLibrary>> CurlLibrary::load(const QString& file) {
    SharedLibrary library;
    if (Status opened = library.open(file); !opened) return opened;
    auto curl = std::make_unique<CurlLibrary>();
#define ZQ_CURL_RESOLVE(fn) library.resolve("curl_" #fn, curl->fn);
    ZQ_CURL_FUNCTIONS(ZQ_CURL_RESOLVE)
#undef ZQ_CURL_RESOLVE
    if (Status complete = library.complete(); !complete) return complete;
    if (curl->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return Status::cause(Status::Code::MissingLibrary, {file})
            .withLogWords(QStringLiteral("%1 could not be initialised").arg(file));
    // Its functions are handed out: the library stays for the rest of the process.
    library.keep();
    return curl;
}

Result<const CurlLibrary*> CurlLibrary::get() {
    static std::once_flag once;
    static const CurlLibrary* loaded = nullptr;
    static QString failure;
    std::call_once(once, [] {
        Result<std::unique_ptr<CurlLibrary>> result = load(QStringLiteral("libcurl.so.4"));
        if (result) loaded = std::move(result).value().release();
        else failure = result.status().logWords();
    });
    if (loaded) return loaded;
    // The user is told which package to install; the loader's words are for the log.
    LOG_ERROR("transfers cannot run: {}", failure);
    return Status::cause(Status::Code::MissingLibrary,
                         {QStringLiteral("libcurl"), QStringLiteral("libcurl4")});
}

}  // namespace platform
