// The download worker killed at random moments in a process of its own: whatever the kill leaves
// in the folder, the next run puts right (the file whole, no partial file or record left over).

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <iostream>
#include <memory>
#include <random>

#include "download/DownloadMgrTest.h"
#include "support/ChildEntry.h"
#include "support/HelperProgram.h"

using namespace dltest;
using testenv::HelperProgram;

namespace dltest_kill {

constexpr int kFiles = 4;
const char* const kBaseVar = "ZQ_KILL_BASE";
const char* const kDirVar = "ZQ_KILL_DIR";
// A child is a fresh test process that starts its downloads from nothing: on a loaded machine that
// takes far longer than any one wait in the parent.
constexpr int kChildMs = 120000;

QString fileName(int i) {
    return QStringLiteral("k%1.bin").arg(i);
}

std::string packagePath(int i) {
    return "/kill/" + fileName(i).toStdString();
}

std::shared_ptr<tagDownloadTaskItem> fileItem(int i, const QString& dir, const std::string& base) {
    auto made = std::make_shared<tagDownloadTaskItem>();
    made->id = i + 1;
    made->type = ITEM_UPDATE;
    made->sourceId = i + 1;
    made->saveDir = dir;
    made->fileName = fileName(i);
    tagDownloadTaskItemUrl address;
    address.url = QString::fromStdString(base + "/files/m1" + packagePath(i));
    made->urls.push_back(address);
    return made;
}

// The program's downloads, one file after the other and each again, until the process is killed.
ZQ_CHILD_ENTRY(DownloadOverAndOver) {
    const std::string base = qEnvironmentVariable(kBaseVar).toStdString();
    const QString dir = qEnvironmentVariable(kDirVar);
    if (base.empty() || dir.isEmpty()) return 2;
    // The stand-in is the service's host, as in the parent.
    UPDATE_HOST = STORE_HOST = API_HOST = base;
    const std::unique_ptr<QThreadPool> pool = testenv::makePool();
    THREAD_POOL = pool.get();
    DownloadMgr mgr;
    mgr.pollIntervalMs = 1;
    // A kill also lands while the file is handed to the disk and let go of the cache.
    mgr.writeStepBytes = kTestWriteStep;
    mgr.writeCostlyNsPerMiB = 0;
    DownloadMgr::instance = &mgr;
    // Bounded, should the parent never come to kill it.
    for (int64_t id = 1; id <= 20000; ++id) {
        auto task = std::make_shared<DownloadTask>();
        task->id = id;
        task->name = QStringLiteral("again");
        task->items = {fileItem(int(id % kFiles), dir, base)};
        if (!mgr.insertTask(task)) return 1;
        int status = IDLE;
        for (int spin = 0; spin < 30000 && status != FINISHED && status != FAILED; ++spin) {
            QThread::msleep(1);
            for (const DownloadInfo& info : mgr.snapshots())
                if (int64_t(info.id) == id) status = info.status;
        }
        if (status != FINISHED) return 1;
    }
    return 0;
}

class DownloadMgrKill : public ManagerTest {};

TEST_F(DownloadMgrKill, WhatAKillAtAnyMomentLeavesTheNextRunPutsRight) {
    const QByteArray bytes = pattern(96 * 1024, 91);
    for (int i = 0; i < kFiles; ++i) service().putFile("/files" + packagePath(i), bytes.toStdString());
    std::mt19937 random(20261215);  // seeded: a failing round comes back with the same moments
    int orphanRecords = 0, partialFiles = 0;
    int64_t id = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const QString roundDir = testenv::freshDir(QStringLiteral("kill"));
        HelperProgram child(testenv::childCommand("DownloadOverAndOver"),
                            {HelperProgram::Output::Discard,
                             HelperProgram::Errors::Forward,
                             {{kBaseVar, QString::fromStdString(service().baseUrl())}, {kDirVar, roundDir}}});
        ASSERT_TRUE(child.started());
        // Once the downloads run (a first file is in place), at a moment of the seed's choice.
        ASSERT_TRUE(waitFor(
            [&] { return QFileInfo::exists(roundDir + QLatin1Char('/') + fileName(1)) || !child.running(); },
            kChildMs));
        ASSERT_TRUE(child.running()) << "the child ended by itself";
        QThread::msleep(std::uniform_int_distribution<int>(0, 120)(random));
        ASSERT_EQ(::kill(pid_t(child.pid()), SIGKILL), 0);
        ASSERT_TRUE(child.wait(kChildMs));

        for (const QFileInfo& left : QDir(roundDir).entryInfoList(QDir::Files)) {
            if (left.fileName().endsWith(QStringLiteral(".cache"))) ++partialFiles;
            if (left.fileName().endsWith(QStringLiteral(".info")) &&
                !QFileInfo::exists(left.filePath().chopped(5)))
                ++orphanRecords;
        }

        // The next run, here: every file again.
        for (int i = 0; i < kFiles; ++i) {
            ASSERT_TRUE(mgr->insertTask(
                task(++id, QStringLiteral("next"), {fileItem(i, roundDir, service().baseUrl())})));
            ASSERT_TRUE(waitRunEnded(id));
            EXPECT_EQ(statusOf(id), FINISHED) << reasonOf(id).toStdString();
            EXPECT_TRUE(readFile(roundDir + QLatin1Char('/') + fileName(i)) == bytes);
        }
        for (const QFileInfo& left : QDir(roundDir).entryInfoList(QDir::Files))
            EXPECT_TRUE(left.fileName().startsWith(QLatin1Char('k')) &&
                        left.fileName().endsWith(QStringLiteral(".bin")))
                << "left over: " << left.fileName().toStdString();
    }
    // How often the kill landed in the windows that matter (shown, not asserted: the moments are random).
    RecordProperty("partialFilesLeft", partialFiles);
    RecordProperty("orphanRecordsLeft", orphanRecords);
    std::cout << "kills left " << partialFiles << " partial files and " << orphanRecords
              << " orphan records\n";
}

}  // namespace dltest_kill
