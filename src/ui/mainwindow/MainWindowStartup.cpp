// The window's start-up: the start-up task behind the loading page (registration, the emulator
// catalogue, both pages' data, the component list, the two reports), the shop picture, and a second
// later the library's tidy-up and the gamepad loop.
#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatorUtil.h"
#include "records/ModuleResp.h"
#include "ui/classify/ClassifyWidget.h"
#include "ui/featured/FeaturedWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "app/ZqTasks.h"
#include "app/ZqUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "download/ModuleList.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget.h"

namespace {

// Counted from initAfterUI, not from the end of the start-up task, which may still run then.
constexpr int kTidyDelayMs = 1000;
// A page step that found the window gone: the task ends quietly (nobody sees the loading page).
constexpr int kWindowGone = -1;

}  // namespace

void MainWindow::initAfterUI() {
    LOG_DEBUG("initAfterUI");
    auto guard = m_startupGuard;
    FeaturedWidget* featured = m_pageFeatured;
    ClassifyWidget* classify = m_pageClassify;
    // A page step runs under the guard's lock only while the window lives: the destructor clears
    // the flag under the same lock, so it waits for a step under way and later steps stop.
    auto onPage = [guard](const std::function<int()>& step) {
        std::lock_guard<std::mutex> lock(guard->mutex);
        return guard->windowAlive ? step() : kWindowGone;
    };
    m_loading->showLoading([featured, classify, onPage]() -> std::pair<int, QString> {
        auto error = std::make_shared<std::string>();
        const auto failed = [&error](int code) {
            return std::make_pair(code, QString::fromStdString(*error));
        };

        int code = ZqUtil::registerUserIfNeed(error);
        if (code != 1) return failed(code);
        code = EmulatorUtil::updateEmulators(error);
        if (code != 1) return failed(code);
        code = onPage([&] { return featured->initData(error); });
        if (code != 1) return failed(code);
        code = onPage([&] { return classify->initData(error); });
        if (code != 1) return failed(code);

        apifox::ModuleResp modules;
        code = ZQHttp::getModules(modules, error);
        if (code != 1) return failed(code);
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
    m_pageFeatured->initQr();
    QTimer::singleShot(kTidyDelayMs, this, [] {
        startTidyDb();
        ZqTasks::start();
    });
}
