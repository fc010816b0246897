#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <vector>

#include "platform/GameProcess.h"
#include "platform/ProgramRunner.h"
#include "platform/WineEnvironment.h"
#include "platform/WineFolders.h"
#include "support/FakeEmulatorRun.h"
#include "support/HelperProgram.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"

using platform::WineEnvironment;

namespace {

// A prefix as Wine makes it for the user "player": Documents, Desktop and Music linked to the home
// folder (Wine's fallback where the desktop folders don't exist), AppData a folder of its own.
QString prefixLinkedToHome(const QString& home) {
    const QString prefix = testenv::freshDir(QStringLiteral("prefix"));
    const QString profile = prefix + QStringLiteral("/drive_c/users/player");
    EXPECT_TRUE(QDir().mkpath(profile + QStringLiteral("/AppData")));
    for (const char* name : {"Documents", "Desktop", "Music"})
        EXPECT_TRUE(QFile::link(home, profile + QLatin1Char('/') + QLatin1String(name)));
    return prefix;
}

}  // namespace

TEST(WineEnvironment, TellsWindowsProgramsByTheirHeader) {
    const QString dir = testenv::freshDir();
    ASSERT_TRUE(winetest::writePeHeader(dir + QStringLiteral("/x86.bin"), 0x014c));
    ASSERT_TRUE(winetest::writePeHeader(dir + QStringLiteral("/x64"), 0x8664));
    testenv::writeFile(dir + QStringLiteral("/mz.exe"), QByteArray("MZ\x90\x00", 4));
    testenv::writeFile(dir + QStringLiteral("/native.exe"),
                       "\x7f"
                       "ELF");
    for (const char* name : {"a.bat", "b.CMD", "c.msi"}) testenv::writeFile(dir + '/' + name, "x");
    using K = WineEnvironment::Kind;
    using M = WineEnvironment::Machine;
    const struct {
        const char* name;
        K kind;
        M machine;
    } cases[] = {{"x86.bin", K::Program, M::X86},   {"x64", K::Program, M::X64},
                 {"mz.exe", K::Native, M::Unknown}, {"native.exe", K::Native, M::Unknown},
                 {"a.bat", K::Script, M::Unknown},  {"b.CMD", K::Script, M::Unknown},
                 {"c.msi", K::Package, M::Unknown}, {"missing.exe", K::Native, M::Unknown}};
    for (const auto& c : cases) {
        const QString path = dir + '/' + c.name;
        EXPECT_EQ(WineEnvironment::kindOf(path), c.kind) << c.name;
        EXPECT_EQ(WineEnvironment::machineOf(path), c.machine) << c.name;
    }
}

TEST(WineEnvironment, BuildsOneCommandPerKindOfProgram) {
    const QString dir = testenv::freshDir(QStringLiteral("a b"));
    ASSERT_TRUE(winetest::writePeHeader(dir + QStringLiteral("/e.exe"), 0x8664));
    testenv::writeFile(dir + QStringLiteral("/s.bat"), "x");
    testenv::writeFile(dir + QStringLiteral("/p.msi"), "x");
    ScopedSeam wine(platform::WineEnvironment::probeSeam(),
                    winetest::reporting({QStringLiteral("/opt/wine/wine64"), QString(), true}));
    Result<QStringList> argv = WineEnvironment::commandFor(dir + QStringLiteral("/e.exe"), {"a b"});
    ASSERT_TRUE(argv);
    EXPECT_EQ(argv.value(), (QStringList{"/opt/wine/wine64", dir + "/e.exe", "a b"}));
    argv = WineEnvironment::commandFor(dir + QStringLiteral("/p.msi"), {"/q"});
    ASSERT_TRUE(argv);
    EXPECT_EQ(argv.value(), (QStringList{"/opt/wine/wine64", "msiexec", "/i", dir + "/p.msi", "/q"}));
    // Wine starts a script through "cmd /s /c" with the line quoted whole; cmd's own characters in
    // an argument without blanks are escaped for it.
    argv = WineEnvironment::commandFor(dir + QStringLiteral("/s.bat"), {"x y", "a&b", ""});
    ASSERT_TRUE(argv);
    EXPECT_EQ(argv.value(), (QStringList{"/opt/wine/wine64", dir + "/s.bat", "x y", "a^&b", ""}));
    argv = WineEnvironment::commandFor(QStringLiteral("/bin/true"), {"1"});
    ASSERT_TRUE(argv);
    EXPECT_EQ(argv.value(), (QStringList{"/bin/true", "1"}));
}

