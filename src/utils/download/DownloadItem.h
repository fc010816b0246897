#pragma once
// One picture being fetched by the picture cache. Made and used by the cache's fetch threads; the
// cache's error callback may read it on the thread that reports the failure.

#include <string>

struct DownloadItem {
    std::string url;  // the address the picture was requested from (UTF-8)
};
