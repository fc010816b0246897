#pragma once
// One stand-in service shared by the client's tests, and a per-test scope that points the client's
// hosts at it, gives the cache a fresh folder and makes sure the pool, the GUI hand-off and the
// settings exist (its own ones, for the scope, where none are in force). Test thread only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/StandIn.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/Handler.h"
#include "webapi/ResponseCache.h"
#include "webapi/ZQHttp.h"

namespace zqhttptest {

using Form = std::vector<std::pair<std::string, std::string>>;

inline standin::StandIn& service() {
    static standin::StandIn* s = [] {
        auto* made = new standin::StandIn();  // lives until the tests are over, like the pool
        EXPECT_TRUE(made->start());
        testenv::atEnd([made] { made->stop(); });
        return made;
    }();
    return *s;
}

struct Scope {
    Scope()
        : cacheDir(testenv::freshDir(QStringLiteral("http-cache"))),
          cache(ResponseCache::cacheDirSeam(), cacheDir) {
        // The surroundings' own pool, hand-off and settings are used where they exist.
        if (!Handler::instance) handler.emplace(Handler::instance, std::make_unique<Handler>());
        if (!THREAD_POOL) pool.emplace(THREAD_POOL, testenv::makePool());
        if (!AppConfig::instance) settings.emplace(QStringLiteral("http-config"));
        AppConfig::instance->update([](AppConfig::Values& v) {
            v.Lang = 1;
            v.Ticket = QStringLiteral("T-kept");
        });
        const std::string base = service().baseUrl();
        for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
            setenv(variable, base.c_str(), 1);
        ZQHttp::initHosts();
        service().clearFaults();
        service().clearRequests();
    }
    ~Scope() {
        testenv::drainPool(THREAD_POOL);
        QCoreApplication::processEvents();
        service().clearFaults();
    }
    // Whether a reply to the question is kept for the stand-in's address.
    bool cached(const std::string& key) const {
        return QFile::exists(cacheDir + QLatin1Char('/') +
                             ResponseCache::entryName(ZQHttp::cacheKey(service().baseUrl(), key)));
    }
    static QString ticket() { return AppConfig::instance->get().Ticket; }

    const QString cacheDir;
    ScopedSeam cache;
    std::optional<ScopedSeam> handler, pool;
    std::optional<testenv::ScopedSettings> settings;
};

}  // namespace zqhttptest
