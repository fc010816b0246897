// The worker's runs against the in-process stand-in service: mirrors, sizes, resumable transfers,
// digests, unpacking and the completion of games and components.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/GameLibrary.h"
#include "base/AppConfig.h"
#include "base/LogMask.h"
#include "download/DownloadMgrTest.h"
#include "download/DownloadTaskBuilder.h"
#include "platform/InstallerRunner.h"
#include "platform/WineEnvironment.h"
#include "records/EmuType.h"
#include "records/ModuleResp.h"
#include "support/ArchiveFixture.h"
#include "support/LogCapture.h"
#include "support/LogFile.h"
#include "support/SmallFileSystem.h"
#include "support/WineTestEnv.h"
#include "webapi/NetError.h"

using namespace dltest;
using standin::Endpoint;
using standin::Fault;
using testenv::ArchiveFixture;
using Mgr = ::DownloadMgr;

namespace dltest_run {

class DownloadMgrRun : public ManagerTest {
protected:
    // A package path of the stand-in private to this test.
    static std::string path(const std::string& name) {
        return std::string("/t/") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/" +
               name;
    }
    // The partial file of an item fetch() makes.
    QString partial(const std::string& name) const {
        return partialOf(dir, QString::fromStdString(name), ITEM_UPDATE, 1);
    }
    // Puts the bytes on the stand-in and returns their address on the first mirror.
    static QString put(const std::string& name, const QByteArray& bytes) {
        service().putFile("/files" + path(name), bytes.toStdString());
        return url(path(name));
    }
    // Inserts a task of one update-package item (no completion step) and waits for its run.
    std::shared_ptr<tagDownloadTaskItem> fetch(int64_t id, const QString& fileName, const QStringList& urls) {
        auto it = item(1, ITEM_UPDATE, dir, fileName, urls);
        EXPECT_TRUE(mgr->insertTask(task(id, QStringLiteral("pkg"), {it})));
        EXPECT_TRUE(waitRunEnded(id));
        return it;
    }
    // Runs a task of the item with a slow body and pauses it once bytes have arrived: the partial
    // file then holds a prefix of the file.
    void interrupt(int64_t id, const std::shared_ptr<tagDownloadTaskItem>& it) {
        mgr->progressIntervalMs = 0;
        Fault slow = Fault::slowBody(20, 1024);
        slow.method = "GET";
        service().setFault(Endpoint::File, slow);
        ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("interrupted"), {it})));
        ASSERT_TRUE(waitFor([&] {
            for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
                if (i.status == DOWNLOADING && i.downloadedSize > 0) return true;
            return false;
        }));
        Mgr::pauseTask(int(id));
        ASSERT_TRUE(waitRunEnded(id));
        ASSERT_EQ(statusOf(id), PAUSE);
        service().clearFaults();
    }
    int downloadingReports(int64_t id) const {
        int n = 0;
        for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
            n += i.status == DOWNLOADING ? 1 : 0;
        return n;
    }
};

TEST_F(DownloadMgrRun, RunsWaitingTasksInListOrderThroughEveryStep) {
    const QByteArray one = pattern(300 * 1024, 1), two = pattern(5000, 2);
    const QString u1 = put("one.bin", one), u2 = put("two.bin", two);
    ASSERT_TRUE(mgr->insertTask(
        task(1, QStringLiteral("one.bin"), {item(1, ITEM_UPDATE, dir, QStringLiteral("one.bin"), {u1})})));
    ASSERT_TRUE(mgr->insertTask(
        task(2, QStringLiteral("two"), {item(2, ITEM_UPDATE, dir, QStringLiteral("two.bin"), {u2})})));

    ASSERT_TRUE(waitRunEnded(1));
    ASSERT_TRUE(waitRunEnded(2));
    EXPECT_EQ(recorder->transitions(1), std::vector<int>({IDLE, READY, READY_OK, DOWNLOADING, FINISHED}));
    EXPECT_EQ(recorder->transitions(2), std::vector<int>({IDLE, READY, READY_OK, DOWNLOADING, FINISHED}));
    // The second waits for the first's run.
    std::size_t firstFinished = 0, secondReady = 0;
    for (std::size_t i = 0; i < recorder->events.size(); ++i) {
        const Event& e = recorder->events[i];
        if (e.kind != Event::Status) continue;
        if (e.info.id == 1 && e.info.status == FINISHED) firstFinished = i;
        if (e.info.id == 2 && e.info.status == READY) secondReady = i;
    }
    EXPECT_LT(firstFinished, secondReady);

    EXPECT_EQ(readFile(dir + QStringLiteral("/one.bin")), one);
    EXPECT_EQ(readFile(dir + QStringLiteral("/two.bin")), two);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/one.bin.cache")));
    const DownloadInfo last = recorder->statusSignals(1).back();
    EXPECT_EQ(last.totalSize, one.size());
    EXPECT_EQ(last.downloadedSize, one.size());
    EXPECT_EQ(last.progress(), 100);
    EXPECT_EQ(last.filePath, dir + QStringLiteral("/one.bin"));
    EXPECT_EQ(last.title, QStringLiteral("one.bin")) << "the item's file name equals the task's name";
    EXPECT_EQ(recorder->statusSignals(2).back().title, QStringLiteral("two - two.bin"));
    EXPECT_GT(last.startTime, 0);
    EXPECT_TRUE(listed(1)) << "only a removed task leaves the list";
}

TEST_F(DownloadMgrRun, FinishedItemsAndEmptyTasksFinishWithoutARequest) {
    auto done = item(1119, ITEM_UPDATE, dir, QStringLiteral("e.zip"), {url(path("missing.zip"))});
    done->finished = true;
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("all finished"), {done})));
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("no items"))));
    ASSERT_TRUE(waitRunEnded(1));
    ASSERT_TRUE(waitRunEnded(2));
    for (int64_t id : {1, 2})
        EXPECT_EQ(recorder->transitions(uint64_t(id)),
                  std::vector<int>({IDLE, READY, READY_OK, DOWNLOADING, FINISHED}));
    EXPECT_TRUE(service().requests(Endpoint::File).empty());
}

TEST_F(DownloadMgrRun, ItemWithoutAddressFailsAsInvalid) {
    // A restored game task whose addresses were never filled again.
    auto game = item(1000001, ITEM_GAME, dir, QStringLiteral("1000001.zip"));
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("restored"), {game})));
    ASSERT_TRUE(waitRunEnded(1));
    EXPECT_EQ(recorder->transitions(1), std::vector<int>({IDLE, READY, FAILED}));
    EXPECT_EQ(recorder->statusSignals(1).back().reason, QStringLiteral("无效地址(-2)"));
}

TEST_F(DownloadMgrRun, TheFirstMirrorThatAnswersItsHeadIsKept) {
    const QByteArray bytes = pattern(4096);
    put("m.bin", bytes);
    auto it = fetch(1, QStringLiteral("m.bin"),
                    {url(path("m.bin"), "dead"), QStringLiteral("http://127.0.0.1:1/refused.bin"),
                     url(path("m.bin"), "m2"), url(path("m.bin"))});
    EXPECT_EQ(statusOf(1), FINISHED);
    ASSERT_EQ(it->urls.size(), 1u);
    EXPECT_EQ(it->urls[0].url, url(path("m.bin"), "m2")) << "the redirecting mirror answered first";
    EXPECT_EQ(readFile(dir + QStringLiteral("/m.bin")), bytes);
}

TEST_F(DownloadMgrRun, ResumesFromThePartialFile) {
    const QByteArray bytes = pattern(64 * 1024, 3);
    const struct {
        const char* what;
        int partial;        // bytes of the file in the partial file before the run
        bool longer;        // a partial file longer than the file
        bool ignoreRange;   // the mirror answers 200 with the whole file
        const char* range;  // the Range header of the one GET, or null when no GET is expected
    } cases[] = {
        {"prefix", 1000, false, false, "bytes=1000-"},
        {"complete", 64 * 1024, false, false, nullptr},
        {"longer", 0, true, false, ""},
        {"range ignored", 1000, false, true, "bytes=1000-"},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service().clearRequests();
        service().clearFaults();
        const std::string name = std::string("r") + std::to_string(++id) + ".bin";
        const QString address = put(name, bytes);
        const QString target = dir + QLatin1Char('/') + QString::fromStdString(name);
        seedPartial(partial(name), c.longer ? bytes + QByteArray("tail") : bytes.left(c.partial), address,
                    bytes.size(), "/files" + path(name));
        if (c.ignoreRange) service().setFault(Endpoint::File, Fault::noRange());

        fetch(id, QString::fromStdString(name), {address});

        EXPECT_EQ(statusOf(id), FINISHED) << reasonOf(id).toStdString();
        EXPECT_EQ(readFile(target), bytes) << "no duplicate prefix, no tail";
        EXPECT_FALSE(QFileInfo::exists(partial(name)));
        EXPECT_FALSE(QFileInfo::exists(PartialRecord::recordPath(partial(name))));
        const auto requests = gets(name);
        if (!c.range) {
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].header("Range"), c.range);
        }
    }
}

TEST_F(DownloadMgrRun, ResumesAStreamedFileAcrossItsGeneratedBlocks) {
    // The stand-in makes this file as it sends it, the way the benchmark's gigabyte is served.
    const qint64 size = 3 * 1024 * 1024 + 123, half = size / 2 + 1;
    service().putGeneratedFile("/files" + path("big.bin"), uint64_t(size));
    QByteArray whole(int(size), Qt::Uninitialized);
    standin::StandIn::generatedBytes(0, whole.data(), size_t(size));
    seedPartial(partial("big.bin"), whole.left(int(half)), url(path("big.bin")), size,
                "/files" + path("big.bin"));

    fetch(1, QStringLiteral("big.bin"), {url(path("big.bin"))});

    EXPECT_EQ(statusOf(1), FINISHED) << reasonOf(1).toStdString();
    ASSERT_EQ(gets("big.bin").size(), 1u);
    EXPECT_EQ(gets("big.bin")[0].header("Range"), "bytes=" + std::to_string(half) + "-");
    EXPECT_TRUE(readFile(dir + QStringLiteral("/big.bin")) == whole);
}

