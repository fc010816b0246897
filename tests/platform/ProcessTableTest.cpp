#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "platform/ProcessTable.h"
#include "support/HelperProgram.h"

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
