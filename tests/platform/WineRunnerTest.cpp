#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include "platform/WineRunner.h"
#include "support/TestEnv.h"

using platform::RunResult;
using platform::WineRunner;

namespace {

QString script(const QString& dir, const QByteArray& body) {
    const QString path = dir + QStringLiteral("/run.sh");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

TEST(WineRunner, RunsANativeProgramWithItsArgumentsInTheFolder) {
    const QString dir = testenv::freshDir();
    const QString program = script(dir, "printf '%s|' \"$@\" > out.txt\npwd >> out.txt\nexit 3\n");

    const RunResult r = WineRunner::run(program, {"a b", "$HOME;rm"}, dir, 5000, 5000);

    EXPECT_EQ(r.outcome, RunResult::Outcome::Finished);
    EXPECT_EQ(r.exitCode, 3);
    QFile out(dir + QStringLiteral("/out.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "a b|$HOME;rm|" + dir.toUtf8() + "\n");
}

TEST(WineRunner, EndsAProgramThatOverrunsOrIsStopped) {
    const QString dir = testenv::freshDir();
    const QString program = script(dir, "exec sleep 30\n");
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(WineRunner::run(program, {}, dir, 5000, 300).outcome, RunResult::Outcome::TimedOut);
    int asked = 0;
    EXPECT_EQ(WineRunner::run(program, {}, dir, 5000, 60000, [&] { return ++asked >= 2; }).outcome,
              RunResult::Outcome::Stopped);
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(WineRunner, FailsWhenNothingCanBeStarted) {
    const QString dir = testenv::freshDir();
    EXPECT_EQ(WineRunner::run(dir + QStringLiteral("/absent"), {}, dir, 2000, 2000).outcome,
              RunResult::Outcome::NotStarted);

    const QString exe = dir + QStringLiteral("/setup.exe");
    QFile f(exe);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MZ\x90\x00", 4);
    f.close();
    EXPECT_TRUE(WineRunner::isWindowsProgram(exe));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", testenv::freshDir().toUtf8());
    const RunResult r = WineRunner::run(exe, {}, dir, 2000, 2000);
    qputenv("PATH", savedPath);
    EXPECT_EQ(r.outcome, RunResult::Outcome::NoWine);
}