TEST_F(DownloadMgrRun, AnErrorAnswerNeverReachesThePartialFile) {
    const QByteArray bytes = pattern(8000);
    const QString address = put("e.bin", bytes);
    const QString partial = this->partial("e.bin");
    seedPartial(partial, bytes.left(1000), address, bytes.size(), "/files" + path("e.bin"));
    Fault notFound = Fault::status(404);
    notFound.method = "GET";
    service().setFault(Endpoint::File, notFound);

    fetch(1, QStringLiteral("e.bin"), {address});

    EXPECT_EQ(recorder->transitions(1), std::vector<int>({IDLE, READY, READY_OK, DOWNLOADING, FAILED}));
    const auto signals_ = recorder->statusSignals(1);
    EXPECT_EQ(signals_.back().reason, QStringLiteral("Not Found(404)"));
    EXPECT_EQ(signals_[signals_.size() - 2].status, DOWNLOADING) << "FAILED is signalled once, at the end";
    EXPECT_EQ(readFile(partial), bytes.left(1000));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/e.bin")));
}

TEST_F(DownloadMgrRun, BrokenTransfersFailWithAReasonAndKeepTheFileIntact) {
    const QByteArray bytes = pattern(50 * 1024, 5);
    Fault dropped = Fault::dropped();
    dropped.method = "GET";
    Fault shifted;
    shifted.rangeShift = 100;
    const struct {
        const char* what;
        Fault fault;
        const char* reasonStart;
    } cases[] = {
        {"dropped connection", dropped, "网络错误："},
        {"answer from another offset", shifted, "续传位置错误"},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "b" + std::to_string(++id) + ".bin";
        const QString address = put(name, bytes);
        const QString partial = this->partial(name);
        seedPartial(partial, bytes.left(2000), address, bytes.size(), "/files" + path(name));
        service().setFault(Endpoint::File, c.fault);

        fetch(id, QString::fromStdString(name), {address});

        EXPECT_EQ(statusOf(id), FAILED);
        EXPECT_TRUE(reasonOf(id).startsWith(QString::fromUtf8(c.reasonStart))) << reasonOf(id).toStdString();
        EXPECT_TRUE(bytes.startsWith(readFile(partial))) << "whatever is kept is the file's own prefix";
        EXPECT_GE(readFile(partial).size(), 2000);
        service().clearFaults();
    }
}

TEST_F(DownloadMgrRun, FilesThatCannotBeWrittenOrPutInPlaceFailTheItem) {
    const QByteArray bytes = pattern(9000, 6);

    // A complete partial file whose target name is taken by a folder: nothing is fetched, the
    // partial file stays for the next run.
    const QString blocked = put("blocked.bin", bytes);
    seedPartial(partial("blocked.bin"), bytes, blocked, bytes.size(), "/files" + path("blocked.bin"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/blocked.bin/inner")));
    fetch(1, QStringLiteral("blocked.bin"), {blocked});
    EXPECT_EQ(statusOf(1), FAILED);
    EXPECT_EQ(reasonOf(1), QStringLiteral("重命名文件失败"));
    EXPECT_EQ(readFile(partial("blocked.bin")), bytes);
    EXPECT_TRUE(gets("blocked.bin").empty());

    // A partial file on a full disk: the short write is noticed.
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no full device to write to";
    const QString full = put("full.bin", bytes);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), partial("full.bin")));
    fetch(2, QStringLiteral("full.bin"), {full});
    EXPECT_EQ(statusOf(2), FAILED);
    EXPECT_TRUE(reasonOf(2).startsWith(QStringLiteral("写入文件失败"))) << reasonOf(2).toStdString();
    EXPECT_FALSE(QFileInfo(dir + QStringLiteral("/full.bin")).isFile());
}

// A disk that fills while the file comes in (another program takes the room after the check before
// the request): the failure says so, names the folder and how much room the file still needs.
TEST_F(DownloadMgrRun, AFullDiskNamesTheCauseAndWhatIsNeeded) {
    const QString small = testenv::freshDir(QStringLiteral("small"));
    testenv::SmallFileSystem fs(small, 2 * 1024 * 1024, 100);
    ZQ_REQUIRE_MOUNT(fs);
    const QString folder = small + QStringLiteral("/games");
    const QString fillers = small + QStringLiteral("/fillers");
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(fillers));
    const QByteArray bytes = pattern(1024 * 1024, 12);
    const QString address = put("big.bin", bytes);
    mgr->progressIntervalMs = 0;
    Fault slow = Fault::slowBody(20, 16 * 1024);
    slow.method = "GET";
    service().setFault(Endpoint::File, slow);
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("big"),
                                     {item(1, ITEM_UPDATE, folder, QStringLiteral("big.bin"), {address})})));
    ASSERT_TRUE(waitFor([&] {
        for (const DownloadInfo& i : recorder->statusSignals(1))
            if (i.status == DOWNLOADING && i.downloadedSize > 0) return true;
        return false;
    }));
    ASSERT_GT(testenv::SmallFileSystem::fillSpace(fillers), 0);
    ASSERT_TRUE(waitRunEnded(1, 60000));

    EXPECT_EQ(statusOf(1), FAILED);
    const QString reason = reasonOf(1);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("写入文件失败："))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("没有剩余空间"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(folder)) << reason.toStdString();
    const qint64 kept = QFileInfo(partialOf(folder, QStringLiteral("big.bin"), ITEM_UPDATE, 1)).size();
    EXPECT_TRUE(reason.contains(QLocale().formattedDataSize(bytes.size() - kept))) << reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/big.bin")));
}

// A name longer than the folder's file system takes (255 bytes: 90 Chinese characters are 270) is
// refused before anything is asked of the server, with the cause; the file is never fetched for a
// rename that cannot work.
TEST_F(DownloadMgrRun, ANameTheFolderCannotTakeIsRefusedBeforeAnyRequest) {
    const QString name = QString(90, QChar(0x6e38)) + QStringLiteral(".zip");
    ASSERT_GT(QFile::encodeName(name).size(), 255);
    const QString address = put("long.zip", pattern(50000, 13));
    ASSERT_TRUE(
        mgr->insertTask(task(1, QStringLiteral("long"), {item(1, ITEM_UPDATE, dir, name, {address})})));
    ASSERT_TRUE(waitRunEnded(1));

    EXPECT_EQ(recorder->transitions(1), std::vector<int>({IDLE, READY, FAILED}));
    const QString reason = reasonOf(1);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("文件名太长"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("255"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(dir)) << reason.toStdString();
    EXPECT_TRUE(service().requests(Endpoint::File).empty()) << "not even the size was asked";
    EXPECT_TRUE(testenv::tree(dir).isEmpty());

    // A name of 255 bytes still goes through.
    const QString longest = QString(83, QChar(0x6e38)) + QStringLiteral(".zip");
    ASSERT_EQ(QFile::encodeName(longest).size(), 253);
    ASSERT_TRUE(
        mgr->insertTask(task(2, QStringLiteral("longest"), {item(2, ITEM_UPDATE, dir, longest, {address})})));
    ASSERT_TRUE(waitRunEnded(2));
    EXPECT_EQ(statusOf(2), FINISHED) << reasonOf(2).toStdString();
    EXPECT_EQ(readFile(dir + QLatin1Char('/') + longest), pattern(50000, 13));
}

TEST_F(DownloadMgrRun, PauseRemoveAndRestartEndTheTransferAtOnce) {
    mgr->progressIntervalMs = 0;
    // 64 pieces 20 ms apart: the request is still running when the test acts on it.
    const QByteArray bytes = pattern(64 * 1024, 7);
    enum Action { Pause, Remove, Restart };
    int64_t id = 0;
    for (const Action action : {Pause, Remove, Restart}) {
        SCOPED_TRACE(int(action));
        const std::string name = "p" + std::to_string(++id) + ".bin";
        const QString address = put(name, bytes);
        const QString target = dir + QLatin1Char('/') + QString::fromStdString(name);
        Fault slow = Fault::slowBody(20, 1024);
        slow.method = "GET";
        service().setFault(Endpoint::File, slow);
        service().clearRequests();
        recorder->events.clear();
        ASSERT_TRUE(
            mgr->insertTask(task(id, QStringLiteral("slow"),
                                 {item(1, ITEM_UPDATE, dir, QString::fromStdString(name), {address})})));
        ASSERT_TRUE(waitFor([&] {
            for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
                if (i.status == DOWNLOADING && i.downloadedSize > 0) return true;
            return false;
        }));

        if (action == Pause) {
            Mgr::pauseTask(int(id));
        } else if (action == Remove) {
            Mgr::removeTask(int(id));
        } else {
            Mgr::startTask(int(id));
            // The restart is taken at once; the next run goes on from the partial file.
            service().clearFaults();
        }
        ASSERT_TRUE(waitRunEnded(id));

        if (action == Pause) {
            const auto t = recorder->transitions(uint64_t(id));
            ASSERT_GE(t.size(), 2u);
            EXPECT_EQ(t.back(), PAUSE);
            int pauses = 0;
            for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
                pauses += i.status == PAUSE ? 1 : 0;
            EXPECT_EQ(pauses, 2) << "by the pause and again at the run's end";
            const qint64 kept = readFile(partial(name)).size();
            EXPECT_GT(kept, 0);
            EXPECT_LT(kept, bytes.size());

            service().clearFaults();
            Mgr::startTask(int(id));
            ASSERT_TRUE(waitFor([&] { return statusOf(id) == FINISHED; }));
            const auto requests = gets(name);
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(kept) + "-");
            EXPECT_EQ(readFile(target), bytes);
        } else if (action == Remove) {
            EXPECT_FALSE(listed(id)) << "dropped after its run";
            EXPECT_EQ(recorder->count(Event::Removed), 1);
            int removals = 0;
            for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
                removals += i.status == REMOVED ? 1 : 0;
            EXPECT_EQ(removals, 2) << "at once and again at the run's end";
            EXPECT_FALSE(QFileInfo::exists(partial(name)));
            EXPECT_FALSE(QFileInfo::exists(PartialRecord::recordPath(partial(name))));
            EXPECT_FALSE(QFileInfo::exists(target));
        } else {
            ASSERT_TRUE(waitFor([&] { return statusOf(id) == FINISHED; }));
            const auto t = recorder->transitions(uint64_t(id));
            EXPECT_NE(std::find(t.begin(), t.end(), IDLE), t.end());
            EXPECT_EQ(readFile(target), bytes);
            const auto requests = gets(name);
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_NE(requests[1].header("Range"), "") << "the second run resumes";
        }
    }
}

