#pragma once
// What the downloads page's tests share: the download manager's private surroundings (database,
// folders, the stand-in service) plus the signal hub the rows listen to and a recorder of the
// toasts. Test thread only.

#include <QCoreApplication>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "support/ScopedSeam.h"
#include "ui/common/SignalMgr.h"
#include "base/AppUtil2.h"
#include "download/DownloadMgrTest.h"

namespace dlpage {

class PageTest : public dltest::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        presenter.emplace(AppUtil2::presenterSeam(),
                          AppUtil2::Presenter([this](AppUtil2::Kind kind, const QString& text, QObject*) {
                              toasts.emplace_back(kind, text);
                          }));
        hubSeam.emplace(SignalMgr::instance, &hub);
    }
    void TearDown() override {
        settle();
        hubSeam.reset();
        presenter.reset();
        ManagerTest::TearDown();
    }

    // Lets the queued deliveries and the merged reloads run.
    static void settle() {
        for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    }
    bool toasted(AppUtil2::Kind kind, const QString& text) const {
        for (const auto& t : toasts)
            if (t.first == kind && t.second == text) return true;
        return false;
    }
    static int storedStatus(int64_t id) {
        db::DownloadTask row;
        return DbUtil::getById(id, row) ? row.status : -1;
    }
    static std::size_t storedCount() {
        std::vector<db::DownloadTask> all;
        DbUtil::getAll(all);
        return all.size();
    }
    int listedCount(int64_t id) {
        int n = 0;
        for (const DownloadInfo& info : mgr->snapshots()) n += int64_t(info.id) == id ? 1 : 0;
        return n;
    }

    SignalMgr hub;
    std::vector<std::pair<AppUtil2::Kind, QString>> toasts;
    std::optional<ScopedSeam> presenter, hubSeam;
};

}  // namespace dlpage
