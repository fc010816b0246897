#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "base/AppConfig.h"
#include "platform/HardwareInfo.h"
#include "platform/ProcessTable.h"
#include "standin/StandIn.h"
#include "support/ScopedSeam.h"
#include "support/SilentServer.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "system/HardwareUtil.h"

// These tests start the real program with its own empty profile (HOME and XDG_* below a fresh
// folder) on the offscreen platform and look at what it leaves behind.

namespace {

using testenv::readFile;

// A start of the program may take half a minute on a loaded machine.
constexpr int kTimeoutMs = 60000;

const QString& programPath() {
    static const QString path = QFileInfo(QStringLiteral(ZQ_PROGRAM_PATH)).canonicalFilePath();
    return path;
}

// The programs under test start and end on a busy machine: a longer bound than the usual one.
bool waitFor(const std::function<bool()>& condition) {
    return testenv::waitFor(condition, kTimeoutMs);
}

// The web service the programs under test talk to, so none of them ever reaches the real one.
standin::StandIn& service() {
    static standin::StandIn* s = [] {
        auto* made = new standin::StandIn();  // lives until the tests are over
        EXPECT_TRUE(made->start());
        testenv::atEnd([made] { made->stop(); });
        return made;
    }();
    return *s;
}

bool processAlive(qint64 pid, platform::ProcessInfo* found = nullptr) {
    std::vector<platform::ProcessInfo> all;
    platform::ProcessTable::list(all);
    for (const auto& p : all) {
        if (p.pid != pid) continue;
        if (found) *found = p;
        return true;
    }
    return false;
}

class Profile {
public:
    Profile() : m_home(testenv::freshDir(QStringLiteral("profile"))) {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home);
        for (const auto& v : testenv::makePrivateHome(m_home))
            m_env.insert(QString::fromLatin1(v.first), v.second);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.remove(QStringLiteral("ZQ_TEST_CRASH"));
        m_env.remove(QStringLiteral("ZQ_TEST_EXIT_CODE"));
        const QString base = QString::fromStdString(service().baseUrl());
        for (const char* host : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
            m_env.insert(QLatin1String(host), base);
    }

    // Ends every program this profile started, restarted ones included.
    ~Profile() {
        for (auto& p : m_children) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(kTimeoutMs);
            }
        }
        const qint64 owner = lockOwner();
        platform::ProcessInfo info;
        if (owner > 0 && processAlive(owner, &info) && info.exePath == programPath())
            platform::ProcessTable::terminate(info);
    }

    QString appDir() const { return m_home + QStringLiteral("/.local/share/Zoqari"); }
    QString logPath() const { return appDir() + QStringLiteral("/logs/zoqari.log"); }
    QByteArray log() const { return readFile(logPath()); }

    // Starts the program with extra environment variables (name, value); its standard output goes
    // to outputFile when one is given.
    QProcess* start(const std::vector<std::pair<QString, QString>>& extra = {},
                    const QString& outputFile = QString()) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = m_env;
        for (const auto& [name, value] : extra) env.insert(name, value);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(outputFile.isEmpty() ? QProcess::nullDevice() : outputFile);
        p->start(programPath(), {});
        EXPECT_TRUE(p->waitForStarted(kTimeoutMs));
        m_children.push_back(std::move(p));
        return m_children.back().get();
    }

    // The process id in the program's instance lock, 0 when nobody holds it.
    qint64 lockOwner() const {
        QLockFile lock(appDir() + QStringLiteral("/zoqari.lock"));
        qint64 pid = 0;
        QString host, app;
        return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
    }

private:
    QString m_home;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_children;
};

}  // namespace