// The lines at warning or error level the capture holds.
std::vector<std::string> alarms(const testenv::LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.rfind("warning|", 0) == 0 || line.rfind("error|", 0) == 0 || line.rfind("critical|", 0) == 0)
            out.push_back(line);
    return out;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST_F(DownloadMgrRun, ThePausesRemovalsRestartsAndShutdownsAUserAsksForAreNoFailuresInTheLog) {
    mgr->progressIntervalMs = 0;
    const QByteArray bytes = pattern(64 * 1024, 17);
    const QByteArray archive = ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.bin"), bytes)});
    // What ends the run, and whether it comes while the bytes arrive or while they are unpacked.
    enum Action { Pause, Remove, Restart, Shutdown };
    const struct {
        Action action;
        bool unpacking;
        const char* said;  // the info line that names the state
    } cases[] = {
        {Pause, false, "download paused"},
        {Remove, false, "download removed"},
        {Restart, false, "download restarted"},
        {Pause, true, "download paused"},
        {Shutdown, false, "download stopped at shutdown"},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.action)) + (c.unpacking ? " unpacking" : " transfer"));
        ++id;
        const std::string name = "n" + std::to_string(id) + (c.unpacking ? ".zip" : ".bin");
        const QString address = put(name, c.unpacking ? archive : bytes);
        const QString folder = testenv::freshDir(QStringLiteral("normal"));
        auto it = item(1, ITEM_UPDATE, folder, QString::fromStdString(name), {address});
        it->unzip = c.unpacking;

        // The worker holds at the start of the unpacking until the test has acted, as a user who
        // pauses then would.
        struct Gate {
            std::mutex mutex;
            std::condition_variable cv;
            bool reached = false;
            bool open = false;
        };
        const auto gate = std::make_shared<Gate>();
        QMetaObject::Connection hold;
        if (c.unpacking) {
            hold = QObject::connect(
                mgr.get(), &DownloadMgr::taskStatusChanged, mgr.get(),
                [gate, id](const DownloadInfo& info) {
                    if (int64_t(info.id) != id || info.status != UNZIPING) return;
                    std::unique_lock<std::mutex> lock(gate->mutex);
                    gate->reached = true;
                    gate->cv.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; });
                },
                Qt::DirectConnection);
        } else {
            Fault slow = Fault::slowBody(20, 1024);
            slow.method = "GET";
            service().setFault(Endpoint::File, slow);
        }
        testenv::LogCapture log;
        ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("normal"), {it})));
        if (c.unpacking) {
            ASSERT_TRUE(waitFor([&] {
                std::lock_guard<std::mutex> lock(gate->mutex);
                return gate->reached;
            }));
        } else {
            ASSERT_TRUE(waitFor([&] {
                for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
                    if (i.status == DOWNLOADING && i.downloadedSize > 0) return true;
                return false;
            }));
        }
        if (c.action == Pause) Mgr::pauseTask(int(id));
        if (c.action == Remove) Mgr::removeTask(int(id));
        if (c.action == Restart) Mgr::startTask(int(id));
        if (c.action == Shutdown) mgr->setStopFlag(true);
        if (c.unpacking) {
            {
                std::lock_guard<std::mutex> lock(gate->mutex);
                gate->open = true;
            }
            gate->cv.notify_all();
        }
        if (c.action == Restart) service().clearFaults();
        if (c.action == Shutdown) {
            ASSERT_TRUE(waitFor([&] { return mgr->currentTaskId.load() == 0; }));
        } else {
            ASSERT_TRUE(waitRunEnded(id));
        }
        // The restarted run goes on to its end; the rest stay as the user left them.
        if (c.action == Restart) {
            ASSERT_TRUE(waitFor([&] { return statusOf(id) == FINISHED; }));
        }
        QObject::disconnect(hold);
        service().clearFaults();

        EXPECT_TRUE(alarms(log).empty()) << alarms(log).front();
        EXPECT_TRUE(anyLineHas(log.lines("info"), c.said)) << "the log says what became of the task";
        if (c.action == Pause) {
            EXPECT_EQ(statusOf(id), PAUSE);
        }
        if (c.action == Pause && c.unpacking) {
            EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromStdString(name)))
                << "the archive stays for the next run";
        }
        if (c.action == Shutdown) {
            EXPECT_EQ(reasonOf(id), QStringLiteral("Shutdown"));
        }
    }
}

// The program quits while a component's installer runs: the installer is stopped, and the log says
// so as the normal end it is, with no failure.
TEST_F(DownloadMgrRun, AnInstallerTheShutdownStopsIsNoFailureInTheLog) {
    apifox::Module module;
    module.id = 1;
    module.name = "演示运行库 A";
    module.exe_name = "zq-demo-runtime-a-setup";
    module.reg_name = "Zoqari Demo Runtime A";
    module.url = url("/module/1.zip").toStdString();
    moduleList.append({module});
    // An installer that is still running when the program quits; the runner stops it then.
    class QuitDuringInstall : public platform::InstallerRunner {
    public:
        explicit QuitDuringInstall(DownloadMgr* mgr) : m_mgr(mgr) {}
        platform::RunResult run(const QString&, const QStringList&, const QString&, int, int,
                                const std::function<bool()>& stopRequested) override {
            m_mgr->setStopFlag(true);
            platform::RunResult result;
            result.status = stopRequested && stopRequested()
                                ? Status::cause(Status::Code::Cancelled).withLogWords(QStringLiteral("stopped"))
                                : Status::success();
            return result;
        }

    private:
        DownloadMgr* m_mgr;
    };
    installerSeam.reset();
    installerSeam.emplace(ModuleUtil::installerSeam(), std::shared_ptr<platform::InstallerRunner>(
                                                           std::make_shared<QuitDuringInstall>(mgr.get())));

    auto component =
        item(10001, ITEM_MODULE, TMP_DIR, QStringLiteral("1.zip"), {QString::fromStdString(module.url)});
    component->sourceId = 1;
    component->unzip = true;
    testenv::LogCapture log;
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("演示运行库 A"), {component})));
    ASSERT_TRUE(waitFor([&] { return mgr->currentTaskId.load() == 0 && statusOf(1) == FAILED; }));
    EXPECT_EQ(reasonOf(1), QStringLiteral("Shutdown"));
    EXPECT_TRUE(alarms(log).empty()) << alarms(log).front();
    EXPECT_TRUE(anyLineHas(log.lines("info"), "download stopped at shutdown"));
}

TEST_F(DownloadMgrRun, ShutdownEndsATransferQuickly) {
    const QByteArray bytes = pattern(48 * 1024, 9);
    const QString address = put("s.bin", bytes);
    Fault slow = Fault::slowBody(20, 512);
    slow.method = "GET";
    service().setFault(Endpoint::File, slow);
    mgr->progressIntervalMs = 0;
    ASSERT_TRUE(mgr->insertTask(
        task(1, QStringLiteral("slow"), {item(1, ITEM_UPDATE, dir, QStringLiteral("s.bin"), {address})})));
    ASSERT_TRUE(waitFor([&] { return downloadingReports(1) > 1; }));

    const auto start = std::chrono::steady_clock::now();
    mgr->setStopFlag(true);
    ASSERT_TRUE(waitFor([&] { return mgr->currentTaskId.load() == 0; }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(statusOf(1), FAILED);
    EXPECT_EQ(reasonOf(1), QStringLiteral("Shutdown"));
}

TEST_F(DownloadMgrRun, ProgressIsReportedAtMostOncePerInterval) {
    // The default interval of a second; a fast transfer reports its start and its end.
    const QByteArray bytes = pattern(2 * 1024 * 1024, 4);
    const QString address = put("fast.bin", bytes);
    const auto start = std::chrono::steady_clock::now();
    fetch(1, QStringLiteral("fast.bin"), {address});
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(statusOf(1), FINISHED);
    // One DOWNLOADING is the step itself; then the first report, the last, one per full second.
    EXPECT_LE(downloadingReports(1), 3 + int(seconds.count()));
    EXPECT_EQ(recorder->statusSignals(1)[recorder->statusSignals(1).size() - 2].downloadedSize, bytes.size())
        << "the last report is never held back";
}

TEST_F(DownloadMgrRun, SplitVolumesAreFetchedInOrderAndUnpackedFromTheFirst) {
    const QByteArray archive =
        ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("game/disc.iso"), pattern(30000)),
                             ArchiveFixture::file(QStringLiteral("readme.txt"), "hello")});
    const int piece = (archive.size() + 2) / 3;
    QStringList urls;
    for (int n = 3; n >= 1; --n)
        urls << put("u.zip.00" + std::to_string(n), archive.mid((n - 1) * piece, piece));
    for (const bool unzip : {false, true}) {
        SCOPED_TRACE(unzip);
        service().clearRequests();
        const QString folder = testenv::freshDir(QStringLiteral("volumes"));
        auto it = item(1000001, ITEM_UPDATE, folder, QStringLiteral("u.zip"), urls);
        it->multiVolume = true;
        it->unzip = unzip;
        const int64_t id = unzip ? 2 : 1;
        ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("volumes"), {it})));
        ASSERT_TRUE(waitRunEnded(id));

        ASSERT_EQ(statusOf(id), FINISHED) << reasonOf(id).toStdString();
        EXPECT_EQ(recorder->transitions(uint64_t(id)),
                  std::vector<int>({IDLE, READY, READY_OK, DOWNLOADING, UNZIPING, FINISHED}));
        const auto requests = gets("/u.zip.00");
        ASSERT_EQ(requests.size(), 3u);
        for (int n = 0; n < 3; ++n) EXPECT_EQ(requests[size_t(n)].path.back(), char('1' + n));
        EXPECT_EQ(readFile(folder + QStringLiteral("/game/disc.iso")), pattern(30000));
        EXPECT_EQ(readFile(folder + QStringLiteral("/readme.txt")), QByteArray("hello"));
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/u.zip.001")), !unzip)
            << "volumes stay unless unzip";
        EXPECT_TRUE(it->finished);
    }
}

