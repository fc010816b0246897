// The downloads page in the main window with a history of several pages: rows waiting, running, paused,
// failed, finished and removed; and the same page while the running task's server has stopped
// sending and a resume has failed for want of a connection.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPixmap>
#include <memory>

#include "ScreenshotKit.h"
#include "base/AppUtil2.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "records/EmuType.h"
#include "ui/download/DownloadWidget.h"
#include "ui/downloadmgr/DownloadMgrWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "webapi/NetError.h"

namespace {

using namespace shots;

// The history: older finished rows filling two more pages, then a row of every state. The library
// holds each row's game but the removed one's: a row whose game is gone reads as removed when the
// page first opens.
void fillHistory() {
    struct Row {
        const char* name;
        int status;
        int64_t total;
        int64_t done;
        int platform;
    };
    const Row rows[] = {
        {"Star Courier", FINISHED, 734003200, 734003200, EmuType::PS},
        {"Harbor Lights", FAILED, 52428800, 10485760, EmuType::GBA},
        {"Moonlit Rally", FINISHED, 157286400, 157286400, EmuType::MD},
        {"Copper Knights", REMOVED, 0, 0, EmuType::SFC},
        {"Pixel Orchard", PAUSE, 943718400, 283115520, EmuType::NDS},
        {"Thunder Bay Racing", IDLE, 0, 0, EmuType::ARCADE},
        {"Sky Garden Tales", DOWNLOADING, 1288490188, 558345748, EmuType::PSP},
    };
    int64_t id = 0;
    // Each game has its platform in the library, as the get button writes it from the catalogue.
    auto store = [&id](const QString& name, int status, int64_t total, int64_t done, int platform) {
        db::DownloadTask row;
        row.id = ++id;
        row.name = name;
        row.status = status;
        row.item_type = ITEM_GAME;
        row.tid = int32_t(1000000 + id);
        row.total_size = total;
        row.downloaded_size = done;
        DbUtil::replace(row);
        if (status == REMOVED) return;
        db::Game game;
        game.id = row.tid;
        game.type = 1;
        game.name = name.toStdString();
        game.emu_type = platform;
        DbUtil::replace(game);
    };
    // Older history behind them fills two more pages.
    for (int i = 0; i < 16; ++i)
        store(QStringLiteral("Archive %1").arg(i + 1), FINISHED, 10485760 * (i + 1), 10485760 * (i + 1),
              i % 2 ? EmuType::FC : EmuType::GBC);
    for (const Row& r : rows) store(QString::fromUtf8(r.name), r.status, r.total, r.done, r.platform);
}

// The page opens the history with every unfinished task paused; then one task runs and one waits,
// reporting as the manager would, and the failed one gives its reason. `stalled`: the running task's
// reports stop, and the waiting one was retried and failed: no server to connect to.
void showProgress(DownloadMgrWidget* page, bool stalled) {
    for (DownloadWidget* row : page->rows()) {
        DownloadInfo info = row->downloadInfo();
        if (info.name == QLatin1String("Thunder Bay Racing") && stalled) {
            // Retried with the service stopped: every mirror refused the connection. A fifth of it
            // had come in an earlier run.
            info.status = FAILED;
            info.totalSize = 524288000;
            info.cacheSize = 104857600;
            info.reason = netErrorText(NetError::Connect);
            row->setDownloadInfo(info);
        } else if (info.name == QLatin1String("Thunder Bay Racing")) {
            info.status = IDLE;
            row->setDownloadInfo(info);
        } else if (info.name == QLatin1String("Sky Garden Tales")) {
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

void downloadsPage(const QString& suffix, bool stalled) {
    MainWindow* window = mainWindow();
    if (!window) return;
    // A library of the scene's own.
    if (!useLibrary(QStringLiteral("downloads-") + suffix)) return;
    auto mgr = std::make_unique<DownloadMgr>();
    mgr->threadStarted = true;  // the scene shows the page, it downloads nothing
    DownloadMgr* previous = DownloadMgr::instance;
    DownloadMgr::instance = mgr.get();

    fillHistory();

    showPage(3);
    DownloadMgrWidget* page = window->downloadMgrPage();
    page->loadPage(0);

    showProgress(page, stalled);
    page->rows().at(2)->checkBox()->setChecked(true);
    // A stall is the row's own finding, once no report came for a while.
    settle(stalled ? DownloadWidget::kStallMs + 300 : 300);
    save(window->grab(),
         (stalled ? QStringLiteral("downloads-stall-") : QStringLiteral("downloads-page-")) + suffix);

    showPage(0);
    DownloadMgr::instance = previous;
    mgr.reset();
    useLibrary();
}

}  // namespace

ZQ_SCENE("downloads-1-page", [](const QString& suffix, int) { downloadsPage(suffix, false); });
ZQ_SCENE("downloads-2-page-least", [](const QString& suffix, int) {
    atLeastSize(suffix, [](const QString& least) { downloadsPage(least, false); });
});
ZQ_SCENE("downloads-3-stall", [](const QString& suffix, int) { downloadsPage(suffix, true); });
ZQ_SCENE("downloads-4-stall-least", [](const QString& suffix, int) {
    atLeastSize(suffix, [](const QString& least) { downloadsPage(least, true); });
});
