// The bounds of a transfer's phases, through the worker's runs: the size check's probes, the answer
// to the transfer's request and the body's floor, and a pause, removal or quit in each phase.
// Slow mirrors are the stand-in's slow body and the silent server's hanging answers and connects.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "download/DownloadMgrTest.h"
#include "download/DownloadTransfer.h"
#include "support/SilentServer.h"
#include "support/Wait.h"
#include "webapi/NetError.h"

using namespace dltest;
using standin::Endpoint;
using standin::Fault;
using testenv::SilentServer;
using Mgr = ::DownloadMgr;
using Transfer = ::DownloadTransfer;

namespace dltest_transfer {

// Named after the class whose bounds these are; the real one is ::DownloadTransfer.
class DownloadTransfer : public ManagerTest {
protected:
    static std::string path(const std::string& name) {
        return std::string("/t/") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/" +
               name;
    }
    static QString put(const std::string& name, const QByteArray& bytes) {
        service().putFile("/files" + path(name), bytes.toStdString());
        return url(path(name));
    }
    // An emulator's item: its mirrors may lie anywhere, and its completion needs no library row.
    std::shared_ptr<tagDownloadTaskItem> emulatorItem(int id, const QString& fileName,
                                                      const QStringList& mirrors) {
        return item(id, ITEM_EMULATOR, dir, fileName, mirrors);
    }
    QString partialFile(const QString& fileName, int id) const {
        return partialOf(dir, fileName, ITEM_EMULATOR, id);
    }
    bool signalled(int64_t id, int status) const {
        for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
            if (i.status == status) return true;
        return false;
    }
    // A manager of its own for the next case: a quit ends the worker for good.
    void renewManager() {
        mgr.reset();
        managerSeam.reset();
        QCoreApplication::processEvents();
        recorder.reset();
        mgr = std::make_unique<Mgr>();
        mgr->pollIntervalMs = 5;
        mgr->writeStepBytes = kTestWriteStep;
        mgr->writeCostlyNsPerMiB = 0;
        mgr->progressIntervalMs = 0;
        managerSeam.emplace(Mgr::instance, mgr.get());
        recorder = std::make_unique<Recorder>(mgr.get());
    }
};

// A body under the floor holds the download for nothing: it ends with that cause, and what came
// stays for a later run. A short rest that comes whole within the window is no such body, however
// slowly its few bytes come.
TEST_F(DownloadTransfer, ABodyUnderTheFloorFailsWithThatCause) {
    TransferBounds bounds = Transfer::kBounds;
    bounds.floorWindowMs = 3000;  // at 1 KiB/s, as in use
    ScopedSeam shorter(Transfer::boundsSeam(), bounds);
    mgr->progressIntervalMs = 0;
    const QString cause = Mgr::tr("下载过慢：服务器在 %1 秒内平均每秒不到 %2，已停止")
                              .arg(QStringLiteral("3"))
                              .arg(QLocale().formattedDataSize(1024));
    const struct {
        const char* what;
        int size;
        int delayMs;  // before each piece
        std::size_t pieceBytes;
        bool finishes;
    } cases[] = {
        {"one byte a second", 4096, 1000, 1, false},
        {"a short file under the floor's rate, whole within the window", 300, 100, 100, true},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        const std::string name = "floor" + std::to_string(id) + ".bin";
        const QByteArray bytes = pattern(c.size, int(id));
        const QString address = put(name, bytes);
        Fault slow = Fault::slowBody(c.delayMs, c.pieceBytes);
        slow.method = "GET";
        slow.pathContains = name;
        service().setFault(Endpoint::File, slow);
        const int itemId = int(1000 + id);
        ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("slow"),
                                         {emulatorItem(itemId, QString::fromStdString(name), {address})})));
        // Far below the hour the slow body would take.
        ASSERT_TRUE(waitRunEnded(id, 20000));
        const QString target = dir + QLatin1Char('/') + QString::fromStdString(name);
        if (c.finishes) {
            EXPECT_EQ(statusOf(id), FINISHED);
            EXPECT_EQ(readFile(target), bytes);
        } else {
            EXPECT_EQ(statusOf(id), FAILED);
            EXPECT_EQ(reasonOf(id), cause);
            EXPECT_FALSE(QFileInfo::exists(target));
            const QByteArray kept = readFile(partialFile(QString::fromStdString(name), itemId));
            EXPECT_GT(kept.size(), 0) << "what came stays for the next run";
            EXPECT_EQ(kept, bytes.left(kept.size()));
        }
        service().clearFaults();
    }
}