// A split archive whose addresses lack a middle volume can never be unpacked: the task fails at
// once naming the missing volume, nothing of it is fetched, and what an earlier run began of its
// volumes goes; the user's own files in the folder stay.
TEST_F(DownloadMgrRun, ASplitArchiveMissingAVolumeFailsNamingItAndLeavesNothingOfIt) {
    const QByteArray archive =
        ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("game/disc.iso"), pattern(30000))});
    const int piece = (archive.size() + 2) / 3;
    const QString first = put("u.zip.001", archive.left(piece));
    put("u.zip.002", archive.mid(piece, piece));
    const QString third = put("u.zip.003", archive.mid(2 * piece));
    const QString folder = testenv::freshDir(QStringLiteral("volumes"));
    testenv::writeFile(folder + QStringLiteral("/mine.txt"), "the user's");
    const QString begun = partialOf(folder, QString(), ITEM_UPDATE, 1000001, first);
    seedPartial(begun, archive.left(100), first, piece, "/files" + path("u.zip.001"));
    auto it = item(1000001, ITEM_UPDATE, folder, QStringLiteral("u.zip"), {third, first});
    it->multiVolume = true;
    it->unzip = true;
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("volumes"), {it})));
    ASSERT_TRUE(waitRunEnded(1));

    EXPECT_EQ(recorder->transitions(1), std::vector<int>({IDLE, READY, FAILED}));
    EXPECT_TRUE(reasonOf(1).contains(QStringLiteral("u.zip.002"))) << reasonOf(1).toStdString();
    EXPECT_TRUE(service().requests(Endpoint::File).empty());
    EXPECT_EQ(testenv::tree(folder), QStringList{QStringLiteral("mine.txt")});
    EXPECT_FALSE(it->finished);
}

TEST_F(DownloadMgrRun, ArchivesThatCannotBeUnpackedFailTheItem) {
    const QByteArray good = ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "content")});
    const QString outside = testenv::freshDir(QStringLiteral("outside"));
    const struct {
        const char* what;
        QByteArray archive;
        const char* blocker;  // a folder in the way of an entry: an output error
        bool archiveKept;
    } cases[] = {
        {"damaged", good.left(good.size() / 2), nullptr, false},
        {"output error", good, "a.txt/inner", true},
        {"hostile entry",
         ArchiveFixture::zip(
             {ArchiveFixture::file(QStringLiteral("ok.txt"), "x"),
              {QByteArray("../") + QFileInfo(outside).fileName().toUtf8() + "/evil.txt", "evil"}}),
         nullptr, true},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = testenv::freshDir(QStringLiteral("unpack"));
        if (c.blocker) QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(c.blocker));
        const std::string name = "z" + std::to_string(++id) + ".zip";
        auto it = item(1000001, ITEM_UPDATE, folder, QString::fromStdString(name), {put(name, c.archive)});
        it->unzip = true;
        ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("archive"), {it})));
        ASSERT_TRUE(waitRunEnded(id));

        EXPECT_EQ(recorder->transitions(uint64_t(id)),
                  std::vector<int>({IDLE, READY, READY_OK, DOWNLOADING, UNZIPING, FAILED}));
        EXPECT_EQ(reasonOf(id), QStringLiteral("解压缩失败2"));
        // Only a damaged archive is deleted, so that the next run fetches it again.
        EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromStdString(name)), c.archiveKept);
        EXPECT_FALSE(it->finished);
    }
    EXPECT_TRUE(QDir(outside).isEmpty()) << "nothing is written outside the item's folder";
}

TEST_F(DownloadMgrRun, TheServicesDigestIsChecked) {
    const QByteArray bytes = pattern(20000, 11);
    const std::string digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
    const QString address = put("d.bin", bytes);

    // A file already in place with the right digest: no request at all.
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/have.bin"), bytes));
    auto have = item(1, ITEM_UPDATE, dir, QStringLiteral("have.bin"), {address});
    have->md5 = digest;
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("have"), {have})));
    ASSERT_TRUE(waitRunEnded(1));
    EXPECT_EQ(statusOf(1), FINISHED);
    EXPECT_TRUE(gets("d.bin").empty());

    // A download that does not match is deleted, never unpacked or used.
    auto wrong = item(2, ITEM_UPDATE, dir, QStringLiteral("wrong.bin"), {address});
    wrong->md5 = std::string(32, 'a');
    wrong->unzip = true;
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("wrong"), {wrong})));
    ASSERT_TRUE(waitRunEnded(2));
    EXPECT_EQ(recorder->transitions(2), std::vector<int>({IDLE, READY, READY_OK, DOWNLOADING, FAILED}));
    EXPECT_EQ(reasonOf(2),
              QStringLiteral("文件校验失败：下载的文件与服务器给出的校验值不符，可能在传输中损坏，"
                             "已被删除；请点“重试”重新下载"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/wrong.bin")));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/wrong.bin.cache")));
    // What the message promises: a retry fetches the whole file again, from its first byte.
    const std::size_t fetched = gets("d.bin").size();
    DownloadMgr::startTask(2);
    ASSERT_TRUE(waitFor([&] { return gets("d.bin").size() > fetched && statusOf(2) == FAILED; }, 15000));
    ASSERT_TRUE(waitRunEnded(2));
    EXPECT_EQ(gets("d.bin").back().header("Range"), "");
    EXPECT_EQ(recorder->transitions(2).back(), FAILED);

    // A match in upper case is a match.
    auto right = item(3, ITEM_UPDATE, dir, QStringLiteral("right.bin"), {address});
    right->md5 = QString::fromStdString(digest).toUpper().toStdString();
    ASSERT_TRUE(mgr->insertTask(task(3, QStringLiteral("right"), {right})));
    ASSERT_TRUE(waitRunEnded(3));
    EXPECT_EQ(statusOf(3), FINISHED);
    EXPECT_EQ(readFile(dir + QStringLiteral("/right.bin")), bytes);
}

TEST_F(DownloadMgrRun, NamesThatAreNotOneSafeComponentFailTheItem) {
    const QString address = put("n.bin", "abc");
    const QString outside = testenv::freshDir(QStringLiteral("outside"));
    auto escaping =
        item(1, ITEM_UPDATE, dir,
             QStringLiteral("../") + QFileInfo(outside).fileName() + QStringLiteral("/n.bin"), {address});
    auto noFolder = item(2, ITEM_UPDATE, QString(), QStringLiteral("n.bin"), {address});
    auto volume = item(3, ITEM_UPDATE, dir, QString(), {address + QStringLiteral("/..")});
    volume->multiVolume = true;
    int64_t id = 0;
    for (const auto& it : {escaping, noFolder, volume}) {
        ASSERT_TRUE(mgr->insertTask(task(++id, QStringLiteral("unsafe"), {it})));
        ASSERT_TRUE(waitRunEnded(id));
        EXPECT_EQ(statusOf(id), FAILED) << id;
        EXPECT_EQ(reasonOf(id), QStringLiteral("无效文件名")) << id;
    }
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(gets("n.bin").empty());

    // A component whose program name leaves the temporary folder is never run.
    apifox::Module module;
    module.id = 1;
    module.name = "runtime";
    module.exe_name = "../setup";
    module.reg_name = "Runtime";
    moduleList.append({module});
    auto component = item(10001, ITEM_MODULE, TMP_DIR, QStringLiteral("setup.bin"), {address});
    ASSERT_TRUE(mgr->insertTask(task(9, QStringLiteral("component"), {component})));
    ASSERT_TRUE(waitRunEnded(9));
    EXPECT_EQ(reasonOf(9), QStringLiteral("无效文件名"));
    EXPECT_TRUE(installer->calls().empty());
}

TEST_F(DownloadMgrRun, AComponentIsInstalledThroughTheInstaller) {
    // The stand-in's component package: a zip holding the installer named by exe_name.
    apifox::Module module;
    module.id = 1;
    module.name = "演示运行库 A";
    module.exe_name = "zq-demo-runtime-a-setup";
    module.params = std::vector<std::string>{"--quiet"};
    module.reg_name = "Zoqari Demo Runtime A";
    module.url = url("/module/1.zip").toStdString();
    moduleList.append({module});
    installer->installInto(lookup, QStringLiteral("Zoqari Demo Runtime A 1.0"));

    auto component =
        item(10001, ITEM_MODULE, TMP_DIR, QStringLiteral("1.zip"), {QString::fromStdString(module.url)});
    component->sourceId = 1;
    component->unzip = true;
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("演示运行库 A"), {component})));
    ASSERT_TRUE(waitRunEnded(1));

    EXPECT_EQ(statusOf(1), FINISHED) << reasonOf(1).toStdString();
    EXPECT_EQ(recorder->transitions(1),
              std::vector<int>({IDLE, READY, READY_OK, DOWNLOADING, UNZIPING, INSTALLING, FINISHED}));
    const auto calls = installer->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, TMP_DIR + QStringLiteral("/zq-demo-runtime-a-setup"));
    EXPECT_EQ(calls[0].args, QStringList{QStringLiteral("--quiet")});
    EXPECT_EQ(calls[0].workDir, TMP_DIR);
    EXPECT_EQ(ModuleUtil::findModule(1)->status, std::optional<std::int64_t>(2));
    EXPECT_FALSE(QFileInfo::exists(TMP_DIR + QStringLiteral("/1.zip")))
        << "the package is gone once unpacked";

    // A component the list does not hold, and an installer that does not install.
    auto unknown =
        item(10009, ITEM_MODULE, TMP_DIR, QStringLiteral("1.zip"), {QString::fromStdString(module.url)});
    unknown->unzip = true;
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("unknown"), {unknown})));
    ASSERT_TRUE(waitRunEnded(2));
    EXPECT_EQ(reasonOf(2), QStringLiteral("安装组件失败：组件列表里没有这个组件，请重新启动程序后重试"));

    apifox::Module b = module;
    b.id = 2;
    b.reg_name = "Never Installed";
    moduleList.append({b});
    auto failing =
        item(10002, ITEM_MODULE, TMP_DIR, QStringLiteral("1.zip"), {QString::fromStdString(module.url)});
    failing->unzip = true;
    installer->setEnd(1603);
    ASSERT_TRUE(mgr->insertTask(task(3, QStringLiteral("failing"), {failing})));
    ASSERT_TRUE(waitRunEnded(3));
    EXPECT_EQ(reasonOf(3),
              QStringLiteral("安装组件失败：安装程序结束时报告错误（退出码 1603），组件没有装上；请重试"));
}