// A 32-bit program where it cannot run: a clear message that names the cause (32-bit Wine missing,
// or a system that runs no 32-bit program at all, where installing wine32:i386 would not help), and
// nothing started.
TEST(WineEnvironment, ThirtyTwoBitProgramWithoutThirtyTwoBitWineFailsClearly) {
    const QString dir = testenv::freshDir();
    const QString exe = dir + QStringLiteral("/emu.exe");
    ASSERT_TRUE(winetest::writePeHeader(exe, 0x014c));
    {
        ScopedSeam wine(platform::WineEnvironment::probeSeam(),
                        winetest::reporting({QStringLiteral("/bin/true"), QString(), false}));
        EXPECT_EQ(WineEnvironment::lackFor(exe), WineEnvironment::Lack::Wine32Bit);
        const Status command = WineEnvironment::commandFor(exe, {}).status();
        EXPECT_EQ(command.code(), Status::Code::No32BitWine);
        const QString error = command.logWords();
        EXPECT_TRUE(error.contains(QStringLiteral("32-bit")) && error.contains(QStringLiteral("wine32:i386")))
            << error.toStdString();
        const Status started = platform::ProgramRunner::start({exe, {}, dir}).status();
        EXPECT_EQ(started.code(), Status::Code::No32BitWine);
        EXPECT_TRUE(started.logWords().contains(QStringLiteral("wine32:i386")));
        EXPECT_FALSE(started.text().contains(QStringLiteral("/bin/true"))) << "the log's words stay in the log";
        const platform::RunResult r = platform::ProgramRunner::run({exe, {}, dir}, {});
        EXPECT_EQ(r.status.code(), Status::Code::No32BitWine);
        EXPECT_EQ(platform::ProgramRunner::canRun(exe).code(), Status::Code::No32BitWine);
    }
    {
        ScopedSeam wine(platform::WineEnvironment::probeSeam(),
                        winetest::reporting({QStringLiteral("/bin/true"), QString(), false, false}));
        EXPECT_EQ(WineEnvironment::lackFor(exe), WineEnvironment::Lack::System32Bit);
        const Status command = WineEnvironment::commandFor(exe, {}).status();
        EXPECT_EQ(command.code(), Status::Code::No32BitSystem);
        const QString error = command.logWords();
        EXPECT_TRUE(error.contains(QStringLiteral("cannot run 32-bit programs"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("wine32:i386"))) << error.toStdString();
        EXPECT_EQ(platform::ProgramRunner::run({exe, {}, dir}, {}).status.code(),
                  Status::Code::No32BitSystem);
        // The 64-bit program is not held back.
        ASSERT_TRUE(winetest::writePeHeader(exe, 0x8664));
        EXPECT_EQ(WineEnvironment::lackFor(exe), WineEnvironment::Lack::Nothing);
        EXPECT_TRUE(WineEnvironment::commandFor(exe, {}));
        EXPECT_TRUE(platform::ProgramRunner::canRun(exe).ok());
    }
}

// The real installation's check tells why 32-bit programs cannot run where they cannot: a 32-bit
// loader that the system refuses to execute is no missing package.
TEST(WineEnvironment, RealInstallTellsWhyThirtyTwoBitProgramsCannotRun) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const platform::WineInstall install = WineEnvironment::install();
    if (install.runs32Bit) {
        EXPECT_TRUE(install.system32Bit);
        return;
    }
    const QString loader32 = QStringLiteral("/usr/lib/wine/wine");
    if (!QFileInfo(loader32).isExecutable()) GTEST_SKIP() << "no 32-bit Wine loader where Debian puts it";
    const platform::RunResult direct =
        platform::ProgramRunner::runArgv({loader32, QStringLiteral("--version")}, QDir::tempPath(), {});
    EXPECT_EQ(install.system32Bit, direct.status.detail() != ENOEXEC) << direct.status.logText().toStdString();
}