TEST(Program, FirstStartOnEmptyProfileCreatesFoldersSettingsLogAndDatabase) {
    ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
    Profile profile;
    // An English desktop: the first start follows the system's language.
    QProcess* p = profile.start({{QStringLiteral("ZQ_TEST_EXIT_CODE"), QStringLiteral("0")},
                                 {QStringLiteral("LANGUAGE"), QStringLiteral("en_US")},
                                 {QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8")}});
    ASSERT_TRUE(p->waitForFinished(kTimeoutMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);

    const QString app = profile.appDir();
    for (const char* sub : {"", "/tmp", "/cache", "/logs"})
        EXPECT_TRUE(QFileInfo(app + QLatin1String(sub)).isDir()) << sub;
    EXPECT_EQ(QFileInfo(app).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_TRUE(QFileInfo(app + QStringLiteral("/zoqari.db")).isFile());

    const QByteArray cfg = readFile(app + QStringLiteral("/zoqari.cfg"));
    EXPECT_TRUE(cfg.contains("LastInteriorVersion=748351v")) << cfg.constData();
    // The disk serial the device rule gives for this machine (its stand-in id, when the machine has
    // none, lives in the profile's data folder), kept so the device id stays put.
    QString diskSerial;
    {
        ScopedSeam fallback(platform::HardwareInfo::fallbackIdFileSeam(),
                            app + QStringLiteral("/.machine-id"));
        EXPECT_EQ(HardwareUtil::diskSerial(diskSerial), 0);
    }
    ASSERT_FALSE(diskSerial.isEmpty());
    EXPECT_EQ(AppConfig(app + QStringLiteral("/zoqari.cfg")).get().DiskDriveSN, diskSerial)
        << cfg.constData();

    const QByteArray log = profile.log();
    for (const char* line : {"----------------------------------", "init env", "system info. ",
                             "register resource success. :/theme/night",
                             "load translator success. :/i18n/zq_en.qm", "I | over\r\n"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.constData();
    EXPECT_FALSE(QFile::exists(app + QStringLiteral("/Zoqari.dmp")));
}

TEST(Program, SecondInstanceExitsAndBringsTheFirstForward) {
    Profile profile;
    QProcess* first = profile.start();
    ASSERT_TRUE(waitFor([&] { return profile.lockOwner() == first->processId(); }));

    const QString secondOutput = testenv::freshDir(QStringLiteral("out")) + QStringLiteral("/second.txt");
    QProcess* second = profile.start({}, secondOutput);
    ASSERT_TRUE(second->waitForFinished(kTimeoutMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(readFile(secondOutput).contains("another instance is running; asked it to come forward"))
        << readFile(secondOutput).constData();

    EXPECT_TRUE(waitFor([&] { return profile.log().contains("activated by another instance"); }))
        << profile.log().constData();
    EXPECT_EQ(first->state(), QProcess::Running);
    // The second start never got as far as the log: one run only.
    EXPECT_EQ(profile.log().count("interior version: "), 1);
}

// A lock left behind whose holder does not answer must not keep the program from starting, whatever
// process id or host name its record holds: the start takes it over and says so in the log.
TEST(Program, UnansweredInstanceLockIsTakenOver) {
    // An unrelated process that lives on while the program starts, so its process id is in use.
    QProcess unrelated;
    unrelated.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(unrelated.waitForStarted(kTimeoutMs));
    const struct {
        const char* name;
        qint64 pid;
        QString app;
        QString host;
    } cases[] = {
        {"a living unrelated process", unrelated.processId(), QStringLiteral("sleep"),
         QSysInfo::machineHostName()},
        {"another host name", unrelated.processId(), QStringLiteral("zoqari"), QStringLiteral("elsewhere")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        ASSERT_TRUE(QDir().mkpath(profile.appDir()));
        QFile::setPermissions(profile.appDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        testenv::writeFile(profile.appDir() + QStringLiteral("/zoqari.lock"),
                           QByteArray::number(c.pid) + '\n' + c.app.toUtf8() + '\n' + c.host.toUtf8() + '\n');

        QProcess* p = profile.start({{QStringLiteral("ZQ_TEST_EXIT_CODE"), QStringLiteral("0")}});
        ASSERT_TRUE(p->waitForFinished(kTimeoutMs));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        const QByteArray log = profile.log();
        const QString holder = QStringLiteral("process %1 (%2) on host %3").arg(c.pid).arg(c.app, c.host);
        EXPECT_TRUE(
            log.contains(QStringLiteral("W | took over the instance lock of %1: nothing answered for it")
                             .arg(holder)
                             .toUtf8()))
            << log.constData();
        EXPECT_TRUE(log.contains("I | over\r\n")) << log.constData();
    }
    unrelated.kill();
    unrelated.waitForFinished(kTimeoutMs);
}

// Closed while its start-up task still waits for the service: the task gives the registration up
// before the program ends, not after it (a task that outlived the shutdown wrote into a log already
// gone, and the program died of it).
TEST(Program, ClosedWhileTheRegistrationIsUnderWayEndsCleanly) {
    Profile profile;
    // The answer's headers go out and its body waits until the program has ended: the quit, which
    // the program's GUI thread makes once it sees the exchange, comes while the answer is still
    // coming however long that thread is busy with the window first.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    standin::Fault held;
    held.holdUntil = [ended] { return ended->load(); };
    service().setFault(standin::Endpoint::Register, held);
    QProcess* p = profile.start({{QStringLiteral("ZQ_TEST_EXIT_CODE"), QStringLiteral("0")},
                                 {QStringLiteral("ZQ_TEST_EXIT_WHEN"), QStringLiteral("requesting")}});
    const bool finished = p->waitForFinished(kTimeoutMs);
    *ended = true;
    service().clearFaults();
    ASSERT_TRUE(finished);
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    const QByteArray log = profile.log();
    // Given up either while its answer still came (nothing stored) or ended with the quit itself.
    qsizetype givenUp = log.indexOf("user register: the registration could not be stored");
    if (givenUp < 0) givenUp = log.indexOf("user register fail");
    ASSERT_GE(givenUp, 0) << log.constData();
    EXPECT_LT(givenUp, log.indexOf("I | over\r\n")) << log.constData();
    EXPECT_FALSE(QFile::exists(profile.appDir() + QStringLiteral("/Zoqari.dmp")));
}

// Closed while the registration waits for a service that never answers: the quit ends the request
// at once, so the process does not outlive its window by the request's time-out.
TEST(Program, ClosedWhileTheRegistrationHangsEndsTheRequestAtOnce) {
    Profile profile;
    testenv::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    QProcess* p =
        profile.start({{QStringLiteral("ZQ_TEST_EXIT_CODE"), QStringLiteral("0")},
                       {QStringLiteral("ZQ_TEST_EXIT_WHEN"), QStringLiteral("requesting")},
                       {QStringLiteral("ZQ_STORE_HOST"), QString::fromStdString(silent.baseUrl())}});
    ASSERT_TRUE(p->waitForFinished(kTimeoutMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    const QByteArray log = profile.log();
    // The request ended because the program quit, not because its wait ran out or broke.
    const qsizetype ended = log.indexOf("http error. 网络错误：已取消");
    ASSERT_GE(ended, 0) << log.constData();
    EXPECT_LT(ended, log.indexOf("I | over\r\n")) << log.constData();
    EXPECT_LT(log.indexOf("服务器未及时应答"), 0) << log.constData();
    EXPECT_LT(log.indexOf("接收数据时连接中断"), 0) << log.constData();
}

TEST(Program, CrashLeavesDumpFile) {
    const struct {
        const char* hook;
        const char* expected;
    } cases[] = {
        {"1", "signal: 11 (SIGSEGV)\ncode: 1\nfault address: 0x10\n"},
        {"throw", "terminate called after an uncaught exception of type St13runtime_error"},
        // A stack overflow on a pool thread: the handler needs that thread's alternate stack.
        {"pool-overflow", "signal: 11 (SIGSEGV)\n"},
        {"global-pool-overflow", "signal: 11 (SIGSEGV)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        Profile profile;
        QProcess* p = profile.start({{QStringLiteral("ZQ_TEST_CRASH"), QLatin1String(c.hook)}});
        ASSERT_TRUE(p->waitForFinished(kTimeoutMs));
        EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);

        const QString dumpPath = profile.appDir() + QStringLiteral("/Zoqari.dmp");
        const QByteArray dump = readFile(dumpPath);
        EXPECT_TRUE(dump.startsWith("crashed!\n")) << dump.constData();
        EXPECT_TRUE(dump.contains(c.expected)) << dump.constData();
        EXPECT_TRUE(dump.contains("backtrace:\n")) << dump.constData();
        EXPECT_EQ(QFileInfo(dumpPath).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                  QFile::Permissions());
    }
}

TEST(Program, ExitCode773StartsExactlyOneNewInstance) {
    Profile profile;
    QProcess* first = profile.start({{QStringLiteral("ZQ_TEST_EXIT_CODE"), QStringLiteral("773")}});
    const qint64 firstPid = first->processId();
    ASSERT_TRUE(first->waitForFinished(kTimeoutMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    // The new instance holds the lock itself, so it did not take itself for a second instance.
    qint64 next = 0;
    ASSERT_TRUE(waitFor([&] {
        next = profile.lockOwner();
        return next > 0 && next != firstPid && processAlive(next);
    })) << profile.log().constData();
    platform::ProcessInfo info;
    ASSERT_TRUE(processAlive(next, &info));
    EXPECT_EQ(info.exePath, programPath());

    // It runs on (the exit hook is for the first generation only) and nothing else was started. Its
    // event loop has passed the point where the hook would have ended it once it answers a second
    // start: the hook's exit comes first in that loop.
    ASSERT_TRUE(waitFor([&] { return profile.log().count("system info. ") == 2; }))
        << profile.log().constData();
    QProcess* asking = profile.start();
    ASSERT_TRUE(asking->waitForFinished(kTimeoutMs));
    EXPECT_EQ(asking->exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return profile.log().contains("activated by another instance"); }))
        << profile.log().constData();
    const QByteArray log = profile.log();
    EXPECT_EQ(log.count("interior version: "), 2) << log.constData();
    EXPECT_EQ(log.count("I | over\r\n"), 1) << log.constData();
    EXPECT_TRUE(processAlive(next));
    EXPECT_EQ(profile.lockOwner(), next);
}

// The dump a crash left is reported at the next start, in the background, and then deleted; the
// report's temporary files do not stay behind.
TEST(Program, NextStartReportsTheCrashDump) {
    Profile profile;
    QProcess* crashed = profile.start({{QStringLiteral("ZQ_TEST_CRASH"), QStringLiteral("1")}});
    ASSERT_TRUE(crashed->waitForFinished(kTimeoutMs));
    const QString dumpPath = profile.appDir() + QStringLiteral("/Zoqari.dmp");
    ASSERT_TRUE(QFile::exists(dumpPath));

    service().clearRequests();
    QProcess* next = profile.start();
    ASSERT_TRUE(waitFor([&] { return profile.log().contains("upload dump file success. "); }))
        << profile.log().constData();
    EXPECT_FALSE(QFile::exists(dumpPath));
    EXPECT_EQ(next->state(), QProcess::Running);

    const auto feedback = service().requests(standin::Endpoint::Feedback);
    ASSERT_EQ(feedback.size(), 1u);
    EXPECT_EQ(feedback[0].field("desc"), "崩溃文件-748351v");
    const auto uploads = service().requests(standin::Endpoint::Upload);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(feedback[0].field("attach").find(uploads[0].parts.at(0).filename), std::string::npos);
    EXPECT_TRUE(QDir(profile.appDir() + QStringLiteral("/tmp"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// The start-up's questions (a damaged library here) come after the theme and the language are in
// place, so the first box the user meets looks and reads as the program does, not in Qt's grey.
TEST(Program, TheStartUpsQuestionsShowInTheProgramsLook) {
    Profile profile;
    ASSERT_TRUE(QDir().mkpath(profile.appDir()));
    QFile::setPermissions(profile.appDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    testenv::writeFile(profile.appDir() + QStringLiteral("/zoqari.db"), QByteArray(8192, 'x'));
    profile.start({{QStringLiteral("LANGUAGE"), QStringLiteral("en_US")},
                   {QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8")}});
    // The question waits for an answer nobody gives; the profile ends the program.
    ASSERT_TRUE(waitFor([&] { return profile.log().contains("is damaged"); })) << profile.log().constData();
    const QByteArray log = profile.log();
    const qsizetype asked = log.indexOf("is damaged");
    for (const char* ready : {"load translator success. ", "register resource success. :/theme/"}) {
        const qsizetype at = log.indexOf(ready);
        EXPECT_GE(at, 0) << ready << "\n" << log.constData();
        EXPECT_LT(at, asked) << ready << "\n" << log.constData();
    }
}
