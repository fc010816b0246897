#pragma once
// One stand-in service shared by the client's tests, and a per-test scope that points the client's
// hosts at it, gives the cache a fresh folder and makes sure the pool, the GUI hand-off and the
// settings exist. Test thread only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "standin/StandIn.h"
#include "support/TestEnv.h"
#include "utils/core/AppConfig.h"
#include "utils/core/AppPaths.h"
#include "utils/core/Handler.h"
#include "utils/net/ResponseCache.h"
#include "utils/net/ZQHttp.h"

namespace zqhttptest {

using Form = std::vector<std::pair<std::string, std::string>>;

inline standin::StandIn& service() {
    static standin::StandIn* s = [] {
        auto* made = new standin::StandIn();  // lives until the process ends, like the pool
        EXPECT_TRUE(made->start());
        return made;
    }();
    return *s;
}

struct Scope {
    Scope() : cacheDir(testenv::freshDir(QStringLiteral("http-cache"))) {
        if (!THREAD_POOL) {
            THREAD_POOL = new QThreadPool();
            THREAD_POOL->setMaxThreadCount(8);
        }
        if (!Handler::instance) Handler::instance = new Handler();
        if (!AppConfig::instance)
            AppConfig::instance = new AppConfig(testenv::freshDir(QStringLiteral("http-config")) +
                                                QStringLiteral("/zoqari.cfg"));
        AppConfig::instance->update([](AppConfig::Values& v) {
            v.Lang = 1;
            v.Ticket = QStringLiteral("T-kept");
        });
        const std::string base = service().baseUrl();
        for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
            setenv(variable, base.c_str(), 1);
        ZQHttp::initHosts();
        ResponseCache::setCacheDir(cacheDir);
        service().clearFaults();
        service().clearRequests();
    }
    ~Scope() {
        THREAD_POOL->waitForDone();
        QCoreApplication::processEvents();
        service().clearFaults();
        ResponseCache::setCacheDir(QString());
    }
    bool cached(const std::string& key) const {
        return QFile::exists(cacheDir + QLatin1Char('/') + ResponseCache::entryName(key));
    }
    static QString ticket() { return AppConfig::instance->get().Ticket; }

    const QString cacheDir;
};

}  // namespace zqhttptest
