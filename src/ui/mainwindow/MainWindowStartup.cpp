// The window's start-up: the start-up task behind the loading page (registration, the emulator
// catalogue, both pages' data with the shop picture, the component list, the two reports), and a
// second later the library's tidy-up, the library scan the user asked for at start (after a damaged
// library), and the gamepad loop.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ZqTasks.h"
#include "app/ZqUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "download/ModuleList.h"
#include "emulator/EmulatorUtil.h"
#include "records/CarouselResp.h"
#include "records/Featured.h"
#include "records/GameList.h"
#include "records/ModuleResp.h"
#include "ui/classify/ClassifyWidget.h"
#include "ui/featured/FeaturedWidget.h"
#include "ui/mainwindow/LeftNavWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mygame/MyGameWidget.h"
#include "ui_MainWindow.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget.h"

namespace {

// Counted from initAfterUI, not from the end of the start-up task, which may still run then.
constexpr int kTidyDelayMs = 1000;
// A step that found the window gone: the task ends quietly (nobody sees the loading page).
constexpr int kWindowGone = -1;

}  // namespace

void MainWindow::initAfterUI() {
    LOG_DEBUG("initAfterUI");
    // The task never holds the window or its pages: the pages get their replies on the GUI thread
    // through guarded pointers made here, and a window closed meanwhile only ends the later steps,
    // so closing never waits for a request under way.
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    const QPointer<FeaturedWidget> featured(m_pageFeatured);
    const QPointer<MainWindow> window(this);
    m_loading->showLoading([alive, featured, window]() -> std::pair<int, QString> {
        auto error = std::make_shared<std::string>();
        const auto failed = [&error](int code) {
            return std::make_pair(code, QString::fromStdString(*error));
        };
        const auto gone = [&alive] { return !alive->load(); };

        int code = ZqUtil::registerUserIfNeed(error);
        if (code != 1) return failed(code);
        code = EmulatorUtil::updateEmulators(error);
        if (code != 1) return failed(code);

        if (gone()) return {kWindowGone, QString()};
        auto pageData = std::make_shared<std::pair<apifox::Featured, apifox::CarouselResp>>();
        auto bannerError = std::make_shared<QString>();
        code = FeaturedWidget::fetchData(pageData->first, pageData->second, error, bannerError.get());
        if (code != 1) return failed(code);
        // Everything the page shows is asked for here, so a retry of the task asks for all of it
        // again: the shop picture too.
        Handler::runInMain([featured, pageData, bannerError] {
            if (!featured) return;
            featured->setData(std::move(pageData->first), std::move(pageData->second), *bannerError);
            featured->initQr();
        });

        if (gone()) return {kWindowGone, QString()};
        auto filters = std::make_shared<apifox::GameList>();
        code = ClassifyWidget::fetchFilterData(*filters, error);
        if (code != 1) return failed(code);
        Handler::runInMain([window, filters] {
            if (window) window->takeFilterData(std::move(*filters));
        });

        if (gone()) return {kWindowGone, QString()};
        apifox::ModuleResp modules;
        code = ZQHttp::getModules(modules, error);
        if (!ZQHttp::statusOf(code, error)) return failed(code);
        // Sorted here; the list itself changes on the GUI thread, where the settings read it.
        if (modules.data) {
            auto sorted =
                std::make_shared<std::vector<apifox::Module>>(ModuleList::sortedByName(*modules.data));
            Handler::runInMain([sorted] { moduleList.append(*sorted); });
        }

        // Neither report is looked at: they never fail the start-up.
        ZqUtil::uploadCrashFile();
        ZqUtil::uploadLogIfDeviceIdAbnormal();
        return {LoadingWidget::kCodeOk, QCoreApplication::translate("ZQHttp", "成功")};
    });
    QTimer::singleShot(kTidyDelayMs, this, [this] {
        startTidyDb();
        // The start went on from what a damaged library still held, and the user asked for the
        // scan: it runs on the library page, which shows it and its outcome.
        if (ZqUtil::takeLibraryScanRequest()) {
            ui->wigLeftNav->bgItem()->button(2)->click();
            myGamePage()->on_btnScan_clicked();
        }
        // The window started the loop, so the window stops it when it goes (see the destructor).
        m_padLoop = ZqTasks::instance;
        ZqTasks::start();
    });
}
