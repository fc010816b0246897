#include <gtest/gtest.h>

#include <QStringList>

#include "base/Status.h"
#include "base/WriteFailure.h"

TEST(Status, AFailureNeverReadsAsSuccess) {
    EXPECT_TRUE(Status::success().ok());
    const Status failed = Status::failure(Status::Code::TimedOut, QStringLiteral("no answer"), 1008);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.code(), Status::Code::TimedOut);
    EXPECT_EQ(failed.reason(), QStringLiteral("no answer"));
    EXPECT_EQ(failed.detail(), 1008);
    // A failure made with the success code still fails.
    EXPECT_FALSE(Status::failure(Status::Code::Ok, QStringLiteral("x")).ok());
}

TEST(Result, HoldsAValueOrTheReasonThereIsNone) {
    Result<QStringList> names(QStringList{QStringLiteral("a")});
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value().size(), 1);
    const Result<int> none(Status::failure(Status::Code::Offline, QStringLiteral("offline")));
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.status().code(), Status::Code::Offline);
    // A failure built from a success status is still a failure: a result without a value never
    // claims success.
    const Result<int> odd{Status::success()};
    EXPECT_FALSE(odd.ok());
    EXPECT_FALSE(odd.status().ok());
}

// Each cause is worded from its arguments, and the service's own words, when it gave some, win.
TEST(Status, TextWordsTheCauseWithItsArguments) {
    using Code = Status::Code;
    const struct {
        Status status;
        const char* text;
    } cases[] = {
        {Status::success(), ""},
        {Status::cause(Code::Cancelled), ""},
        {Status::cause(Code::Failed), "操作失败"},
        {Status::failure(Code::Failed, QStringLiteral("设置文件无法写入")), "设置文件无法写入"},
        {Status::cause(Code::NotFound, {QStringLiteral("/g/a.dmp")}), "找不到 /g/a.dmp"},
        {Status::cause(Code::BadRecord, {QStringLiteral("77x")}), "服务器返回的资料有误，无法使用（77x）"},
        {Status::cause(Code::BadDownloadFolder, {QStringLiteral("Games")}),
         "下载目录“Games”无效，请在设置中选择一个完整路径的文件夹"},
        {Status::cause(Code::BadDownloadFolder, {QString()}),
         "下载目录无效，请在设置中选择一个完整路径的文件夹"},
        {Status::cause(Code::NoRoom, {QStringLiteral("/g"), QStringLiteral("2 GB"), QStringLiteral("1 GB")}),
         "磁盘空间不足，无法解压到 /g：需要 2 GB，只剩 1 GB"},
        {Status::cause(Code::NoMoreFiles, {QStringLiteral("/g"), QStringLiteral("30"), QStringLiteral("4")}),
         "无法解压到 /g：该文件系统无法再创建这么多文件，需要 30 个，只剩 4 个"},
        {Status::cause(Code::NoWrite, {QStringLiteral("/g"), QStringLiteral("0"), QStringLiteral("0")},
                       int(WriteFailure::Cause::NoSpace)),
         "写入文件失败：/g 所在的磁盘没有剩余空间"},
        {Status::cause(Code::NoWrite, {QStringLiteral("/g")}), "写入文件失败"},
        {Status::cause(Code::MissingVolume, {QStringLiteral("1.zip.002")}),
         "分卷不全：缺少分卷 1.zip.002，无法解压"},
        {Status::cause(Code::MissingLibrary, {QStringLiteral("libarchive"), QStringLiteral("libarchive13")}),
         "系统缺少 libarchive 库。请安装 libarchive13 软件包后重试。"},
        {Status::cause(Code::NoWine), "没有安装 Wine，无法启动 Windows 程序"},
        {Status::cause(Code::No32BitWine), "这是 32 位 Windows 程序，需要安装 32 位 Wine（wine32:i386）"},
        {Status::cause(Code::No32BitSystem), "这是 32 位 Windows 程序，本系统不能运行 32 位程序"},
        {Status::cause(Code::NotRun), "程序没有运行起来"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.status.text(), QString::fromUtf8(c.text));
    }
    // Arguments missing from a cause leave its text readable.
    EXPECT_FALSE(Status::cause(Code::NoRoom).text().isEmpty());
}

// The log reads a cause the same in every language, with its arguments and the service's words.
TEST(Status, LogTextNamesTheCause) {
    EXPECT_EQ(Status::cause(Status::Code::BadDownloadFolder, {QStringLiteral("Games")}).logText(),
              QStringLiteral("BadDownloadFolder \"Games\""));
    EXPECT_EQ(Status::cause(Status::Code::NoWrite, {QStringLiteral("/g")}, 2).logText(),
              QStringLiteral("NoWrite \"/g\" detail 2"));
    EXPECT_EQ(Status::failure(Status::Code::TimedOut, QStringLiteral("no answer")).logText(),
              QStringLiteral("TimedOut no answer"));
    EXPECT_EQ(Status::cause(Status::Code::No32BitSystem).logText(), QStringLiteral("No32BitSystem"));
}

// The failing call's technical words are the log's: logText() carries them, text() never does.
TEST(Status, LogWordsStayOutOfTheUsersText) {
    const Status s = Status::cause(Status::Code::NotStarted, {QStringLiteral("emu.exe")}, 8)
                         .withLogWords(QStringLiteral("cannot start /g/emu.exe: Exec format error"));
    EXPECT_EQ(s.code(), Status::Code::NotStarted);
    EXPECT_EQ(s.detail(), 8);
    EXPECT_EQ(s.text(), Status::cause(Status::Code::NotStarted, {QStringLiteral("emu.exe")}).text());
    EXPECT_EQ(s.logText(),
              QStringLiteral("NotStarted \"emu.exe\" detail 8 (cannot start /g/emu.exe: Exec format error)"));
}
