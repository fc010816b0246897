#pragma once
// What the tests of the game tiles, the get/start button and the details dialogs share: the stand-in
// service for the client (settings, pool and GUI hand-off included), a private library database, a
// download manager whose worker stays off unless a test starts it, the signal hub, the picture cache
// and a recorder of the toasts. Test thread only; header-only, used by the widget tests.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/AppUtil2.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "picturecache/DownloadItemMgr.h"
#include "support/DownloadMgrProbe.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/common/SignalMgr.h"
#include "webapi/ZQHttpStandIn.h"

namespace gameitemtest {

using zqhttptest::service;

struct Toast {
    AppUtil2::Kind kind;
    QString text;
};

class Scope {
public:
    Scope()
        : m_db([] {
              EXPECT_TRUE(DbUtil::init(
                  testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db")));
              return 0;
          }()),
          m_manager(std::make_unique<DownloadMgr>()),
          m_managerSeam(DownloadMgr::instance, m_manager.get()),
          m_hub(std::make_unique<SignalMgr>()),
          m_hubSeam(SignalMgr::instance, m_hub.get()),
          m_presenter(
              AppUtil2::presenterSeam(),
              AppUtil2::Presenter([list = m_toasts](AppUtil2::Kind kind, const QString& text, QObject*) {
                  list->push_back({kind, text});
              })) {
        // The worker stays off: the tests drive the task list and its signals themselves.
        m_manager->threadStarted = true;
        m_manager->pollIntervalMs = 5;
        DownloadItemMgr::init();
    }
    ~Scope() {
        QCoreApplication::processEvents();
        m_manager->stop = true;
    }

    DownloadMgr& manager() { return *m_manager; }
    SignalMgr& hub() { return *m_hub; }
    const std::vector<Toast>& toasts() const { return *m_toasts; }

    // A queued task whose one item is the game `gameId`, in `status`.
    std::shared_ptr<DownloadTask> gameTask(int64_t taskId, int32_t gameId, int32_t status = IDLE) {
        auto item = std::make_shared<tagDownloadTaskItem>();
        item->id = gameId;
        item->type = ITEM_GAME;
        item->sourceId = gameId;
        auto task = std::make_shared<DownloadTask>();
        task->id = taskId;
        task->name = QStringLiteral("game %1").arg(gameId);
        task->status = status;
        task->items.push_back(item);
        return task;
    }

    // Lists the task as it is (the manager's own insertion would set it IDLE and signal it).
    void listTask(const std::shared_ptr<DownloadTask>& task) { DownloadMgrProbe::list(*m_manager, task); }
    // The listed tasks, and the list emptied.
    std::vector<std::shared_ptr<DownloadTask>> tasks() { return DownloadMgrProbe::tasks(*m_manager); }
    void clearTasks() { DownloadMgrProbe::clear(*m_manager); }
    // The status of the first listed task, read under the manager's lock; -1 without one.
    int firstStatus() {
        int status = -1;
        const auto listed = DownloadMgrProbe::tasks(*m_manager);
        DownloadMgrProbe::locked(*m_manager, [&] {
            if (!listed.empty()) status = listed.front()->status;
        });
        return status;
    }

private:
    zqhttptest::Scope m_http;
    int m_db;
    std::unique_ptr<DownloadMgr> m_manager;
    ScopedSeam m_managerSeam;
    std::unique_ptr<SignalMgr> m_hub;
    ScopedSeam m_hubSeam;
    std::shared_ptr<std::vector<Toast>> m_toasts = std::make_shared<std::vector<Toast>>();
    ScopedSeam m_presenter;
};

}  // namespace gameitemtest
