#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

#include "support/HelperProgram.h"
#include "support/TestEnv.h"
#include "system/ProcessUtil.h"

namespace {

const char kOwnNameVar[] = "ZQ_TEST_KILL_OWN_NAME";
constexpr int kEndedOthers = 10;
constexpr int kEndedNothing = 11;

// When this test program is started under a borrowed name with kOwnNameVar set, it ends every process
// of that name before the tests would run and reports through its exit code. Getting to report at all
// shows that it did not end itself.
const bool g_ownNameProbe = [] {
    const QByteArray name = qgetenv(kOwnNameVar);
    if (name.isEmpty()) return false;
    const bool ended = ProcessUtil::killByName(QString::fromUtf8(name));
    std::fflush(nullptr);
    std::_Exit(ended ? kEndedOthers : kEndedNothing);
}();

// A unique name no other process on the machine goes by.
QString uniqueName(const QString& prefix, int length) {
    return (prefix + QUuid::createUuid().toString(QUuid::Id128)).left(length);
}

// A copy of the system's sleep program under `name`, so the test owns every process of that name.
QString sleeperProgram(const QString& name) {
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    const QString target = testenv::freshDir(QStringLiteral("sleeper")) + QLatin1Char('/') + name;
    if (sleep.isEmpty() || !QFile::copy(sleep, target)) return QString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return target;
}

struct Sleeper {
    testenv::HelperProgram process;
    explicit Sleeper(const QString& program) : process({program, QStringLiteral("60")}) {}
    bool endedBySignal() { return process.wait(5000) && process.endSignal() != 0; }
};

}  // namespace

TEST(ProcessUtil, MatchesProgramFileFirstArgumentOrShortName) {
    using platform::ProcessInfo;
    const auto proc = [](const char* exe, const char* argv0, const char* comm) {
        ProcessInfo p;
        p.exePath = QString::fromUtf8(exe);
        p.argv0 = argv0;
        p.comm = comm;
        return p;
    };
    const struct {
        ProcessInfo process;
        const char* name;
        bool match;
    } cases[] = {
        {proc("/opt/emu/FCEUX", "fceux", "FCEUX"), "fceux", true},
        {proc("/usr/bin/wine64-preloader", "C:\\Emu\\fceux.exe", "fceux.exe"), "FCEUX.EXE", true},
        {proc("/usr/bin/wine64-preloader", "Z:/Emu/Project64.exe", "Project64.exe"), "project64.exe", true},
        {proc("", "", "SuperLongEmulat"), "SuperLongEmulator.exe", true},
        {proc("", "", "SuperLongEmulat"), "superlongemulat", true},
        {proc("", "", "SuperLongEmul"), "SuperLongEmulator", false},
        {proc("/usr/bin/fceux", "fceux", "fceux"), "fceu", false},
        {proc("/usr/bin/fceux", "fceux", "fceux"), "fceux2", false},
        {proc("/games/Ärger", "", ""), "Ärger", true},
        {proc("/games/Ärger", "", ""), "äRGER", false},
        {proc("", "", ""), "", false},
        {proc("/usr/bin/emu", "/usr/bin/emu", "emu"), "", false},
        {proc("/usr/bin/emu", "/usr/bin/", "emu"), "bin", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessUtil::matchesName(c.process, QString::fromUtf8(c.name)), c.match)
            << c.name << " vs " << c.process.exePath.toStdString() << " | " << c.process.argv0.toStdString()
            << " | " << c.process.comm.toStdString();
    }
}

TEST(ProcessUtil, EndsEveryCopyOfTheNamedProgramOnly) {
    const QString name = uniqueName(QStringLiteral("ZqSleeper"), 15);
    const QString program = sleeperProgram(name);
    const QString otherProgram = sleeperProgram(name.left(14) + QStringLiteral("_"));
    ASSERT_FALSE(program.isEmpty());
    ASSERT_FALSE(otherProgram.isEmpty());
    Sleeper first(program), second(program), other(otherProgram);
    ASSERT_TRUE(first.process.running());
    ASSERT_TRUE(second.process.running());

    EXPECT_TRUE(ProcessUtil::killByName(name.toUpper()));
    EXPECT_TRUE(first.endedBySignal());
    EXPECT_TRUE(second.endedBySignal());
    EXPECT_TRUE(other.process.running());

    EXPECT_FALSE(ProcessUtil::killByName(name)) << "nothing of that name is left";
    EXPECT_FALSE(ProcessUtil::killByName(uniqueName(QStringLiteral("zq-none-"), 30)));
    EXPECT_FALSE(ProcessUtil::killByName(QString()));
}

TEST(ProcessUtil, NeverEndsTheCallingProgram) {
    const QString name = uniqueName(QStringLiteral("zqself"), 15);
    // This test program under the borrowed name: argv[0] and the short name both match it.
    const QString self = testenv::freshDir(QStringLiteral("self")) + QLatin1Char('/') + name;
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), self));
    const QString program = sleeperProgram(name);
    ASSERT_FALSE(program.isEmpty());
    Sleeper sleeper(program);
    ASSERT_TRUE(sleeper.process.running());

    // This test program under the borrowed name, told to end every process of that name.
    const testenv::HelperProgram::Options probing{testenv::HelperProgram::Output::Discard,
                                                  testenv::HelperProgram::Errors::Discard,
                                                  {{kOwnNameVar, name}}};
    {
        testenv::HelperProgram probe({self}, probing);
        ASSERT_TRUE(probe.wait(30000));
        EXPECT_EQ(probe.endSignal(), 0) << "the probe ended itself";
        EXPECT_EQ(probe.exitCode(), kEndedOthers);
    }
    EXPECT_TRUE(sleeper.endedBySignal());

    // The probe alone left under that name: it must refuse to end itself and say so.
    testenv::HelperProgram probe({self}, probing);
    ASSERT_TRUE(probe.wait(30000));
    EXPECT_EQ(probe.endSignal(), 0);
    EXPECT_EQ(probe.exitCode(), kEndedNothing);
}