// A real 32-bit installer, through real Wine: where this machine cannot run it, the task's reason
// says why (32-bit Wine missing, or a system without 32-bit support), not only that it failed.
TEST_F(DownloadMgrRun, ARealInstallerThatCannotRunTellsWhy) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    ScopedSeam systemLookup(ModuleUtil::lookupSeam());
    ScopedSeam systemInstaller(ModuleUtil::installerSeam());
    const QString name = QStringLiteral("ZQ Runtime 32 %1").arg(QDateTime::currentMSecsSinceEpoch());
    QFile setup(winetest::program(32, QStringLiteral("zqinstall")));
    ASSERT_TRUE(setup.open(QIODevice::ReadOnly));
    apifox::Module module;
    module.id = 5;
    module.name = "运行库 32";
    module.exe_name = "setup.exe";
    module.params = std::vector<std::string>{name.toStdString()};
    module.reg_name = name.toStdString();
    moduleList.append({module});
    auto component = item(
        10005, ITEM_MODULE, TMP_DIR, QStringLiteral("5.zip"),
        {put("5.zip",
             ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("setup.exe"), setup.readAll())}))});
    component->sourceId = 5;
    component->unzip = true;

    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("运行库 32"), {component})));
    ASSERT_TRUE(waitRunEnded(1, 180000));

    if (wine.runs32Bit()) {
        EXPECT_EQ(statusOf(1), FINISHED) << reasonOf(1).toStdString();
        return;
    }
    EXPECT_EQ(statusOf(1), FAILED);
    const QString why = platform::WineEnvironment::install().system32Bit
                            ? QStringLiteral("这是 32 位 Windows 程序，需要安装 32 位 Wine（wine32:i386）")
                            : QStringLiteral("这是 32 位 Windows 程序，本系统不能运行 32 位程序");
    EXPECT_EQ(reasonOf(1), QStringLiteral("安装组件失败：") + why);
}

// The demo's components as the stand-in serves them (tools/demo-installer, packed for each
// component), fetched, unpacked and installed through real Wine as the program does it: each leaves
// its component installed where the component check reads, the 32-bit one in the 32-bit view, the
// 64-bit one in the 64-bit view, also once Wine has written the prefix's registry files. A width this
// machine cannot run fails with why.
TEST_F(DownloadMgrRun, ARealInstallerOfTheDemoServiceLeavesItsComponentInstalled) {
    const QString built = QStringLiteral(ZQ_DEMO_INSTALLER_DIR);
    standin::StandIn::Options options;
    options.installer32 = built + QStringLiteral("/zq-demo-setup-32.exe");
    options.installer64 = built + QStringLiteral("/zq-demo-setup-64.exe");
    standin::StandIn demo(options);
    if (!QFileInfo::exists(options.installer32) || !QFileInfo::exists(options.installer64)) {
        if (winetest::inCi()) FAIL() << "the demo installer was not built (mingw-w64 missing)";
        GTEST_SKIP() << "the demo installer was not built (mingw-w64 missing)";
    }
    ASSERT_TRUE(demo.start());
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    ScopedSeam systemLookup(ModuleUtil::lookupSeam());
    ScopedSeam systemInstaller(ModuleUtil::installerSeam());

    std::vector<apifox::Module> components;
    for (const nlohmann::json& j : demo.catalogue().modules(demo.baseUrl()))
        components.push_back(j.get<apifox::Module>());
    moduleList.append(components);
    const struct {
        std::string regName;
        int bits;
    } cases[] = {{"Zoqari Demo Runtime A", 32}, {"Zoqari Demo Runtime B", 64}};
    ASSERT_EQ(components.size(), std::size(cases));
    for (std::size_t i = 0; i < components.size(); ++i) {
        apifox::Module& component = components[i];
        SCOPED_TRACE(component.name);
        ASSERT_EQ(component.reg_name, cases[i].regName);
        EXPECT_FALSE(ModuleUtil::isInstalled(component));

        const std::shared_ptr<DownloadTask> t = createModuleTask(component);
        ASSERT_TRUE(mgr->insertTask(t));
        ASSERT_TRUE(waitRunEnded(int64_t(t->id), 300000));

        if (cases[i].bits == 32 && !wine.runs32Bit()) {
            EXPECT_EQ(statusOf(int64_t(t->id)), FAILED);
            EXPECT_TRUE(
                reasonOf(int64_t(t->id)).startsWith(QStringLiteral("安装组件失败：这是 32 位 Windows 程序")))
                << reasonOf(int64_t(t->id)).toStdString();
            EXPECT_FALSE(ModuleUtil::isInstalled(component));
            continue;
        }
        EXPECT_EQ(statusOf(int64_t(t->id)), FINISHED) << reasonOf(int64_t(t->id)).toStdString();
        EXPECT_TRUE(ModuleUtil::isInstalled(component));
        EXPECT_EQ(ModuleUtil::findModule(component.id)->status,
                  std::optional<std::int64_t>(apifox::MODULE_INSTALLED));
        const platform::ComponentLookup::View view = cases[i].bits == 32
                                                         ? platform::ComponentLookup::View::Bit32
                                                         : platform::ComponentLookup::View::Bit64;
        EXPECT_TRUE(ModuleUtil::findUninstallEntry(*component.reg_name, view));
    }
    // Wine writes the registry files when its server ends: the check then reads them.
    ASSERT_TRUE(winetest::endServer(120000));
    for (std::size_t i = 0; i < components.size(); ++i) {
        SCOPED_TRACE(components[i].name);
        EXPECT_EQ(ModuleUtil::isInstalled(components[i]), cases[i].bits == 64 || wine.runs32Bit());
    }
}

TEST_F(DownloadMgrRun, AGameCompletesIntoTheLibraryBeforeFinishedIsSignalled) {
    const QString folder = testenv::freshDir(QStringLiteral("game"));
    db::Game game;
    game.id = 1000123;
    game.name = "Demo";
    game.save_menu = folder.toStdString();
    game.emu_type = 119;
    game.type = 1;
    DbUtil::replace(game);
    const QByteArray archive =
        ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("demo.cue"), "FILE"),
                             ArchiveFixture::file(QStringLiteral("demo.bin"), pattern(9000))});
    auto it = item(1000123, ITEM_GAME, folder, QStringLiteral("1000123.zip"), {put("1000123.zip", archive)});
    it->unzip = true;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("Demo"), {it})));
    ASSERT_TRUE(waitRunEnded(1));

    ASSERT_EQ(statusOf(1), FINISHED) << reasonOf(1).toStdString();
    std::size_t gameAt = 0, finishedAt = 0;
    for (std::size_t i = 0; i < recorder->events.size(); ++i) {
        const Event& e = recorder->events[i];
        if (e.kind == Event::GameFinished && e.value == 1000123u) gameAt = i + 1;
        if (e.kind == Event::Status && e.info.status == FINISHED) finishedAt = i + 1;
    }
    ASSERT_NE(gameAt, 0u);
    EXPECT_LT(gameAt, finishedAt);
    db::Game stored;
    ASSERT_TRUE(DbUtil::getById(1000123, stored));
    EXPECT_TRUE(stored.installed);
    EXPECT_GE(stored.update_time, before);
    EXPECT_FALSE(stored.filenames.empty());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/demo.bin")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/1000123.zip")));
}

// The user removes a game's download once its file is in place but before the game is in the
// library (the worker waits for the GUI thread to write the library row, or has yet to look at the
// status): the game is not completed, its file goes with the task, and a later scan of the download
// folder finds no game to take for installed.
TEST_F(DownloadMgrRun, ARemovalBeforeTheGameIsCompletedLeavesNoGameForTheScan) {
    testenv::ScopedSettings settings;
    const QString root = testenv::freshDir(QStringLiteral("roms"));
    settings.config().update([&root](AppConfig::Values& v) {
        v.RomPath = root;
        v.Lang = 1;
    });
    const int64_t id = 1000321;
    const QString folder = root + QLatin1Char('/') + EmuType::name(EmuType::FC) + QStringLiteral("/1000321");
    db::Game game;
    game.id = id;
    game.name = "Held";
    game.save_menu = folder.toStdString();
    game.emu_type = EmuType::FC;
    game.type = 1;
    game.lang = 1;
    ASSERT_TRUE(DbUtil::replace(game));
    const QString target = folder + QStringLiteral("/1000321.zip");
    auto it =
        item(int(id), ITEM_GAME, folder, QStringLiteral("1000321.zip"), {put("1000321.zip", pattern(20000))});
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("Held"), {it})));

    // Watched from another thread while this one, the GUI thread, delivers no events: the worker
    // cannot write the library row meanwhile.
    const bool inPlace = std::async(std::launch::async, [&target] {
                             return waitFor([&target] { return QFileInfo::exists(target); }, 30000);
                         }).get();
    ASSERT_TRUE(inPlace);
    Mgr::removeTask(1);
    ASSERT_TRUE(waitFor([&] { return !listed(1); }));

    EXPECT_FALSE(QFileInfo::exists(target));
    db::Game stored;
    ASSERT_TRUE(DbUtil::getById(id, stored));
    EXPECT_FALSE(stored.installed);
    GameLibrary::Hooks hooks;
    hooks.isLive = &GameLibrary::isLive;
    GameLibrary::scan(hooks);
    EXPECT_FALSE(DbUtil::getById(id, stored) && stored.installed) << "the scan took the file for a game";
}

// A game restored from the history has no addresses: started from anywhere (a tile's resume as
// well as the downloads page's), its run asks the service for them and goes on.
TEST_F(DownloadMgrRun, ARestoredGameAsksTheServiceForItsAddressesWhenItRuns) {
    zqhttptest::Scope scope;
    const auto [uid, ticket] = standin::StandIn::issueUser(21);
    AppConfig::instance->update([u = uid, t = ticket](AppConfig::Values& v) {
        v.Uid = QString::fromStdString(u);
        v.Ticket = QString::fromStdString(t);
    });
    const standin::CatalogueGame* picked = nullptr;
    for (const auto& g : service().catalogue().games())
        if (!picked && g.volumes == 0 && !g.platform->arcade) picked = &g;
    ASSERT_NE(picked, nullptr);
    db::Game game;
    game.id = picked->id;
    game.name = picked->name;
    game.emu_type = picked->platform->code;
    game.type = 1;
    game.save_menu = testenv::freshDir(QStringLiteral("store-game")).toStdString();
    ASSERT_TRUE(DbUtil::replace(game));
    db::DownloadTask row;
    row.id = 1;
    row.name = QStringLiteral("Restored");
    row.status = DOWNLOADING;
    row.item_type = ITEM_GAME;
    row.tid = int32_t(picked->id);
    ASSERT_TRUE(DbUtil::replace(row));
    ASSERT_EQ(mgr->restoreHistory(), 1u);
    ASSERT_EQ(statusOf(1), PAUSE);

    Mgr::startTask(1);
    ASSERT_TRUE(waitRunEnded(1, 30000));
    EXPECT_EQ(statusOf(1), FINISHED) << reasonOf(1).toStdString();
    EXPECT_EQ(service().requests(Endpoint::DownFile).size(), 1u);
    db::Game stored;
    EXPECT_TRUE(DbUtil::getById(picked->id, stored) && stored.installed);
    // The worker lives on the pool the service's scope waits for: it leaves first.
    mgr.reset();
    managerSeam.reset();
}

