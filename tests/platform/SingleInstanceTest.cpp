#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <functional>
#include <thread>

#include "platform/SingleInstance.h"
#include "support/HelperProgram.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"
#include "support/Wait.h"

using platform::SingleInstance;

namespace {
// A lock record as QLockFile writes it: process id, application name, host name.
void writeLockRecord(const QString& dir, qint64 pid, const QString& app, const QString& host) {
    testenv::writeFile(SingleInstance::lockPath(dir),
                       QByteArray::number(pid) + '\n' + app.toUtf8() + '\n' + host.toUtf8() + '\n');
}
}  // namespace

TEST(SingleInstance, SecondStartSignalsTheFirstAndReleaseLetsANewOneIn) {
    const QString dir = testenv::freshDir(QStringLiteral("single"));
    SingleInstance first(dir);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
    EXPECT_EQ(QFileInfo(SingleInstance::socketPath(dir)).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    // A request that arrives before anyone listens for it is delivered once the handler is set.
    SingleInstance early(dir);
    EXPECT_EQ(early.acquire(), SingleInstance::Role::Second);
    int activations = 0;
    first.setActivationHandler([&] { ++activations; });
    EXPECT_TRUE(testenv::waitFor([&] { return activations == 1; }));

    SingleInstance late(dir);
    EXPECT_EQ(late.acquire(), SingleInstance::Role::Second);
    EXPECT_TRUE(testenv::waitFor([&] { return activations == 2; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(activations, 2);

    first.release();
    EXPECT_FALSE(QFile::exists(SingleInstance::socketPath(dir)));
    SingleInstance next(dir);
    EXPECT_EQ(next.acquire(), SingleInstance::Role::First);
}

TEST(SingleInstance, LeftoversOfADeadInstanceDoNotBlockTheNextStart) {
    const QString dir = testenv::freshDir(QStringLiteral("single"));
    // A lock and a socket file left by a process that is gone (a crash).
    testenv::HelperProgram dead(QStringList{QStringLiteral("true")});
    ASSERT_TRUE(dead.started());
    const qint64 deadPid = dead.pid();
    ASSERT_TRUE(dead.wait(5000));
    {
        QFile lock(SingleInstance::lockPath(dir));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadPid) + "\nzoqari\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    {
        QFile stale(SingleInstance::socketPath(dir));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }

    SingleInstance instance(dir);
    ASSERT_EQ(instance.acquire(), SingleInstance::Role::First);
    int activations = 0;
    instance.setActivationHandler([&] { ++activations; });
    SingleInstance second(dir);
    EXPECT_EQ(second.acquire(), SingleInstance::Role::Second);
    EXPECT_TRUE(testenv::waitFor([&] { return activations == 1; }));
}

TEST(SingleInstance, LongFolderNamesGetAShortSocketPath) {
    const QString dir = testenv::freshDir(QString(120, QLatin1Char('d')));
    const QString path = SingleInstance::socketPath(dir);
    EXPECT_LT(QFile::encodeName(path).size(), 108);
    EXPECT_EQ(path, SingleInstance::socketPath(dir));
    SingleInstance instance(dir);
    ASSERT_EQ(instance.acquire(), SingleInstance::Role::First);
    int activations = 0;
    instance.setActivationHandler([&] { ++activations; });
    SingleInstance second(dir);
    EXPECT_EQ(second.acquire(), SingleInstance::Role::Second);
    EXPECT_TRUE(testenv::waitFor([&] { return activations == 1; }));
}

// Nobody answers on the socket for the lock's holder: the lock is stale whatever its record names, a
// process id now used by a living process (another program, or this very process, as where every
// run has a process-id space of its own) or a host name that cannot be checked. The start takes the
// lock over, says so, and is then a first instance that later starts reach.
TEST(SingleInstance, UnansweredLockIsTakenOverWhateverItsRecordSays) {
    testenv::HelperProgram unrelated({QStringLiteral("sleep"), QStringLiteral("60")});
    ASSERT_TRUE(unrelated.started());
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const qint64 selfPid = QCoreApplication::applicationPid();
    const QString host = QSysInfo::machineHostName();
    const struct {
        const char* name;
        qint64 pid;
        QString app;
        QString host;
    } cases[] = {
        {"a living unrelated process", unrelated.pid(), QStringLiteral("sleep"), host},
        {"this very process", selfPid, self, host},
        {"another host name", selfPid, self, QStringLiteral("elsewhere")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = testenv::freshDir(QStringLiteral("single"));
        writeLockRecord(dir, c.pid, c.app, c.host);
        const QString holder = QStringLiteral("process %1 (%2) on host %3").arg(c.pid).arg(c.app, c.host);

        SingleInstance instance(dir);
        testenv::LogCapture log;
        ASSERT_EQ(instance.acquire(), SingleInstance::Role::First);
        EXPECT_EQ(instance.takenOverFrom(), holder);
        EXPECT_EQ(log.lines("warning"),
                  std::vector<std::string>{"single instance: nobody answered for the lock of " +
                                           holder.toStdString() + "; took it over"});
        qint64 pid = 0;
        QString app, recordHost;
        ASSERT_TRUE(QLockFile(SingleInstance::lockPath(dir)).getLockInfo(&pid, &recordHost, &app));
        EXPECT_EQ(pid, selfPid);
        EXPECT_EQ(recordHost, host);

        int activations = 0;
        instance.setActivationHandler([&] { ++activations; });
        SingleInstance second(dir);
        log.clear();
        EXPECT_EQ(second.acquire(), SingleInstance::Role::Second);
        EXPECT_TRUE(second.takenOverFrom().isEmpty());
        EXPECT_EQ(log.lines("info"),
                  std::vector<std::string>{
                      "single instance: another instance is running; asked it to come forward"});
        EXPECT_TRUE(testenv::waitFor([&] { return activations == 1; }));
    }
    unrelated.kill();
    unrelated.wait(5000);
}

// Two starts that find the same stale lock at the same time: one takes it over, the other reaches it.
TEST(SingleInstance, StartsRacingForAStaleLockMakeOneFirstInstance) {
    const QString dir = testenv::freshDir(QStringLiteral("single"));
    writeLockRecord(dir, QCoreApplication::applicationPid(), QStringLiteral("zoqari"),
                    QStringLiteral("elsewhere"));
    SingleInstance a(dir);
    SingleInstance b(dir);
    SingleInstance::Role roleA = SingleInstance::Role::Unguarded;
    SingleInstance::Role roleB = SingleInstance::Role::Unguarded;
    std::thread other([&] { roleB = b.acquire(); });
    roleA = a.acquire();
    other.join();
    EXPECT_EQ(int(roleA == SingleInstance::Role::First) + int(roleB == SingleInstance::Role::First), 1);
    EXPECT_EQ(int(roleA == SingleInstance::Role::Second) + int(roleB == SingleInstance::Role::Second), 1);
}
