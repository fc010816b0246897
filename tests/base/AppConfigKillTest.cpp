// Saves of the settings killed (SIGKILL) at random moments of a real child process: the settings
// file, and the copy of it kept before each change, are each a whole file at every moment, never a
// part of one.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "base/AppConfig.h"
#include "base/IniFile.h"
#include "support/ChildEntry.h"
#include "support/HelperProgram.h"
#include "support/TestEnv.h"

namespace {

using testenv::HelperProgram;

constexpr char kPathVar[] = "ZQ_KILL_SETTINGS";
constexpr int kChildWaitMs = 120000;
const QByteArray kFirst("; keep me\n[Set]\nTheme=2\n");

// Whether the bytes are the settings as a save writes them: the user's line first, every key.
bool whole(const QByteArray& bytes) {
    IniFile ini;
    ini.loadData(bytes);
    return bytes.startsWith("; keep me\n") && ini.keys(QStringLiteral("Set")).size() == 21 &&
           ini.keys(QStringLiteral("User")).size() == 2;
}

}  // namespace

// Run in a process of its own by the test below (no test itself): saves changed settings again and
// again until it is killed; "saved" marks the first save.
ZQ_CHILD_ENTRY(SaveSettingsAgainAndAgain) {
    AppConfig cfg(QFile::decodeName(qgetenv(kPathVar)));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < kChildWaitMs; ++i) {
        cfg.update([i](AppConfig::Values& v) {
            v.H = 500 + i % 300;
            v.SearchHistories = {QStringLiteral("round %1").arg(i), QString(i % 50 + 1, QLatin1Char('x'))};
        });
        if (!cfg.save()) return 1;
        if (i == 0) {
            std::fputs("saved\n", stdout);
            std::fflush(stdout);
        }
    }
    return 0;
}

TEST(AppConfig, ASaveKilledAtAnyMomentLeavesTheFileAndItsCopyWhole) {
    std::mt19937 random(20240611u);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const QString path = testenv::freshDir(QStringLiteral("killcfg")) + QStringLiteral("/zoqari.cfg");
        testenv::writeFile(path, kFirst);
        HelperProgram child(
            testenv::childCommand("SaveSettingsAgainAndAgain"),
            {HelperProgram::Output::Read, HelperProgram::Errors::Forward, {{kPathVar, path}}});
        ASSERT_TRUE(child.waitForLine("saved", kChildWaitMs));
        // The moment of the kill, somewhere in the saves that follow.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        child.kill();
        ASSERT_TRUE(child.wait(kChildWaitMs));

        EXPECT_TRUE(whole(testenv::readFile(path))) << testenv::readFile(path).toStdString();
        const QByteArray copy = testenv::readFile(path + QStringLiteral(".bak"));
        EXPECT_TRUE(copy == kFirst || whole(copy)) << copy.toStdString();
    }
}