// Arguments as the Windows C runtime and, for a script, cmd read them back (the real round trips are
// tested through Wine in ProgramRunnerTest).
TEST(WineEnvironment, QuotesArgumentsForProgramsAndScripts) {
    const struct {
        const char* arg;
        const char* program;
        const char* script;
    } cases[] = {
        {"plain", "plain", "\"plain\""},
        {"", "\"\"", "\"\""},
        {"a b", "\"a b\"", "\"a b\""},
        {"q\"z", "\"q\\\"z\"", "\"q\"\"z\""},
        {"C:\\dir\\", "C:\\dir\\", "\"C:\\dir\\\\\""},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\"", "\"C:\\my dir\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\"", "\"a\\\\\"\"b\""},
        {"100% & ^(x)!", "\"100% & ^(x)!\"", "\"100%% & ^(x)!\""},
        {"Mario&Luigi", "Mario&Luigi", "\"Mario&Luigi\""},
    };
    for (const auto& c : cases) {
        const QString arg = QString::fromUtf8(c.arg);
        EXPECT_EQ(WineEnvironment::quotedForProgram(arg), QString::fromUtf8(c.program)) << c.arg;
        EXPECT_EQ(WineEnvironment::quotedForScript(arg), QString::fromUtf8(c.script)) << c.arg;
    }
    const QString dir = testenv::freshDir(QStringLiteral("a b"));
    testenv::writeFile(dir + QStringLiteral("/run.bat"), "x");
    ASSERT_TRUE(winetest::writePeHeader(dir + QStringLiteral("/emu.exe"), 0x8664));
    const QString win = winetest::windowsPath(dir);
    EXPECT_EQ(WineEnvironment::windowsCommandLine(dir + QStringLiteral("/emu.exe"), {"x y", "z"}),
              "\"" + win + "\\emu.exe\" \"x y\" z");
    EXPECT_EQ(WineEnvironment::windowsCommandLine(dir + QStringLiteral("/run.bat"), {"x y", "5%"}),
              "C:\\windows\\system32\\cmd.exe /s /c \"\"" + win + "\\run.bat\" \"x y\" \"5%%\"\"");
}

// Only the program's own prefix is set up by the program: in a prefix the user named, the links Wine
// made to the home folder are the user's own setup and stay.
TEST(WineEnvironment, OnlyTheProgramsOwnPrefixGetsPlainUserFolders) {
    const QString home = testenv::freshDir(QStringLiteral("home"));
    const QString prefix = prefixLinkedToHome(home);
    testenv::writeFile(prefix + QStringLiteral("/system.reg"), "WINE REGISTRY Version 2\n");
    testenv::writeFile(prefix + QStringLiteral("/.zoqari-made"), "checked\n");
    const QString documents = prefix + QStringLiteral("/drive_c/users/player/Documents");
    const QByteArray saved = qgetenv("WINEPREFIX");
    qputenv("WINEPREFIX", QFile::encodeName(prefix));
    Status error;
    {
        ScopedSeam own(WineEnvironment::prefixSeam(), testenv::freshDir() + QStringLiteral("/wine"));
        EXPECT_FALSE(WineEnvironment::isOwnPrefix());
        EXPECT_TRUE(error = WineEnvironment::preparePrefix(1000)) << error.logText().toStdString();
        EXPECT_TRUE(QFileInfo(documents).isSymLink());
    }
    {
        ScopedSeam own(WineEnvironment::prefixSeam(), prefix + QStringLiteral("/"));
        EXPECT_TRUE(WineEnvironment::isOwnPrefix());
        EXPECT_TRUE(error = WineEnvironment::preparePrefix(1000)) << error.logText().toStdString();
        EXPECT_FALSE(QFileInfo(documents).isSymLink());
    }
    // The program's own prefix whose making was broken off (its registry, but not the mark the
    // making leaves at its end) is made anew; a prefix the user named is Wine's to complete.
    QFile::remove(prefix + QStringLiteral("/.zoqari-made"));
    {
        ScopedSeam own(WineEnvironment::prefixSeam(), testenv::freshDir() + QStringLiteral("/wine"));
        EXPECT_TRUE(WineEnvironment::prefixIsMade());
    }
    // Without WINEPREFIX the prefix is the program's own.
    qunsetenv("WINEPREFIX");
    {
        ScopedSeam own(WineEnvironment::prefixSeam(), prefix);
        EXPECT_TRUE(WineEnvironment::isOwnPrefix());
        EXPECT_FALSE(WineEnvironment::prefixIsMade());
    }
    saved.isNull() ? qunsetenv("WINEPREFIX") : qputenv("WINEPREFIX", saved);
}