TEST_F(DownloadMgrRun, ABodyWithoutLengthOrStalledObeysPauseRemoveAndShutdown) {
    mgr->progressIntervalMs = 0;
    const QByteArray bytes = pattern(256 * 1024, 12);
    enum Action { Pause, Remove, Shutdown };
    const struct {
        const char* what;
        Action action;
        bool chunked;  // no Content-Length: the body runs until its last chunk
        int delayMs;   // before each 1 KiB piece
    } cases[] = {
        {"chunked, paused", Pause, true, 20},
        {"chunked, removed", Remove, true, 20},
        {"stalled, paused", Pause, false, 60000},
        {"chunked, shut down", Shutdown, true, 20},  // last: the worker ends with it
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "c" + std::to_string(++id) + ".bin";
        const QString address = put(name, bytes);
        Fault slow = Fault::slowBody(c.delayMs, 1024);
        slow.chunked = c.chunked;
        slow.method = "GET";
        service().setFault(Endpoint::File, slow);
        ASSERT_TRUE(
            mgr->insertTask(task(id, QStringLiteral("endless"),
                                 {item(1, ITEM_UPDATE, dir, QString::fromStdString(name), {address})})));
        // Once the transfer has begun: bytes arrived, or (stalled) the request has gone out.
        ASSERT_TRUE(waitFor([&] {
            if (c.delayMs > 1000) return !gets(name).empty();
            for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
                if (i.status == DOWNLOADING && i.downloadedSize > 0) return true;
            return false;
        }));

        if (c.action == Pause) Mgr::pauseTask(int(id));
        if (c.action == Remove) Mgr::removeTask(int(id));
        if (c.action == Shutdown) mgr->setStopFlag(true);
        // Far below the body's length (5 s) or the stall (60 s).
        ASSERT_TRUE(waitFor([&] { return mgr->currentTaskId.load() != id; }, 4000));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

        const auto t = recorder->transitions(uint64_t(id));
        EXPECT_EQ(std::find(t.begin(), t.end(), FINISHED), t.end()) << "a stopped run never ends FINISHED";
        EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + QString::fromStdString(name)));
        if (c.action == Pause) {
            EXPECT_EQ(statusOf(id), PAUSE);
            EXPECT_LT(readFile(partial(name)).size(), bytes.size());
        } else if (c.action == Remove) {
            EXPECT_FALSE(listed(id));
            EXPECT_FALSE(QFileInfo::exists(partial(name)));
        } else {
            EXPECT_EQ(statusOf(id), FAILED);
            EXPECT_EQ(reasonOf(id), QStringLiteral("Shutdown"));
        }
        service().clearFaults();
    }
}

TEST_F(DownloadMgrRun, RemovingAWaitingTaskKeepsThePartialFileOfARunningOne) {
    // The same game listed twice (a restored task and a new one): one runs, the other is removed.
    mgr->progressIntervalMs = 0;
    const QByteArray bytes = pattern(64 * 1024, 13);
    const QString address = put("same.zip", bytes);
    Fault slow = Fault::slowBody(20, 1024);
    slow.method = "GET";
    service().setFault(Endpoint::File, slow);
    auto running = item(1000321, ITEM_UPDATE, dir, QStringLiteral("same.zip"), {address});
    auto waiting = item(1000321, ITEM_UPDATE, dir, QStringLiteral("same.zip"), {address});
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("running"), {running})));
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("waiting"), {waiting}, PAUSE)));
    ASSERT_TRUE(waitFor([&] {
        for (const DownloadInfo& i : recorder->statusSignals(1))
            if (i.status == DOWNLOADING && i.downloadedSize > 0) return true;
        return false;
    }));

    Mgr::removeTask(2);
    EXPECT_FALSE(listed(2));
    EXPECT_TRUE(QFileInfo::exists(partialOf(dir, QStringLiteral("same.zip"), ITEM_UPDATE, 1000321)));
    service().clearFaults();
    ASSERT_TRUE(waitRunEnded(1, 30000));
    EXPECT_EQ(statusOf(1), FINISHED) << reasonOf(1).toStdString();
    EXPECT_EQ(readFile(dir + QStringLiteral("/same.zip")), bytes);
}

TEST_F(DownloadMgrRun, APartialFileBelongsToOneItemAndOneAddress) {
    // Two installers called setup.exe in the temporary folder, from different addresses.
    const QByteArray a = pattern(64 * 1024, 21), b = pattern(64 * 1024, 22), c = pattern(64 * 1024, 23);
    const QString ua = put("a/setup.exe", a), ub = put("b/setup.exe", b), uc = put("c/setup.exe", c);
    auto first = item(10001, ITEM_UPDATE, TMP_DIR, QStringLiteral("setup.exe"), {ua});
    interrupt(1, first);
    const QString firstPartial = partialOf(TMP_DIR, QStringLiteral("setup.exe"), ITEM_UPDATE, 10001);
    const qint64 kept = readFile(firstPartial).size();
    ASSERT_GT(kept, 0);

    auto second = item(10002, ITEM_UPDATE, TMP_DIR, QStringLiteral("setup.exe"), {ub});
    ASSERT_TRUE(mgr->insertTask(task(2, QStringLiteral("second"), {second})));
    ASSERT_TRUE(waitRunEnded(2));
    EXPECT_EQ(statusOf(2), FINISHED) << reasonOf(2).toStdString();
    EXPECT_EQ(readFile(TMP_DIR + QStringLiteral("/setup.exe")), b) << "nothing of the other installer";
    ASSERT_EQ(gets("/b/setup.exe").size(), 1u);
    EXPECT_EQ(gets("/b/setup.exe")[0].header("Range"), "");
    EXPECT_EQ(readFile(firstPartial).size(), kept) << "the other item's partial file is left alone";

    // The same item from another address starts over rather than resuming the first one's bytes.
    auto moved = item(10001, ITEM_UPDATE, TMP_DIR, QStringLiteral("setup.exe"), {uc});
    ASSERT_TRUE(mgr->insertTask(task(3, QStringLiteral("moved"), {moved})));
    ASSERT_TRUE(waitRunEnded(3));
    EXPECT_EQ(statusOf(3), FINISHED) << reasonOf(3).toStdString();
    EXPECT_EQ(readFile(TMP_DIR + QStringLiteral("/setup.exe")), c);
    ASSERT_EQ(gets("/c/setup.exe").size(), 1u);
    EXPECT_EQ(gets("/c/setup.exe")[0].header("Range"), "");
}

TEST_F(DownloadMgrRun, AResumeCarriesTheValidatorAndAChangedFileStartsOver) {
    const QByteArray bytes = pattern(64 * 1024, 31);
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        service().clearRequests();
        const std::string name = changed ? "changed.bin" : "same.bin";
        const QString address = put(name, bytes);
        const int64_t id = changed ? 2 : 1;
        auto it = item(1, ITEM_UPDATE, dir, QString::fromStdString(name), {address});
        interrupt(id, it);
        const auto before = service().validators("/files" + path(name));
        ASSERT_TRUE(before);
        if (changed) {
            ASSERT_TRUE(service().replaceContent("/files" + path(name)));
        }

        Mgr::startTask(int(id));
        ASSERT_TRUE(waitFor([&] { return statusOf(id) == FINISHED || statusOf(id) == FAILED; }));
        ASSERT_TRUE(waitRunEnded(id));
        EXPECT_EQ(statusOf(id), FINISHED) << reasonOf(id).toStdString();
        const auto requests = gets(name);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[1].header("Range"), "");
        EXPECT_EQ(requests[1].header("If-Range"), before->etag);
        QByteArray expected = bytes;
        if (changed) {
            for (char& ch : expected) ch = char(~static_cast<unsigned char>(ch));
        }
        EXPECT_TRUE(readFile(dir + QLatin1Char('/') + QString::fromStdString(name)) == expected)
            << "never the old file's beginning with the new file's end";
        EXPECT_FALSE(QFileInfo::exists(PartialRecord::recordPath(partial(name))));
    }
}

