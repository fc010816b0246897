// The causes of a failed component install as an English user reads them. Here, not with the other
// ModuleUtil tests, because the translations are built into the UI library.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "download/ModuleUtil.h"
#include "support/ScopedLanguage.h"
#include "support/TestEnv.h"

TEST(ModuleUtil, FailureTextsReadInEnglish) {
    const testenv::ScopedLanguage english(2);
    ASSERT_TRUE(english.loaded());
    using Outcome = Status::Code;
    const QString missing = testenv::freshDir(QStringLiteral("installer")) + QStringLiteral("/absent.exe");
    const auto result = [](Outcome outcome, qint64 exitCode, int signal) {
        platform::RunResult run;
        run.status = outcome == Outcome::Ok ? Status::success() : Status::cause(outcome);
        run.exitCode = exitCode;
        run.signal = signal;
        return run;
    };
    const struct {
        platform::RunResult run;
        const char* text;
    } cases[] = {
        {result(Outcome::Ok, 1603, 0),
         "the installer ended with an error (exit code 1603) and the component was not installed; try again"},
        {result(Outcome::Ok, -1, 9), "the installer was ended by the system (signal 9); try again"},
        {result(Outcome::Ok, 0, 0),
         "the installer ended, but the component is not found installed; try again, or run the installer by "
         "hand in Wine"},
        {result(Outcome::TimedOut, -1, 0),
         "the installer did not end within 15 minutes and was stopped; try again, and watch for a window of "
         "the installer waiting for an answer"},
        {result(Outcome::NotStarted, -1, 0),
         "the installer file is missing; remove this task and download the component again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ModuleUtil::failureText(c.run, missing).toStdString(), c.text);
    }
    EXPECT_EQ(QCoreApplication::translate("DownloadMgr", "安装组件失败：%1")
                  .arg(ModuleUtil::failureText(cases[0].run, missing))
                  .toStdString(),
              std::string("Component installation failed: ") + cases[0].text);
}