TEST(WineEnvironment, EnvironmentHasThePrefixAndOneDebugRule) {
    const QByteArray savedPrefix = qgetenv("WINEPREFIX");
    const QByteArray savedDebug = qgetenv("WINEDEBUG");
    qputenv("WINEPREFIX", "/p/wine");
    qunsetenv("WINEDEBUG");
    QStringList env = WineEnvironment::environment();
    EXPECT_TRUE(env.contains(QStringLiteral("WINEPREFIX=/p/wine")));
    EXPECT_TRUE(env.contains(QStringLiteral("WINEDEBUG=-all")));
    // A developer's own choice stands.
    qputenv("WINEDEBUG", "+relay");
    env = WineEnvironment::environment();
    EXPECT_TRUE(env.contains(QStringLiteral("WINEDEBUG=+relay")));
    EXPECT_FALSE(env.contains(QStringLiteral("WINEDEBUG=-all")));
    savedPrefix.isNull() ? qunsetenv("WINEPREFIX") : qputenv("WINEPREFIX", savedPrefix);
    savedDebug.isNull() ? qunsetenv("WINEDEBUG") : qputenv("WINEDEBUG", savedDebug);
}

// Wine reads arguments and file names in the characters' locale: a Windows program gets a UTF-8
// one where ours is none, the rest of our locale kept; a UTF-8 locale stays as it is.
TEST(WineEnvironment, EnvironmentHasAUtf8LocaleForTheCharacters) {
    const struct {
        const char* all;
        const char* ctype;
        const char* lang;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {"C", nullptr, "zh_CN.UTF-8", {"LC_CTYPE=C.UTF-8", "LANG=C"}, {"LC_ALL=C"}},
        {nullptr, nullptr, "POSIX", {"LC_CTYPE=C.UTF-8", "LANG=POSIX"}, {}},
        {nullptr, "C", "zh_CN.UTF-8", {"LC_CTYPE=C.UTF-8", "LANG=zh_CN.UTF-8"}, {"LC_CTYPE=C"}},
        {nullptr, nullptr, "C.UTF-8", {"LANG=C.UTF-8"}, {"LC_CTYPE=C.UTF-8"}},
        {"C.UTF-8", nullptr, nullptr, {"LC_ALL=C.UTF-8"}, {"LC_CTYPE=C.UTF-8"}},
    };
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    QByteArray saved[3];
    for (int i = 0; i < 3; ++i) saved[i] = qgetenv(names[i]);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.all ? c.all : c.ctype ? c.ctype : c.lang);
        const char* values[] = {c.all, c.ctype, c.lang};
        for (int i = 0; i < 3; ++i) values[i] ? qputenv(names[i], values[i]) : qunsetenv(names[i]);
        const QStringList env = WineEnvironment::environment();
        for (const QString& entry : c.expected) EXPECT_TRUE(env.contains(entry)) << entry.toStdString();
        for (const QString& entry : c.absent) EXPECT_FALSE(env.contains(entry)) << entry.toStdString();
    }
    for (int i = 0; i < 3; ++i) saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
}

// Links from the prefix's user folders to the home folder become plain folders; the home folder
// and what it holds stay as they were, and no folder of the prefix is taken from outside it.
TEST(WineEnvironment, UserFoldersBecomePlainFoldersInsideThePrefix) {
    const QString home = testenv::freshDir(QStringLiteral("home"));
    testenv::writeFile(home + QStringLiteral("/.bashrc"), "mine");
    const QString prefix = prefixLinkedToHome(home);
    const QString profile = prefix + QStringLiteral("/drive_c/users/player");
    const QByteArray savedUser = qgetenv("USER");
    qputenv("USER", "player");

    // Still linked: the Documents folder is refused rather than followed out of the prefix.
    EXPECT_TRUE(platform::WineFolders::documents(prefix).isEmpty());

    EXPECT_TRUE(WineEnvironment::makeUserFoldersPlain(prefix));
    for (const char* name : {"Documents", "Desktop", "Music", "AppData"}) {
        const QFileInfo entry(profile + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(entry.isDir() && !entry.isSymLink()) << name;
    }
    EXPECT_EQ(platform::WineFolders::documents(prefix), profile + QStringLiteral("/Documents"));
    EXPECT_EQ(testenv::readFile(home + QStringLiteral("/.bashrc")), "mine");
    EXPECT_TRUE(QFileInfo(home).isDir());
    qputenv("USER", savedUser);
}

// The prefix real Wine made for the test run, prepared the program's way, has no user folder that
// leads out of it.
TEST(WineEnvironment, RealPrefixKeepsItsUserFoldersInside) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QString realPrefix = QFileInfo(wine.prefix()).canonicalFilePath();
    const QDir users(wine.prefix() + QStringLiteral("/drive_c/users"));
    int folders = 0;
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& entry :
             QDir(users.filePath(user)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            EXPECT_TRUE(entry.canonicalFilePath().startsWith(realPrefix + QLatin1Char('/')))
                << entry.absoluteFilePath().toStdString();
            ++folders;
        }
    }
    EXPECT_GT(folders, 0);
    EXPECT_TRUE(platform::WineFolders::documents(wine.prefix()).startsWith(wine.prefix()));
}