TEST_F(DownloadMgrRun, AResumeNeedsTheServersValidatorAndAnAnswerThatCarriesItBack) {
    using V = Fault::Validators;
    const QByteArray bytes = pattern(48 * 1024, 33);
    const struct {
        const char* what;
        V first;             // what the server sends with the interrupted transfer
        V later;             // and from then on
        bool ignoreIfRange;  // it answers a range with 206 of whatever it has now
        bool resumed;        // the next transfer asks for the rest
        bool byDate;         // with the date as If-Range (else the entity tag)
    } cases[] = {
        {"strong tag", V::StrongTag, V::StrongTag, false, true, false},
        {"strong tag and date", V::Both, V::Both, false, true, false},
        {"weak tag", V::WeakTag, V::WeakTag, false, false, false},
        {"weak tag and date", V::WeakTagAndDate, V::WeakTagAndDate, false, false, false},
        {"date only", V::DateOnly, V::DateOnly, false, true, true},
        {"no validator", V::None, V::None, false, false, false},
        {"strong tag, If-Range ignored", V::StrongTag, V::StrongTag, true, true, false},
        {"weak tag and date, If-Range ignored", V::WeakTagAndDate, V::WeakTagAndDate, true, false, false},
        {"date only, If-Range ignored", V::DateOnly, V::DateOnly, true, true, true},
        {"206 without the tag, If-Range ignored", V::StrongTag, V::None, true, true, false},
        {"no validator, range always served", V::None, V::None, true, false, false},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (changed ? ", file changed" : ", same file"));
            service().clearFaults();
            const std::string name = "v" + std::to_string(++id) + ".bin";
            const QString address = put(name, bytes);
            const auto validators = service().validators("/files" + path(name));
            ASSERT_TRUE(validators);

            // The first run stops after some bytes, as a pause leaves it.
            mgr->progressIntervalMs = 0;
            Fault slow = Fault::slowBody(20, 1024);
            slow.validators = c.first;
            service().setFault(Endpoint::File, slow);
            auto it = item(1, ITEM_UPDATE, dir, QString::fromStdString(name), {address});
            ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("resumed"), {it})));
            ASSERT_TRUE(waitFor([&] {
                for (const DownloadInfo& i : recorder->statusSignals(uint64_t(id)))
                    if (i.status == DOWNLOADING && i.downloadedSize > 0) return true;
                return false;
            }));
            Mgr::pauseTask(int(id));
            ASSERT_TRUE(waitRunEnded(id));
            ASSERT_GT(readFile(partial(name)).size(), 0);
            const std::size_t before = gets(name).size();

            QByteArray expected = bytes;
            if (changed) {
                ASSERT_TRUE(service().replaceContent("/files" + path(name)));
                for (char& ch : expected) ch = char(~static_cast<unsigned char>(ch));
            }
            Fault later;
            later.validators = c.later;
            later.ignoreIfRange = c.ignoreIfRange;
            service().setFault(Endpoint::File, later);
            Mgr::startTask(int(id));
            ASSERT_TRUE(waitFor([&] { return statusOf(id) == FINISHED || statusOf(id) == FAILED; }));
            ASSERT_TRUE(waitRunEnded(id));

            EXPECT_EQ(statusOf(id), FINISHED) << reasonOf(id).toStdString();
            EXPECT_TRUE(readFile(dir + QLatin1Char('/') + QString::fromStdString(name)) == expected)
                << "never one file's beginning with another's end";
            const auto all = gets(name);
            ASSERT_GT(all.size(), before);
            const auto& resume = all[before];
            EXPECT_EQ(!resume.header("Range").empty(), c.resumed);
            if (c.resumed) {
                EXPECT_EQ(resume.header("If-Range"), c.byDate ? validators->lastModified : validators->etag);
            } else {
                EXPECT_EQ(resume.header("If-Range"), "");
            }
            // A part of another file, or one that does not show it is the same, is fetched again whole.
            const bool startedOver = c.resumed && c.ignoreIfRange && (changed || c.later != c.first);
            ASSERT_EQ(all.size(), before + (startedOver ? 2 : 1));
            if (startedOver) {
                EXPECT_EQ(all.back().header("Range"), "");
            }
        }
    }
}

TEST_F(DownloadMgrRun, WhenNoMirrorAnswersTheUserReadsWhatFailed) {
    const QString refused = QStringLiteral("http://127.0.0.1:1/refused.bin");
    const QString dead = url(path("gone.bin"), "dead");
    const struct {
        const char* what;
        QStringList mirrors;
        QString reason;
    } cases[] = {
        {"connection refused", {refused}, netErrorText(NetError::Connect)},
        {"not found", {dead}, QStringLiteral("Not Found(404)")},
        {"the last mirror's failure", {dead, refused}, netErrorText(NetError::Connect)},
        {"no address at all", {QString()}, QStringLiteral("无效地址(-2)")},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        // A game's item: its mirrors may lie anywhere.
        auto game = item(int(1000700 + id), ITEM_GAME, dir, QStringLiteral("g.bin"), c.mirrors);
        ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("g"), {game})));
        ASSERT_TRUE(waitRunEnded(id));
        EXPECT_EQ(recorder->transitions(uint64_t(id)), std::vector<int>({IDLE, READY, FAILED}));
        EXPECT_EQ(recorder->statusSignals(uint64_t(id)).back().reason, c.reason);
    }
}

TEST_F(DownloadMgrRun, TheUpdatePackageStaysOnTheServiceHostsAtEveryHop) {
    const QByteArray bytes = pattern(30 * 1024, 51);
    standin::StandIn elsewhere;
    ASSERT_TRUE(elsewhere.start());
    elsewhere.putFile("/files" + path("pkg.zip"), std::string(bytes.size(), 'X'));
    const std::string offsite = elsewhere.baseUrl() + "/files/m1" + path("pkg.zip");
    const QString address = put("pkg.zip", bytes);
    put("pkg-real.zip", bytes);
    const struct {
        const char* what;
        const char* method;  // the requests redirected: "" every one
        std::string location;
        int type;
        int status;
    } cases[] = {
        {"probe and transfer redirected", "", offsite, ITEM_UPDATE, FAILED},
        {"probe redirected", "HEAD", offsite, ITEM_UPDATE, FAILED},
        {"transfer redirected", "GET", offsite, ITEM_UPDATE, FAILED},
        {"relative redirect on the same host", "", "/files/m1" + path("pkg-real.zip"), ITEM_UPDATE, FINISHED},
        {"a game's file may come from elsewhere", "", offsite, ITEM_GAME, FINISHED},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        elsewhere.clearRequests();
        const int itemId = c.type == ITEM_GAME ? 1000600 : 1;
        if (c.type == ITEM_GAME) {
            db::Game game;
            game.id = itemId;
            game.name = "Elsewhere";
            game.save_menu = dir.toStdString();
            game.emu_type = 138;
            game.type = 1;
            ASSERT_TRUE(DbUtil::replace(game));
        }
        Fault away = Fault::status(302);
        away.headers = {{"Location", c.location}};
        away.method = c.method;
        away.pathContains = "/files/m1" + path("pkg.zip");
        service().setFault(Endpoint::File, away);
        const QString name = QStringLiteral("pkg%1.zip").arg(id);
        auto it = item(itemId, c.type, dir, name, {address});
        ASSERT_TRUE(mgr->insertTask(task(id, QStringLiteral("pkg"), {it})));
        ASSERT_TRUE(waitRunEnded(id));
        service().clearFaults();

        EXPECT_EQ(statusOf(id), c.status) << reasonOf(id).toStdString();
        if (c.status == FAILED) {
            EXPECT_EQ(reasonOf(id), netErrorText(NetError::Offsite));
            EXPECT_TRUE(elsewhere.requests().empty()) << "the other host was reached";
            EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + name));
        } else if (c.type == ITEM_UPDATE) {
            EXPECT_EQ(readFile(dir + QLatin1Char('/') + name), bytes);
        } else {
            EXPECT_FALSE(elsewhere.requests().empty());
        }
    }
}

TEST_F(DownloadMgrRun, NetworkFailuresShowTheSharedTexts) {
    const QByteArray bytes = pattern(20 * 1024, 41);
    Fault dropped = Fault::dropped();
    dropped.method = "GET";
    const struct {
        const char* what;
        Fault fault;
        NetError error;
    } cases[] = {
        {"connection dropped after the headers", dropped, NetError::Read},
        {"redirect loop", Fault(), NetError::Redirects},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "n" + std::to_string(++id) + ".bin";
        const QString address = put(name, bytes);
        Fault fault = c.fault;
        if (c.error == NetError::Redirects) {
            fault = Fault::status(302);
            fault.headers = {{"Location", address.toStdString()}};
            fault.method = "GET";
        }
        service().setFault(Endpoint::File, fault);
        fetch(id, QString::fromStdString(name), {address});
        EXPECT_EQ(statusOf(id), FAILED);
        EXPECT_EQ(reasonOf(id), netErrorText(c.error));
        service().clearFaults();
    }
}

// A game whose library row cannot be written, or went away while it downloaded, would never show in
// the library: the item fails with the reason instead of finishing.
TEST_F(DownloadMgrRun, AGameWhoseLibraryRowCannotBeWrittenOrIsGoneFailsTheItem) {
    const struct {
        int64_t id;
        bool rowThatRefusesWrites;
        const char* reason;
    } cases[] = {
        {1000456, true, "写入游戏库失败"},
        {1000457, false, "游戏库中没有该游戏"},
    };
    int taskId = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const QString folder = testenv::freshDir(QStringLiteral("game"));
        if (c.rowThatRefusesWrites) {
            db::Game game;
            game.id = c.id;
            game.name = "Locked";
            game.save_menu = folder.toStdString();
            game.emu_type = 138;
            game.type = 1;
            ASSERT_TRUE(DbUtil::replace(game));
            SQLite::Database db(DbUtil::path().toStdString(), SQLite::OPEN_READWRITE);
            db.exec(
                "CREATE TRIGGER refuse BEFORE INSERT ON \"Game\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }
        const QString file = QString::number(c.id) + QStringLiteral(".bin");
        auto it = item(c.id, ITEM_GAME, folder, file, {put(file.toStdString(), pattern(3000))});
        ++taskId;
        ASSERT_TRUE(mgr->insertTask(task(taskId, QStringLiteral("Game"), {it})));
        ASSERT_TRUE(waitRunEnded(taskId));

        EXPECT_EQ(recorder->transitions(taskId),
                  std::vector<int>({IDLE, READY, READY_OK, DOWNLOADING, FAILED}));
        EXPECT_EQ(reasonOf(taskId), QString::fromUtf8(c.reason));
        EXPECT_EQ(recorder->count(Event::GameFinished), 0);
        EXPECT_FALSE(it->finished);
        db::Game stored;
        EXPECT_EQ(DbUtil::getById(c.id, stored), c.rowThatRefusesWrites);
        EXPECT_FALSE(stored.installed);
    }
}

TEST_F(DownloadMgrRun, ABodyLongerThanTheFileIsCutAndWhatCameIsDeleted) {
    const QByteArray bytes = pattern(64 * 1024, 61);
    const struct {
        const char* what;
        int seeded;  // bytes of a partial file begun before
    } cases[] = {{"from the start", 0}, {"a resume", 1000}};
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "long" + std::to_string(++id) + ".bin";
        const QString address = put(name, bytes);
        if (c.seeded > 0)
            seedPartial(partial(name), bytes.left(c.seeded), address, bytes.size(), "/files" + path(name));
        // The HEAD tells the file's length; the GET then streams far more, without a length.
        Fault endless;
        endless.endlessBytes = 16 * 1024 * 1024;
        endless.method = "GET";
        service().setFault(Endpoint::File, endless);

        fetch(id, QString::fromStdString(name), {address});
        service().clearFaults();

        EXPECT_EQ(statusOf(id), FAILED);
        EXPECT_EQ(reasonOf(id), Mgr::tr("服务器发送的数据超过文件大小（%1），已删除")
                                    .arg(QLocale().formattedDataSize(bytes.size())));
        EXPECT_FALSE(QFileInfo::exists(partial(name))) << "the junk stays on no disk";
        EXPECT_FALSE(QFileInfo::exists(PartialRecord::recordPath(partial(name))));
        EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + QString::fromStdString(name)));
    }
}

