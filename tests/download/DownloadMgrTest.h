#pragma once
// What the download manager's tests share: a stand-in service for the process, a manager with a
// private database, temporary folder, component list and fake installer per test, a recorder of
// the manager's signals, and waits that pump the GUI thread's events with a time-out. Test thread only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppPaths.h"
#include "base/Handler.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/ModuleList.h"
#include "download/ModuleUtil.h"
#include "download/PartialRecord.h"
#include "standin/StandIn.h"
#include "support/FakeComponentLookup.h"
#include "support/FakeInstaller.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "webapi/ZQHttpStandIn.h"

namespace dltest {

using testenv::readFile;

using zqhttptest::service;

// The address of a package path of the stand-in ("/test/a.bin") on one of its mirrors.
// The transfers' write step in the tests (DownloadMgr::writeStepBytes): their files are small.
constexpr int64_t kTestWriteStep = 16 * 1024;

inline QString url(const std::string& path, const std::string& mirror = "m1") {
    return QString::fromStdString(service().baseUrl() + "/files/" + mirror + path);
}

using testenv::waitFor;

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Bytes that differ at every offset, so a misplaced or repeated piece shows.
inline QByteArray pattern(int size, int seed = 1) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char((i * 131 + seed * 7 + (i >> 8) * 17) & 0xff);
    return b;
}

struct Event {
    enum Kind { Added, Status, Removed, GameFinished, Items };
    Kind kind;
    DownloadInfo info;
    uint64_t value = 0;
};

// Records the manager's signals as the GUI thread receives them.
class Recorder : public QObject {
public:
    explicit Recorder(DownloadMgr* mgr) {
        connect(mgr, &DownloadMgr::itemAdded, this, [this](DownloadInfo i) {
            events.push_back({Event::Added, i});
        });
        connect(mgr, &DownloadMgr::taskStatusChanged, this, [this](DownloadInfo i) {
            events.push_back({Event::Status, i});
        });
        connect(mgr, &DownloadMgr::itemRemoved, this, [this](DownloadInfo i) {
            events.push_back({Event::Removed, i});
        });
        connect(mgr, &DownloadMgr::dbGameFinished, this, [this](uint64_t id) {
            events.push_back({Event::GameFinished, DownloadInfo(), id});
        });
        connect(mgr, &DownloadMgr::itemsChanged, this, [this](size_t n) {
            events.push_back({Event::Items, DownloadInfo(), uint64_t(n)});
        });
    }

    // The statuses signalled for the task, progress reports (a repeated status) folded into one.
    std::vector<int> transitions(uint64_t id) const {
        std::vector<int> out;
        for (const Event& e : events)
            if (e.kind == Event::Status && e.info.id == id && (out.empty() || out.back() != e.info.status))
                out.push_back(e.info.status);
        return out;
    }
    // Every status signal of the task, reports included.
    std::vector<DownloadInfo> statusSignals(uint64_t id) const {
        std::vector<DownloadInfo> out;
        for (const Event& e : events)
            if (e.kind == Event::Status && e.info.id == id) out.push_back(e.info);
        return out;
    }
    // True once an items-count signal came after the task's last status signal (or it had none).
    // The worker's run ends with that count, after its last status and after a removed task's drop
    // is told, so from then on every signal of the task's run has been received.
    bool itemsCountAfterLastStatus(uint64_t id) const {
        bool after = true;
        for (const Event& e : events) {
            if (e.kind == Event::Status && e.info.id == id) after = false;
            if (e.kind == Event::Items) after = true;
        }
        return after;
    }
    int count(Event::Kind kind) const {
        int n = 0;
        for (const Event& e : events) n += e.kind == kind ? 1 : 0;
        return n;
    }

    std::vector<Event> events;
};

