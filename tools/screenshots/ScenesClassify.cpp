// The category page with a full page of 40 tiles and its pager, filled from the local stand-in.

#include <QCoreApplication>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdlib>

#include "ScreenshotKit.h"
#include "db/DbUtil.h"
#include "standin/StandIn.h"
#include "ui/classify/ClassifyWidget.h"
#include "base/AppConfig.h"
#include "picturecache/DownloadItemMgr.h"
#include "download/DownloadMgr.h"
#include "webapi/ZQHttp.h"

namespace {

using namespace shots;

struct Store {
    QTemporaryDir dir;
    standin::StandIn service;
    bool ready = false;
};

// The service, a private library and picture cache, made once for the run.
Store& store() {
    static Store* made = [] {
        auto* s = new Store();
        if (!s->dir.isValid() || !s->service.start()) return s;
        DbUtil::init(nullptr, s->dir.filePath(QStringLiteral("classify.db")));
        if (!DownloadItemMgr::initialized()) {
            const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
            qputenv("XDG_CACHE_HOME", QFile::encodeName(s->dir.filePath(QStringLiteral("cache"))));
            DownloadItemMgr::init();
            qputenv("XDG_CACHE_HOME", oldCache);
        }
        if (!DownloadMgr::instance) {
            DownloadMgr::instance = new DownloadMgr();
            DownloadMgr::instance->threadStarted = true;  // no downloads in the picture
        }
        s->ready = true;
        return s;
    }();
    return *made;
}

void categoryPage(const QString& suffix) {
    Store& s = store();
    if (!s.ready) return fail(QStringLiteral("category page: no stand-in"));
    const std::string base = s.service.baseUrl();
    for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
        setenv(variable, base.c_str(), 1);
    ZQHttp::initHosts();
    const QString games = s.dir.filePath(QStringLiteral("games"));
    AppConfig::instance->update([&games](AppConfig::Values& v) { v.RomPath = games; });

    QWidget* host = makeHost();
    host->window()->resize(1240, 780);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new ClassifyWidget(host);
    layout->addWidget(page);
    host->window()->show();
    page->initData(nullptr);
    QCoreApplication::processEvents();
    page->on_btnReset_clicked();
    page->search(1);
    if (!waitFor([page] { return !page->searching() && page->lstClassfy->count() == 40; }, 10000))
        fail(QStringLiteral("category page: no full page of games"));
    settle(2000);  // the tiles' covers come through the picture cache
    save(host->window()->grab(), QStringLiteral("category-page-") + suffix);
    delete host->window();
}

}  // namespace

ZQ_SCENE("category-page", [](const QString& suffix, int) { categoryPage(suffix); });