TEST_F(DownloadMgrRun, AFileLargerThanTheFreeSpaceIsNotBegun) {
    // More than any disk here holds; the stand-in makes the bytes as it sends them.
    const qint64 huge = qint64(1) << 60;
    service().putGeneratedFile("/files" + path("huge.bin"), uint64_t(huge));
    // A body asked for anyway is held back, so that nothing fills the disk.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    Fault held;
    held.method = "GET";
    held.holdUntil = [release] { return release->load(); };
    service().setFault(Endpoint::File, held);

    fetch(1, QStringLiteral("huge.bin"), {url(path("huge.bin"))});
    release->store(true);
    service().clearFaults();

    EXPECT_EQ(statusOf(1), FAILED);
    EXPECT_TRUE(gets("huge.bin").empty()) << "no byte was asked for";
    EXPECT_TRUE(reasonOf(1).contains(QLocale().formattedDataSize(huge))) << reasonOf(1).toStdString();
    EXPECT_TRUE(reasonOf(1).contains(dir)) << reasonOf(1).toStdString();
    EXPECT_FALSE(QFileInfo::exists(partial("huge.bin")));
}

TEST_F(DownloadMgrRun, AnyNameTheFolderTakesIsDownloadedAndResumed) {
    const QByteArray bytes = pattern(48 * 1024, 71);
    const struct {
        const char* what;
        QString name;
        bool ownName;  // the partial file is the name with its suffix, as partial files always were
    } cases[] = {
        {"short", QStringLiteral("short.bin"), true},
        {"240 bytes", QString(236, QLatin1Char('a')) + QStringLiteral(".bin"), false},
        {"255 bytes", QString(251, QLatin1Char('b')) + QStringLiteral(".bin"), false},
        {"253 bytes of UTF-8", QString(83, QChar(0x6e38)) + QStringLiteral(".bin"), false},
    };
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        service().clearRequests();
        const std::string served = "n" + std::to_string(id) + ".bin";
        const QString address = put(served, bytes);
        const QString target = dir + QLatin1Char('/') + c.name;
        const QString part = partialOf(dir, c.name, ITEM_UPDATE, 1);
        if (c.ownName) {
            EXPECT_EQ(part, target + QStringLiteral(".%1-1.cache").arg(ITEM_UPDATE));
        }
        EXPECT_LE(QFile::encodeName(QFileInfo(PartialRecord::recordPath(part)).fileName()).size(), 255);

        auto it = item(1, ITEM_UPDATE, dir, c.name, {address});
        interrupt(id, it);
        ASSERT_GT(readFile(part).size(), 0);
        Mgr::startTask(int(id));
        ASSERT_TRUE(waitFor([&] { return statusOf(id) == FINISHED || statusOf(id) == FAILED; }));
        ASSERT_TRUE(waitRunEnded(id));

        EXPECT_EQ(statusOf(id), FINISHED) << reasonOf(id).toStdString();
        EXPECT_TRUE(readFile(target) == bytes);
        const auto requests = gets(served);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[1].header("Range"), "") << "the partial file was resumed";
        EXPECT_FALSE(QFileInfo::exists(part));
        EXPECT_FALSE(QFileInfo::exists(PartialRecord::recordPath(part)));
    }
}

TEST_F(DownloadMgrRun, TheRecordAKillLeftBesideAFinishedFileIsCleared) {
    const QByteArray bytes = pattern(20 * 1024, 81);
    int64_t id = 0;
    for (const bool digest : {true, false}) {
        SCOPED_TRACE(digest ? "a file with the service's digest" : "a file without one");
        const std::string name = digest ? "kept.bin" : "again.bin";
        const QString address = put(name, bytes);
        const QString target = dir + QLatin1Char('/') + QString::fromStdString(name);
        // What a kill between putting the finished file in place and removing its record leaves.
        ASSERT_TRUE(writeFile(target, bytes));
        PartialRecord record;
        record.url = address;
        record.length = bytes.size();
        record.etag = "\"left\"";
        ASSERT_TRUE(PartialRecord::write(partial(name), record));

        auto it = item(1, ITEM_UPDATE, dir, QString::fromStdString(name), {address});
        if (digest) it->md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
        ASSERT_TRUE(mgr->insertTask(task(++id, QStringLiteral("pkg"), {it})));
        ASSERT_TRUE(waitRunEnded(id));

        EXPECT_EQ(statusOf(id), FINISHED) << reasonOf(id).toStdString();
        EXPECT_TRUE(readFile(target) == bytes);
        EXPECT_FALSE(QFileInfo::exists(PartialRecord::recordPath(partial(name))));
        EXPECT_FALSE(QFileInfo::exists(partial(name)));
    }
}

TEST_F(DownloadMgrRun, SignedAddressesAreLoggedWithoutTheirQueryOrPassword) {
    const QByteArray bytes = pattern(16 * 1024, 83);
    put("signed.bin", bytes);
    const std::string base = service().baseUrl();
    const std::string afterScheme = base.substr(base.find("://") + 3);
    // The signature rides in the query; a password in the authority.
    const QString signedAddress = QString::fromStdString(
        base + "/files/m1" + path("signed.bin") + "?Expires=1&Signature=S1GNATURE0secret&Key-Pair-Id=K");
    const QString withPassword = QString::fromStdString("http://agent:PA55WORDsecret@" + afterScheme +
                                                        "/files/m1" + path("signed.bin") + "?sig=S1GNATURE1");
    int64_t id = 0;
    for (const QString& address : {signedAddress, withPassword}) {
        SCOPED_TRACE(address.toStdString());
        testenv::LogCapture log;
        const QString name = QStringLiteral("signed%1.bin").arg(++id);
        // A run that fails after its transfer began logs the address too.
        Fault broken = Fault::status(500);
        broken.method = "GET";
        service().setFault(Endpoint::File, broken);
        fetch(id, name, {address});
        service().clearFaults();
        EXPECT_EQ(statusOf(id), FAILED);

        bool named = false;
        for (const std::string& line : log.lines()) {
            // The download worker's lines; the web client's lines are its own helper's concern.
            if (line.find("signed.bin") == std::string::npos) continue;
            named = true;
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
            EXPECT_EQ(line.find("S1GNATURE"), std::string::npos) << line;
        }
        EXPECT_TRUE(named) << "the address is still logged, without its secrets";
    }
}

// Through the program's own log set-up into its log file: an error reply's credentials (its headers),
// a signed address's query, and the user's ticket and uid inside an address's path or a redirect's
// target are all masked.
TEST_F(DownloadMgrRun, NoSecretOfAReplyOrAnAddressReachesTheLogFile) {
    const std::string ticket = "Tkt7Secret4Path91", uid = "55501234";
    testenv::ScopedSettings settings;
    settings.config().update([&](AppConfig::Values& v) {
        v.Ticket = QString::fromStdString(ticket);
        v.Uid = QString::fromStdString(uid);
    });
    struct Forget {
        ~Forget() { LogMask::forgetAll(); }
    } forget;
    testenv::LogFile log;
    const QByteArray bytes = pattern(8 * 1024, 61);

    // An error reply with credentials in its headers, to a signed address holding the ticket.
    const QString refusedAddress =
        put(ticket + "/err.bin", bytes) + QStringLiteral("?ticket=QRYTICKET1&uid=QRYUID2&sign=QRYSIGN3");
    Fault refused = Fault::status(401);
    refused.method = "GET";
    refused.headers = {{"X-Auth-Token", "HDRXAUTH4"},
                       {"WWW-Authenticate", "Bearer realm=\"zq\", token=\"HDRCHALLENGE5\""},
                       {"Set-Cookie", "sid=HDRCOOKIE6; Path=/; HttpOnly"},
                       {"Authorization", "Bearer HDRAUTHZ7"},
                       {"Cookie", "a=HDRCOOKIE8"}};
    service().setFault(Endpoint::File, refused);
    fetch(1, QStringLiteral("err.bin"), {refusedAddress});
    service().clearFaults();
    EXPECT_EQ(statusOf(1), FAILED);

    // A mirror that does not answer, the uid in its path; the next one does.
    fetch(2, QStringLiteral("mirror.bin"),
          {url(path(uid + "/mirror.bin"), "dead"), put("mirror.bin", bytes)});
    EXPECT_EQ(statusOf(2), FINISHED) << reasonOf(2).toStdString();

    // A redirect off the service's hosts, to a target holding the uid and the ticket.
    standin::StandIn elsewhere;
    ASSERT_TRUE(elsewhere.start());
    Fault away = Fault::status(302);
    away.headers = {{"Location", elsewhere.baseUrl() + "/u/" + uid + "/pkg.zip?ticket=" + ticket}};
    away.pathContains = "/files/m1" + path("pkg.zip");
    const QString redirected = put("pkg.zip", bytes);
    service().setFault(Endpoint::File, away);
    fetch(3, QStringLiteral("pkg.zip"), {redirected});
    service().clearFaults();
    EXPECT_EQ(statusOf(3), FAILED);

    const QByteArray text = log.text();
    for (const std::string& secret :
         {ticket, uid, std::string("QRYTICKET1"), std::string("QRYUID2"), std::string("QRYSIGN3"),
          std::string("HDRXAUTH4"), std::string("HDRCHALLENGE5"), std::string("HDRCOOKIE6"),
          std::string("HDRAUTHZ7"), std::string("HDRCOOKIE8")})
        EXPECT_FALSE(text.contains(secret.c_str())) << secret << " in:\n" << text.toStdString();
    // The lines are there, with what the reader needs.
    for (const char* shown : {"X-Auth-Token: ******, ", "Authorization: ******, Content-Length: 8, ",
                              "http code:401", "/files/m1/t/", "/******/err.bin", "/files/dead/t/",
                              "/******/mirror.bin", "did not answer", "/u/******/pkg.zip"})
        EXPECT_TRUE(text.contains(shown)) << shown << " not in:\n" << text.toStdString();
}

}  // namespace dltest_run
