#pragma once
// The web service's reply cache on disk: a successful JSON reply is reused for 12 hours. Any thread may
// call it (request threads of the pool and the GUI thread); it owns the entries in its folder and takes
// no lock on them, so concurrent writers of one key leave either a valid entry or a miss.

#include <QString>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "base/Seam.h"

class ResponseCache {
public:
    // An entry is fresh while (now - ct), unsigned, is below this many seconds.
    static constexpr uint64_t MAX_AGE_SECONDS = 43200;

    // True when a fresh entry for the UTF-8 key exists and its body parses as JSON; out then holds
    // it. Every failure is a silent miss; an empty key is never looked up.
    static bool readCache(const std::string& key, nlohmann::json& out);
    // Stores the reply's UTF-8 bytes under the key with the present time. Failures are ignored; an
    // empty key or body is not stored.
    static void writeCache(const std::string& key, const std::string& body);

    // The folder of the entries: the one in the slot, else CACHE_DIR. Empty means no caching at all.
    static QString cacheDir();
    static Seam<QString>& cacheDirSeam();
    // The clock of the entries' stamps while the slot holds one (whole seconds since 1970 UTC);
    // empty: the wall clock.
    using Clock = std::function<int64_t()>;
    static Seam<Clock>& clockSeam();

    // Upper-case hex MD5 of the key: the body file's name, the stamp being that name plus ".json".
    static QString entryName(const std::string& key);
};
