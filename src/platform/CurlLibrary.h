#pragma once
// libcurl's functions that the download worker calls, looked up in the shared library the first time
// a transfer runs: the program starts without libcurl and the TLS, name-service and directory
// libraries it pulls in, and most starts download nothing. Any thread may call get().

#include <curl/curl.h>

#include <QString>
#include <memory>

#include "base/Status.h"

namespace platform {

// Every function the worker calls, without its "curl_" prefix.
#define ZQ_CURL_FUNCTIONS(X) \
    X(global_init)           \
    X(easy_init)             \
    X(easy_cleanup)          \
    X(easy_setopt)           \
    X(easy_getinfo)          \
    X(easy_strerror)         \
    X(multi_init)            \
    X(multi_cleanup)         \
    X(multi_add_handle)      \
    X(multi_remove_handle)   \
    X(multi_perform)         \
    X(multi_poll)            \
    X(multi_info_read)       \
    X(slist_append)          \
    X(slist_free_all)

struct CurlLibrary {
    // curl_foo is called as foo, with libcurl's own signature.
#define ZQ_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
    ZQ_CURL_FUNCTIONS(ZQ_CURL_POINTER)
#undef ZQ_CURL_POINTER

    // libcurl's run-time library (by its soname), loaded and initialised on the first call and kept
    // for the rest of the process; MissingLibrary when it cannot be (the same answer on every later
    // call), with which library or function is missing in the log.
    static Result<const CurlLibrary*> get();
    // The functions of the library in `file`, loaded and initialised, every call anew (the library
    // itself stays loaded); MissingLibrary (args: the file), why in its log words, when it cannot
    // be. The program goes through get().
    static Result<std::unique_ptr<CurlLibrary>> load(const QString& file);
};

}  // namespace platform