// The watcher hears that a new prefix is being made and, however that ends, that it is over; a
// prefix that exists tells it nothing. A prefix in which no Windows program starts is made twice,
// then refused with the reason. (A stand-in for Wine makes or fails to make the prefix.)
TEST(WineEnvironment, PrefixWatcherHearsTheMakingOfANewPrefix) {
    ASSERT_FALSE(qEnvironmentVariableIsSet("WINEPREFIX"));
    enum class Wine { Works, BootFails, ProgramsFail };
    for (const Wine kind : {Wine::Works, Wine::BootFails, Wine::ProgramsFail}) {
        const bool succeeds = kind == Wine::Works;
        SCOPED_TRACE(int(kind));
        const QString dir = testenv::freshDir(QStringLiteral("fakewine"));
        const QString wine = dir + QStringLiteral("/wine");
        const QString boots = dir + QStringLiteral("/boots");
        testenv::writeFile(
            wine,
            kind == Wine::BootFails
                ? QByteArrayLiteral("#!/bin/sh\nexit 3\n")
                : QStringLiteral("#!/bin/sh\n"
                                 "if [ \"$1\" = wineboot ]; then\n"
                                 "  echo >> '%1'\n"
                                 "  mkdir -p \"$WINEPREFIX/drive_c\"\n"
                                 "  touch \"$WINEPREFIX/system.reg\" \"$WINEPREFIX/.update-timestamp\"\n"
                                 "  exit 0\n"
                                 "fi\n"
                                 "exit %2\n")
                      .arg(boots, succeeds ? QStringLiteral("\"$4\"") : QStringLiteral("53"))
                      .toUtf8());
        QFile::setPermissions(wine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ScopedSeam probe(WineEnvironment::probeSeam(), winetest::reporting({wine, QString(), false}));
        ScopedSeam prefix(WineEnvironment::prefixSeam(), dir + QStringLiteral("/prefix"));
        std::vector<bool> heard;
        ScopedSeam watcher(
            WineEnvironment::prefixWatcherSeam(),
            WineEnvironment::PrefixWatcher([&heard](bool making) { heard.push_back(making); }));

        Status error;
        error = WineEnvironment::preparePrefix(10000);
        EXPECT_EQ(error.ok(), succeeds) << error.logText().toStdString();
        EXPECT_EQ(heard, (std::vector<bool>{true, false}));
        if (kind == Wine::ProgramsFail) {
            EXPECT_EQ(testenv::readFile(boots).count('\n'), 2) << "made once more before it is given up";
            EXPECT_TRUE(error.logWords().contains(QStringLiteral("do not start")) &&
                        error.logWords().contains(QStringLiteral("53")))
                << error.logText().toStdString();
            EXPECT_FALSE(WineEnvironment::prefixIsMade());
        }
        if (!succeeds) continue;
        heard.clear();
        EXPECT_TRUE(error = WineEnvironment::preparePrefix(10000));
        EXPECT_TRUE(heard.empty());
    }
}

// Real Wine making a fresh prefix: the watcher is told before and after, and the prefix is ready
// when it hears the end.
TEST(WineEnvironment, RealWineTellsTheWatcherAboutANewPrefix) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QString fresh = testenv::freshDir(QStringLiteral("newprefix")) + QStringLiteral("/wine");
    const QByteArray shared = qgetenv("WINEPREFIX");
    qputenv("WINEPREFIX", QFile::encodeName(fresh));
    std::vector<bool> heard;
    bool readyAtEnd = false;
    {
        ScopedSeam watcher(WineEnvironment::prefixWatcherSeam(),
                           WineEnvironment::PrefixWatcher([&](bool making) {
                               heard.push_back(making);
                               if (!making)
                                   readyAtEnd = QFileInfo::exists(fresh + QStringLiteral("/drive_c"));
                           }));
        Status error;
        EXPECT_TRUE(error = WineEnvironment::preparePrefix(300000)) << error.logText().toStdString();
    }
    // The fresh prefix's server goes with it.
    EXPECT_TRUE(winetest::endServer(60000));
    qputenv("WINEPREFIX", shared);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_TRUE(readyAtEnd);
    EXPECT_TRUE(QFileInfo::exists(fresh + QStringLiteral("/system.reg")));
}