// A mirror that sends its headers one line at a time keeps every per-read time-out from running
// out. The size check's probe ends at its whole bound (and the next mirror is asked), the transfer's
// request at the answer's bound.
TEST_F(DownloadTransfer, AMirrorThatTricklesItsHeadersIsBoundedInTheSizeCheckAndTheTransfer) {
    RequestTimeouts probe = ZQHttp::kTimeouts;
    probe.probe = {10000, 5000, 5000, 1500};
    ScopedSeam probeBounds(ZQHttp::timeoutsSeam(), probe);
    TransferBounds bounds = Transfer::kBounds;
    bounds.answerMs = 1500;
    ScopedSeam transferBounds(Transfer::boundsSeam(), bounds);
    const QByteArray bytes = pattern(8 * 1024, 3);
    const QString good = put("good.bin", bytes);

    const struct {
        const char* what;
        SilentServer::Options server;
        bool goodMirrorToo;
        int status;
    } cases[] = {
        {"size check, the next mirror answers", SilentServer::Options::trickle(200), true, FINISHED},
        {"size check, the only mirror", SilentServer::Options::trickle(200), false, FAILED},
        {"the transfer's request", SilentServer::Options::trickle(200, "GET", uint64_t(bytes.size())), false,
         FAILED},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        SilentServer slow(c.server);
        ASSERT_TRUE(slow.listening());
        QStringList mirrors = {QString::fromStdString(slow.baseUrl()) + QStringLiteral("/good.bin")};
        if (c.goodMirrorToo) mirrors.append(good);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(
            mgr->insertTask(task(id, QStringLiteral("trickle"),
                                 {emulatorItem(int(1000 + id), QStringLiteral("good.bin"), mirrors)})));
        ASSERT_TRUE(waitRunEnded(id, 20000));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_EQ(statusOf(id), c.status);
        if (c.status == FINISHED) {
            EXPECT_EQ(readFile(dir + QStringLiteral("/good.bin")), bytes);
            QFile::remove(dir + QStringLiteral("/good.bin"));
        } else {
            EXPECT_EQ(reasonOf(id), netErrorText(NetError::NoAnswer));
        }
        EXPECT_EQ(slow.requests("GET"), c.server.heldMethod == "GET" ? 1 : 0);
    }
}

// A pause, removal or quit ends the run at once in every phase of the transfer, far within that
// phase's own bound: the size check's probe (connecting, waiting for headers that trickle), and the
// transfer (connecting, waiting for headers that trickle, a body of one byte a second).
TEST_F(DownloadTransfer, PauseRemoveAndQuitEndEveryPhaseAtOnce) {
    // Only the user's or the quit's stop can end a phase within the test.
    RequestTimeouts probe = ZQHttp::kTimeouts;
    probe.probe = {30000, 60000, 60000, 120000};
    ScopedSeam probeBounds(ZQHttp::timeoutsSeam(), probe);
    ScopedSeam transferBounds(Transfer::boundsSeam(), TransferBounds{30000, 60000, 1024, 120000});
    const QByteArray bytes = pattern(4096, 5);
    const QString oneByteASecond = put("slow.bin", bytes);
    Fault slowBody = Fault::slowBody(1000, 1);
    slowBody.method = "GET";
    const uint64_t size = uint64_t(bytes.size());

    enum Phase { ProbeConnect, ProbeHeaders, Connect, Headers, Body };
    const struct {
        const char* what;
        Phase phase;
        SilentServer::Options server;  // unused for the body
    } phases[] = {
        {"probe, connecting", ProbeConnect, SilentServer::Options::acceptingOnly(0)},
        {"probe, headers a line at a time", ProbeHeaders, SilentServer::Options::trickle(200)},
        // The two probes are answered; then the queue is full.
        {"transfer, connecting", Connect, SilentServer::Options::acceptingOnly(2, "GET", size)},
        {"transfer, headers a line at a time", Headers, SilentServer::Options::trickle(200, "GET", size)},
        {"transfer, one byte a second", Body, SilentServer::Options()},
    };
    enum Action { Pause, Remove, Quit };
    int64_t id = 0;
    for (const auto& p : phases) {
        for (const Action action : {Pause, Remove, Quit}) {
            SCOPED_TRACE(std::string(p.what) + (action == Pause    ? ", paused"
                                                : action == Remove ? ", removed"
                                                                   : ", quit"));
            ++id;
            renewManager();
            std::optional<SilentServer> server;
            QString address = oneByteASecond;
            if (p.phase == Body) {
                service().setFault(Endpoint::File, slowBody);
            } else {
                server.emplace(p.server);
                ASSERT_TRUE(server->listening());
                address = QString::fromStdString(server->baseUrl()) + QStringLiteral("/slow.bin");
            }
            auto it = emulatorItem(int(1000 + id), QStringLiteral("slow.bin"), {address});
            ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("held"), {it})));
            switch (p.phase) {
                case ProbeConnect:
                    ASSERT_TRUE(waitFor([&] { return signalled(id, READY); }));
                    break;
                case ProbeHeaders:
                    ASSERT_TRUE(waitFor([&] { return server->requests("HEAD") >= 1; }));
                    break;
                case Connect:
                    ASSERT_TRUE(waitFor([&] { return signalled(id, DOWNLOADING); }));
                    break;
                case Headers:
                    ASSERT_TRUE(waitFor([&] { return server->requests("GET") >= 1; }));
                    break;
                case Body:
                    ASSERT_TRUE(waitFor([&] {
                        for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
                            if (i.status == DOWNLOADING && i.downloadedSize > 0) return true;
                        return false;
                    }));
                    break;
            }
            // The phase is under way meanwhile (a connect cannot be seen from here).
            testenv::pumpFor(300);
            ASSERT_EQ(mgr->currentTaskId.load(), id) << "the phase holds the run";

            if (action == Pause) Mgr::pauseTask(int(id));
            if (action == Remove) Mgr::removeTask(int(id));
            if (action == Quit) mgr->setStopFlag(true);
            // Far within the phases' bounds (30 s and more).
            ASSERT_TRUE(waitFor([&] { return mgr->currentTaskId.load() != id; }, 5000));
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

            if (action == Pause) {
                EXPECT_EQ(statusOf(id), PAUSE);
                EXPECT_TRUE(Mgr::hasUrls(it)) << "the item keeps its mirror for the next run";
            } else if (action == Remove) {
                EXPECT_FALSE(listed(id));
            } else {
                EXPECT_EQ(statusOf(id), FAILED);
                EXPECT_EQ(reasonOf(id).toLower(), QStringLiteral("shutdown"));
            }
            EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/slow.bin")));
            service().clearFaults();
        }
    }
}

}  // namespace dltest_transfer
