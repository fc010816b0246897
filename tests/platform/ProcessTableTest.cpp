#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <vector>

#include "platform/ProcessTable.h"
#include "support/HelperProgram.h"
#include "support/Wait.h"

using platform::ProcessInfo;
using platform::ProcessTable;

namespace {

bool findProcess(qint64 pid, ProcessInfo& out) {
    std::vector<ProcessInfo> all;
    if (!ProcessTable::list(all)) return false;
    const auto it =
        std::find_if(all.begin(), all.end(), [pid](const ProcessInfo& p) { return p.pid == pid; });
    if (it == all.end()) return false;
    out = *it;
    return true;
}

}  // namespace

TEST(ProcessTable, ListsThisProcessWithItsNames) {
    ProcessInfo self;
    ASSERT_TRUE(findProcess(ProcessTable::currentPid(), self));
    EXPECT_EQ(self.uid, ProcessTable::currentUid());
    EXPECT_EQ(QFileInfo(self.exePath).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_EQ(QFileInfo(QString::fromUtf8(self.argv0)).fileName(), program);
    EXPECT_EQ(self.comm, program.toUtf8().left(15));
    EXPECT_NE(self.startTime, 0u);
}

TEST(ProcessTable, TerminatesOnlyTheProcessThatWasListed) {
    testenv::HelperProgram sleeper({QStringLiteral("sleep"), QStringLiteral("60")});
    ASSERT_TRUE(sleeper.started());
    ProcessInfo info;
    ASSERT_TRUE(findProcess(sleeper.pid(), info));

    ProcessInfo reused = info;  // as if the pid now belonged to a later process
    reused.startTime += 1;
    EXPECT_FALSE(ProcessTable::terminate(reused));
    EXPECT_FALSE(sleeper.wait(300));

    EXPECT_TRUE(ProcessTable::terminate(info));
    EXPECT_TRUE(sleeper.wait(5000));
    EXPECT_NE(sleeper.endSignal(), 0);

    ProcessInfo none;
    EXPECT_FALSE(ProcessTable::terminate(none)) << "pid 0 would signal the whole process group";
    ProcessInfo self;
    ASSERT_TRUE(findProcess(ProcessTable::currentPid(), self));
    EXPECT_FALSE(ProcessTable::terminate(self));
}

// Processes are found by an entry of the environment they were started with: that entry exactly, not
// one whose value only begins the same; one that has ended but is not yet collected no longer counts.
TEST(ProcessTable, FindsProcessesByAnEntryOfTheirEnvironment) {
    const QString mark = QStringLiteral("/tmp/zq table mark ") + QString::number(ProcessTable::currentPid());
    const QByteArray entry = "ZQ_TABLE_MARK=" + mark.toUtf8();
    testenv::HelperProgram::Options with;
    with.environment = {{"ZQ_TABLE_MARK", mark}};
    testenv::HelperProgram::Options longer;
    longer.environment = {{"ZQ_TABLE_MARK", mark + QStringLiteral("/inside")}};
    testenv::HelperProgram marked({QStringLiteral("sleep"), QStringLiteral("60")}, with);
    testenv::HelperProgram other({QStringLiteral("sleep"), QStringLiteral("60")}, longer);
    ASSERT_TRUE(marked.started());
    ASSERT_TRUE(other.started());
    const auto found = [&] {
        std::vector<qint64> pids;
        for (const ProcessInfo& p : ProcessTable::withEnvironmentEntry(entry)) pids.push_back(p.pid);
        return pids;
    };
    EXPECT_EQ(found(), std::vector<qint64>{marked.pid()});

    // Killed and left uncollected: a zombie until the helper waits for it.
    ::kill(pid_t(marked.pid()), SIGKILL);
    EXPECT_TRUE(testenv::waitFor([&] { return found().empty(); }, 10000));
    EXPECT_TRUE(marked.wait(5000));
    EXPECT_TRUE(other.running());
}