namespace {

// A program of the test's own in a fresh folder named `folder`, as `name`.
QString copyProgram(int bits, const QString& folder, const QString& name) {
    const QString dir = testenv::freshDir(folder);
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(QFile::copy(winetest::program(bits, QStringLiteral("zqargs")), path));
    return path;
}

// Runs the program with the arguments in its folder and gives the runs the test program recorded.
std::vector<fakeemu::Run> runRecorded(const QString& program, const QStringList& args,
                                      platform::RunResult* result) {
    const QString record = testenv::freshDir() + QStringLiteral("/runs.jsonl");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    platform::ProgramRunner::Limits limits;
    limits.finishTimeoutMs = 120000;
    *result = platform::ProgramRunner::run({program, args, QFileInfo(program).path()}, limits);
    qunsetenv("ZQ_WIN_RECORD");
    return fakeemu::runs(record);
}

}  // namespace

// A prefix whose making was broken off while an older version marked it made (Wine's stamp written,
// its system libraries missing: every program ended with 53) is found out by the check on the next
// start and made again; then a Windows program runs in it. The making rewrites the prefix's system
// libraries: they are the test's own.
TEST(WineEnvironment, RealPrefixThatFailsTheCheckIsMadeAgain) {
    winetest::PrefixScope wine(QStringLiteral("prefix"), winetest::PrefixScope::Files::Own);
    ZQ_REQUIRE_WINE(wine);
    const QString system = wine.prefix() + QStringLiteral("/drive_c/windows/system32");
    ASSERT_TRUE(QFile::remove(system + QStringLiteral("/kernel32.dll")));
    testenv::writeFile(wine.prefix() + QStringLiteral("/.zoqari-made"), QByteArray());
    const Status why = WineEnvironment::checkPrefix(wine.prefix(), 120000);
    ASSERT_FALSE(why);
    EXPECT_EQ(why.code(), Status::Code::Failed);
    EXPECT_TRUE(why.logWords().contains(QStringLiteral("53"))) << why.logText().toStdString();

    Status error;
    EXPECT_TRUE(error = WineEnvironment::preparePrefix(600000)) << error.logText().toStdString();
    platform::RunResult r;
    const auto runs =
        runRecorded(copyProgram(64, QStringLiteral("emu"), QStringLiteral("emu.exe")), {"ok"}, &r);
    EXPECT_EQ(r.status.code(), Status::Code::Ok) << r.status.logText().toStdString();
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, QStringList{"ok"});
}

// A making broken off leaves a half-made prefix behind, with Wine's stamp and the making's mark. The
// program's own one is emptied and made anew (here it holds a drive_c that is a file, which wineboot
// never gets past), and a Windows program runs in it; a prefix the user named keeps what it holds.
TEST(WineEnvironment, RealMakingAfterABrokenOffOneBeginsInAnEmptyOwnPrefix) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QByteArray shared = qgetenv("WINEPREFIX");
    const auto halfMade = [](const QString& name) {
        const QString prefix = testenv::freshDir(name) + QStringLiteral("/wine");
        testenv::writeFile(prefix + QStringLiteral("/.zoqari-making"), QByteArray());
        testenv::writeFile(prefix + QStringLiteral("/.update-timestamp"), QByteArrayLiteral("1700000000\n"));
        return prefix;
    };

    // In a prefix that keeps it, wineboot never ends.
    const QString own = halfMade(QStringLiteral("half made"));
    testenv::writeFile(own + QStringLiteral("/drive_c"), QByteArrayLiteral("left by a broken-off making"));
    {
        ScopedSeam seam(WineEnvironment::prefixSeam(), own);
        qunsetenv("WINEPREFIX");
        Status error;
        EXPECT_TRUE(error = WineEnvironment::preparePrefix(600000)) << error.logText().toStdString();
        EXPECT_TRUE(QFileInfo(own + QStringLiteral("/drive_c")).isDir());
        EXPECT_FALSE(QFileInfo::exists(own + QStringLiteral("/.zoqari-making")));
        platform::RunResult r;
        const auto runs =
            runRecorded(copyProgram(64, QStringLiteral("emu"), QStringLiteral("emu.exe")), {"ok"}, &r);
        EXPECT_EQ(r.status.code(), Status::Code::Ok) << r.status.logText().toStdString();
        EXPECT_EQ(r.exitCode, 0) << "a Windows program does not start in the prefix";
        EXPECT_EQ(runs.size(), 1u);
        winetest::endPrefix(own);
    }

    const QString named = halfMade(QStringLiteral("user half made"));
    testenv::writeFile(named + QStringLiteral("/saves/slot1.sav"), QByteArrayLiteral("the user's"));
    qputenv("WINEPREFIX", QFile::encodeName(named));
    Status error;
    EXPECT_TRUE(error = WineEnvironment::preparePrefix(600000)) << error.logText().toStdString();
    EXPECT_EQ(testenv::readFile(named + QStringLiteral("/saves/slot1.sav")), QByteArrayLiteral("the user's"));
    winetest::endPrefix(named);
    qputenv("WINEPREFIX", shared);
}

