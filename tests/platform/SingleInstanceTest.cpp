#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <functional>

#include "platform/SingleInstance.h"
#include "support/TestEnv.h"

using platform::SingleInstance;

namespace {
bool processEventsUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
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
    EXPECT_TRUE(processEventsUntil([&] { return activations == 1; }));

    SingleInstance late(dir);
    EXPECT_EQ(late.acquire(), SingleInstance::Role::Second);
    EXPECT_TRUE(processEventsUntil([&] { return activations == 2; }));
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
    QProcess dead;
    dead.start(QStringLiteral("true"), {});
    ASSERT_TRUE(dead.waitForStarted(5000));
    const qint64 deadPid = dead.processId();
    ASSERT_TRUE(dead.waitForFinished(5000));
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
    EXPECT_TRUE(processEventsUntil([&] { return activations == 1; }));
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
    EXPECT_TRUE(processEventsUntil([&] { return activations == 1; }));
}
