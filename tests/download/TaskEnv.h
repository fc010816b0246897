#pragma once
// What the task-builder and task-item tests share: a private database, application and temporary
// folder, an empty component list with a fake installed-programs lookup, a manager of its own as the
// process's manager (all put back after), and small record makers.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "db/DbUtil.h"
#include "support/DownloadMgrProbe.h"
#include "support/FakeComponentLookup.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "base/AppPaths.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTaskBuilder.h"
#include "download/MirrorList.h"
#include "download/ModuleList.h"
#include "download/ModuleUtil.h"

namespace taskenv {

// The environment of one test; see above.
struct Env {
    std::shared_ptr<testenv::FakeComponentLookup> lookup = std::make_shared<testenv::FakeComponentLookup>();
    std::unique_ptr<DownloadMgr> mgr = std::make_unique<DownloadMgr>();
    ScopedSeam appDir{APP_DIR, testenv::freshDir(QStringLiteral("app"))};
    ScopedSeam tmpDir{TMP_DIR, testenv::freshDir(QStringLiteral("tmp"))};
    ScopedSeam lookupSeam{ModuleUtil::lookupSeam(), lookup};
    ScopedSeam manager{DownloadMgr::instance, mgr.get()};

    Env() {
        EXPECT_TRUE(
            DbUtil::init(testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db")));
        moduleList.clear();
    }
    ~Env() { moduleList.clear(); }

    // Lists a task the way an insertion leaves it, without starting the worker.
    void list(const std::shared_ptr<DownloadTask>& task) { DownloadMgrProbe::list(*mgr, task); }
};

inline db::Game game(int64_t id, int32_t emuType, bool installed = false) {
    db::Game g;
    g.id = id;
    g.name = "game " + std::to_string(id);
    g.emu_type = emuType;
    g.type = 1;
    g.save_menu = "/games/" + std::to_string(emuType) + "/" + std::to_string(id);
    g.installed = installed;
    return g;
}

inline db::Emulator emulator(int64_t id, int64_t emuType, bool installed,
                             std::vector<std::string> deps = {}) {
    db::Emulator e;
    e.id = id;
    e.name = "emu" + std::to_string(id);
    e.emu_type = emuType;
    e.download_url = "http://127.0.0.1/emulator/" + std::to_string(id) + ".zip";
    e.installed = installed;
    e.dependencies = std::move(deps);
    return e;
}

inline apifox::Module component(int64_t id, const std::string& url = std::string()) {
    apifox::Module m;
    m.id = id;
    m.name = "runtime " + std::to_string(id);
    m.reg_name = "Runtime " + std::to_string(id);
    m.url = url.empty() ? "http://127.0.0.1/module/" + std::to_string(id) + ".zip" : url;
    return m;
}

inline std::multiset<QString> addresses(const tagDownloadTaskItem& item) {
    std::multiset<QString> out;
    for (const auto& u : item.urls) {
        out.insert(u.url);
        EXPECT_EQ(u.totalSize + u.downloadedSize + u.cacheSize, 0) << u.url.toStdString();
    }
    return out;
}

// "type:id" of every item, in order.
inline std::vector<std::string> shape(const DownloadTask& task) {
    std::vector<std::string> out;
    for (const auto& i : task.items) out.push_back(std::to_string(i->type) + ":" + std::to_string(i->id));
    return out;
}

}  // namespace taskenv
