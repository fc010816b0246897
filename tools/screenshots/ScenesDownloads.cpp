// The downloads page with a history of several pages: rows waiting, running, paused, failed,
// finished and removed.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <memory>

#include "ScreenshotKit.h"
#include "base/AppUtil2.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "ui/download/DownloadWidget.h"
#include "ui/downloadmgr/DownloadMgrWidget.h"

namespace {

using namespace shots;

// The history: older finished rows filling two more pages, then a row of every state.
void fillHistory() {
    struct Row {
        const char* name;
        int status;
        int64_t total;
        int64_t done;
    };
    const Row rows[] = {
        {"Star Courier", FINISHED, 734003200, 734003200},
        {"Harbor Lights", FAILED, 52428800, 10485760},
        {"Moonlit Rally", FINISHED, 157286400, 157286400},
        {"Copper Knights", REMOVED, 0, 0},
        {"Pixel Orchard", PAUSE, 943718400, 283115520},
        {"Thunder Bay Racing", IDLE, 0, 0},
        {"Sky Garden Tales", DOWNLOADING, 1288490188, 558345748},
    };
    // Older history behind them fills two more pages.
    int64_t id = 0;
    for (int i = 0; i < 16; ++i) {
        db::DownloadTask row;
        row.id = ++id;
        row.name = QStringLiteral("Archive %1").arg(i + 1);
        row.status = FINISHED;
        row.item_type = ITEM_GAME;
        row.tid = int32_t(1000000 + id);
        row.total_size = row.downloaded_size = 10485760 * (i + 1);
        DbUtil::replace(row);
    }
    for (const Row& r : rows) {
        db::DownloadTask row;
        row.id = ++id;
        row.name = QString::fromUtf8(r.name);
        row.status = r.status == DOWNLOADING ? READY_OK : r.status;
        row.item_type = ITEM_GAME;
        row.tid = int32_t(1000000 + id);
        row.total_size = r.total;
        row.downloaded_size = r.done;
        DbUtil::replace(row);
    }
}

// The running task reports its progress as the manager would; the failed one its reason.
void showProgress(DownloadMgrWidget* page) {
    for (DownloadWidget* row : page->rows()) {
        DownloadInfo info = row->downloadInfo();
        if (info.status == READY_OK) {
            info.status = DOWNLOADING;
            info.startTime = QDateTime::currentSecsSinceEpoch() - 95;
            info.downloadedSize = 230686720;
            row->setDownloadInfo(info);
        } else if (info.status == FAILED) {
            // The manager hands its reasons over translated.
            info.reason = QCoreApplication::translate("DownloadMgr", "无效地址(-3)");
            row->setDownloadInfo(info);
        }
        QLabel* icon = row->iconLabel();
        const QPixmap picture = coverPicture(info.name, int(info.id * 47 % 360), 180);
        icon->setPixmap(AppUtil2::roundedPixmap(picture, icon->size(), 8));
    }
}

void downloadsPage(const QString& suffix) {
    // A library of the scene's own.
    if (!useLibrary(QStringLiteral("downloads-") + suffix)) return;
    auto mgr = std::make_unique<DownloadMgr>();
    mgr->threadStarted = true;  // the scene shows the page, it downloads nothing
    DownloadMgr* previous = DownloadMgr::instance;
    DownloadMgr::instance = mgr.get();

    fillHistory();

    QWidget* host = makeHost();
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new DownloadMgrWidget();
    layout->addWidget(page);
    host->window()->resize(pageInWindow());
    host->window()->show();
    page->loadPage(0);

    showProgress(page);
    page->rows().at(2)->checkBox()->setChecked(true);
    settle(300);
    save(host->window()->grab(), QStringLiteral("downloads-page-") + suffix);

    delete host->window();
    DownloadMgr::instance = previous;
    mgr.reset();
    useLibrary();
}

}  // namespace

ZQ_SCENE("downloads-1-page", [](const QString& suffix, int) { downloadsPage(suffix); });