// A program started in the prefix that had not reached its Wine server when the prefix was ended
// (still in Wine's start script, as a program wineboot starts may be when a quit ends the making)
// is ended too, where the server's end does not reach it: else it brings up a server of its own and
// runs on. In a prefix the user named, which may be in every environment of the user's session, only
// Wine's own programs are ended that way.
TEST(WineEnvironment, EndingAPrefixAlsoEndsWhatHadNotReachedItsServer) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QString prefix = WineEnvironment::prefix();
    const QByteArray named = qgetenv("WINEPREFIX");
    const QString program = copyProgram(64, QStringLiteral("emu"), QStringLiteral("emu.exe"));
    const QString data = testenv::freshDir(QStringLiteral("data"));
    const QString record = data + QStringLiteral("/runs.jsonl");
    const auto lateStart = [&] {
        testenv::HelperProgram::Options options;
        options.environment = {{"WINEPREFIX", prefix}};
        // The start script's own process, before it has handed over to Wine's loader.
        return std::make_unique<testenv::HelperProgram>(
            QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("sleep 600; exec wine \"$0\""),
                        program},
            options);
    };

    // The program's own prefix.
    qunsetenv("WINEPREFIX");
    {
        // A program the server knows, held running.
        qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
        qputenv("ZQ_WIN_HOLD", winetest::windowsPath(data + QStringLiteral("/never")).toUtf8());
        Result<std::shared_ptr<platform::GameProcess>> known = platform::ProgramRunner::start({program, {}, data});
        qunsetenv("ZQ_WIN_RECORD");
        qunsetenv("ZQ_WIN_HOLD");
        ASSERT_TRUE(known) << known.status().logText().toStdString();
        ASSERT_TRUE(testenv::waitFor([&] { return fakeemu::runs(record).size() == 1; }, 120000));
        const auto late = lateStart();
        ASSERT_TRUE(late->started());

        EXPECT_TRUE(WineEnvironment::endPrefixPrograms(prefix, 60000));
        const QStringList left = winetest::processesOfPrefix(prefix);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(late->wait(10000));
        EXPECT_EQ(late->endSignal(), SIGKILL);
        EXPECT_TRUE(known.value()->wait(10000));
    }

    // A prefix the user named: the server's programs end, a program of the user's session that only
    // carries the variable runs on.
    qputenv("WINEPREFIX", named);
    {
        const auto other = lateStart();
        ASSERT_TRUE(other->started());
        EXPECT_TRUE(WineEnvironment::endPrefixPrograms(prefix, 60000));
        EXPECT_TRUE(other->running());
    }
}

// A script in a folder whose path holds "%" (as "Games/50% off") starts and hands its arguments on,
// whether it names its program through its own folder ("%~dp0") or relative to it; so does one in a
// folder whose name reads like a variable of Wine's.
TEST(WineEnvironment, ScriptInAFolderWithPercentStartsThroughRealWine) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    for (const QString& folder : {QStringLiteral("50% off"), QStringLiteral("%WINDIR% 100%")}) {
        const QString program = copyProgram(64, folder, QStringLiteral("emu.exe"));
        const QString dir = QFileInfo(program).path();
        const QString own = dir + QStringLiteral("/own.bat");
        testenv::writeFile(own, "@echo off\r\n\"%~dp0emu.exe\" %*\r\n");
        const QString relative = dir + QStringLiteral("/relative.bat");
        testenv::writeFile(relative, "@echo off\r\nemu.exe %*\r\n");
        for (const QString& script : {own, relative}) {
            SCOPED_TRACE(script.toStdString());
            platform::RunResult r;
            const QStringList args{QStringLiteral("Contra 1.nes"), QStringLiteral("5%")};
            const auto runs = runRecorded(script, args, &r);
            EXPECT_EQ(r.status.code(), Status::Code::Ok) << r.status.logText().toStdString();
            EXPECT_EQ(r.exitCode, 0) << "the script's program did not start";
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].args, args);
        }
    }
}