// One manager with everything it touches made private to the test.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Handler::instance) handlerSeam.emplace(Handler::instance, std::make_unique<Handler>());
        if (!THREAD_POOL) poolSeam.emplace(THREAD_POOL, testenv::makePool());
        ASSERT_TRUE(service().isRunning());
        service().clearFaults();
        service().clearRequests();
        ASSERT_TRUE(
            DbUtil::init(testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db")));
        tmpSeam.emplace(TMP_DIR, testenv::freshDir(QStringLiteral("tmp")));
        // The service's own hosts are the stand-in, as in the demo: the update package may come
        // from there.
        for (ServiceHost* host : {&UPDATE_HOST, &STORE_HOST, &API_HOST})
            hostSeams.emplace_back(*host, service().baseUrl());
        dir = testenv::freshDir(QStringLiteral("downloads"));
        moduleList.clear();
        lookupSeam.emplace(ModuleUtil::lookupSeam(), lookup);
        installerSeam.emplace(ModuleUtil::installerSeam(), installer);

        mgr = std::make_unique<DownloadMgr>();
        mgr->pollIntervalMs = 5;
        // The tests' files go to the disk and leave the cache in several steps.
        mgr->writeStepBytes = kTestWriteStep;
        mgr->writeCostlyNsPerMiB = 0;
        managerSeam.emplace(DownloadMgr::instance, mgr.get());
        recorder = std::make_unique<Recorder>(mgr.get());
    }

    void TearDown() override {
        // The worker leaves first: nothing may run on a manager or folders that are gone.
        mgr.reset();
        managerSeam.reset();
        QCoreApplication::processEvents();
        recorder.reset();
        service().clearFaults();
        moduleList.clear();
    }

    // Keeps the worker from starting, for tests of the list alone.
    void noWorker() { mgr->threadStarted = true; }

    static std::shared_ptr<tagDownloadTaskItem> item(int id, int type, const QString& saveDir,
                                                     const QString& fileName, const QStringList& urls = {}) {
        auto made = std::make_shared<tagDownloadTaskItem>();
        made->id = id;
        made->type = type;
        made->sourceId = id;
        made->saveDir = saveDir;
        made->fileName = fileName;
        for (const QString& u : urls) {
            tagDownloadTaskItemUrl entry;
            entry.url = u;
            made->urls.push_back(entry);
        }
        return made;
    }

    static std::shared_ptr<DownloadTask> task(int64_t id, const QString& name,
                                              std::vector<std::shared_ptr<tagDownloadTaskItem>> items = {},
                                              int status = IDLE) {
        auto made = std::make_shared<DownloadTask>();
        made->id = id;
        made->name = name;
        made->status = status;
        made->items = std::move(items);
        return made;
    }

    // The task's status in the list; REMOVED once it left the list.
    int statusOf(int64_t id) {
        const std::optional<DownloadInfo> found = snapshotOf(id);
        return found ? found->status : REMOVED;
    }
    bool listed(int64_t id) { return snapshotOf(id).has_value(); }
    std::optional<DownloadInfo> snapshotOf(int64_t id) {
        for (const DownloadInfo& info : mgr->snapshots())
            if (int64_t(info.id) == id) return info;
        return std::nullopt;
    }

    // Waits until the worker has ended a run of the task and the GUI thread has received every
    // signal the run sent.
    bool waitRunEnded(int64_t id, int timeoutMs = 15000) {
        const bool ended = waitFor(
            [&] {
                const int s = statusOf(id);
                const bool settled = s == FINISHED || s == FAILED || s == PAUSE || s == REMOVED;
                return settled && mgr->currentTaskId.load() != id;
            },
            timeoutMs);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // The worker lets the task go before it tells so (the drop of a removed task, the count):
        // those signals may still be on their way.
        return ended && waitFor([&] { return recorder->itemsCountAfterLastStatus(uint64_t(id)); }, timeoutMs);
    }

    QString reasonOf(int64_t id) {
        const std::optional<DownloadInfo> found = snapshotOf(id);
        return found ? found->reason : QString();
    }

    // Where the worker keeps the partial file of the item's file (of the volume at `address`).
    static QString partialOf(const QString& saveDir, const QString& fileName, int type, int id,
                             const QString& address = QString()) {
        tagDownloadTaskItem it;
        it.saveDir = saveDir;
        it.fileName = fileName;
        it.type = type;
        it.id = id;
        it.multiVolume = !address.isEmpty();
        tagDownloadTaskItemUrl u;
        u.url = address;
        return PartialRecord::partialPath(it, u);
    }
    // A partial file as an interrupted run from `address` leaves it: its bytes, and the record of the
    // address, the file's length and the validators the stand-in sends for its package path.
    static void seedPartial(const QString& partial, const QByteArray& bytes, const QString& address,
                            int64_t length, const std::string& packagePath) {
        ASSERT_TRUE(writeFile(partial, bytes));
        PartialRecord info;
        info.url = address;
        info.length = length;
        if (const auto v = service().validators(packagePath)) {
            info.etag = v->etag;
            info.lastModified = v->lastModified;
        }
        ASSERT_TRUE(PartialRecord::write(partial, info));
    }

    // GET requests the stand-in received for the path (any mirror), in order.
    static std::vector<standin::RecordedRequest> gets(const std::string& pathPart) {
        std::vector<standin::RecordedRequest> out;
        for (const auto& r : service().requests(standin::Endpoint::File))
            if (r.method == "GET" && r.path.find(pathPart) != std::string::npos) out.push_back(r);
        return out;
    }

    std::shared_ptr<testenv::FakeComponentLookup> lookup = std::make_shared<testenv::FakeComponentLookup>();
    std::shared_ptr<testenv::FakeInstaller> installer = std::make_shared<testenv::FakeInstaller>();
    std::unique_ptr<DownloadMgr> mgr;
    std::unique_ptr<Recorder> recorder;
    QString dir;
    // Put back after TearDown, the pool (waiting for its tasks) before the hand-off.
    std::optional<ScopedSeam> handlerSeam, poolSeam, tmpSeam, lookupSeam, installerSeam, managerSeam;
    std::list<ScopedSeam> hostSeams;
};

}  // namespace dltest