// Chinese arguments, program and folder names arrive as given whatever the user's locale: under
// LC_ALL=C, for a program and for a script.
TEST(WineEnvironment, ChineseArgumentsArriveUnderAnyLocaleThroughRealWine) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QByteArray saved = qgetenv("LC_ALL");
    qputenv("LC_ALL", "C");
    const QString program = copyProgram(64, QStringLiteral("中文 目录"), QStringLiteral("模拟器.exe"));
    const QString script = QFileInfo(program).path() + QStringLiteral("/运行.bat");
    // The script's own text stays ASCII: cmd reads it in the Windows code page.
    ASSERT_TRUE(QFile::copy(program, QFileInfo(program).path() + QStringLiteral("/emu.exe")));
    testenv::writeFile(script, "@echo off\r\n\"%~dp0emu.exe\" %*\r\n");
    const QStringList args{QStringLiteral("中文字符"), QStringLiteral("魂斗罗 (中文).nes")};
    platform::RunResult r;
    const auto direct = runRecorded(program, args, &r);
    EXPECT_EQ(r.status.code(), Status::Code::Ok) << r.status.logText().toStdString();
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].args, args) << direct[0].args.join('|').toStdString();
    EXPECT_EQ(direct[0].cwd, winetest::windowsPath(QFileInfo(program).path()));
    const auto throughScript = runRecorded(script, args.mid(0, 1), &r);
    saved.isNull() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", saved);
    EXPECT_EQ(r.status.code(), Status::Code::Ok) << r.status.logText().toStdString();
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(throughScript.size(), 1u);
    EXPECT_EQ(throughScript[0].args, args.mid(0, 1)) << throughScript[0].args.join('|').toStdString();
}

// A script that starts a 32-bit program, where 32-bit programs cannot run, is refused before
// anything is prepared, for the same cause as the program itself; whether it names the program
// through its own folder, relative to it or through "start"; one that starts a 64-bit program is not.
TEST(WineEnvironment, ScriptStartingAThirtyTwoBitProgramIsRefusedWhereThoseCannotRun) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    const QString program32 = copyProgram(32, QStringLiteral("emu"), QStringLiteral("emu32.exe"));
    const QString dir = QFileInfo(program32).path();
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), dir + QStringLiteral("/emu64.exe")));
    QDir().mkpath(dir + QStringLiteral("/bin"));
    ASSERT_TRUE(QFile::copy(program32, dir + QStringLiteral("/bin/core.exe")));
    const struct {
        const char* body;
        bool refused;
    } cases[] = {
        {"@echo off\r\n\"%~dp0emu32.exe\" %*\r\n", true},
        {"@echo off\r\nstart \"\" emu32.exe %1\r\n", true},
        {"@echo off\r\ncd /d \"%~dp0\"\r\nbin\\core.exe %*\r\n", true},
        {"@echo off\r\n\"%~dp0emu64.exe\" %*\r\n", false},
    };
    const platform::WineInstall real = WineEnvironment::install();
    // A fresh prefix: a refused script must not make it.
    const QString fresh = testenv::freshDir(QStringLiteral("untouched")) + QStringLiteral("/wine");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const QString bat = dir + QStringLiteral("/run.bat");
        testenv::writeFile(bat, c.body);
        {
            ScopedSeam probe(WineEnvironment::probeSeam(),
                             winetest::reporting({real.wine, real.wineserver, false, false}));
            EXPECT_EQ(WineEnvironment::lackFor(bat),
                      c.refused ? WineEnvironment::Lack::System32Bit : WineEnvironment::Lack::Nothing);
            testenv::LogCapture log;
            const Status runs = platform::ProgramRunner::canRun(bat);
            EXPECT_EQ(runs.ok(), !c.refused);
            if (c.refused) {
                EXPECT_EQ(runs.code(), Status::Code::No32BitSystem);
                const auto warnings = log.lines("warning");
                EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
                    return line.find("cannot run 32-bit programs") != std::string::npos;
                })) << "what is lacking is logged";
                const QByteArray saved = qgetenv("WINEPREFIX");
                qputenv("WINEPREFIX", QFile::encodeName(fresh));
                const platform::RunResult r = platform::ProgramRunner::run({bat, {}, dir}, {});
                qputenv("WINEPREFIX", saved);
                EXPECT_EQ(r.status.code(), Status::Code::No32BitSystem);
                EXPECT_FALSE(QFileInfo::exists(fresh));
            }
        }
        // This machine as it is: where it cannot run 32-bit programs, the real check refuses too.
        if (!real.runs32Bit) {
            EXPECT_EQ(platform::ProgramRunner::canRun(bat).ok(), !c.refused);
        }
    }
}
