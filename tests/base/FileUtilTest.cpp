#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <limits>

#include "base/FileUtil.h"
#include "support/BindMount.h"
#include "support/HelperProgram.h"
#include "support/LockedFolder.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

using testing::HasSubstr;

namespace {
const QFileDevice::Permissions kGroupOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther;

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Relative path -> content of every file below `root`, folders as "<dir>".
QMap<QString, QByteArray> tree(const QString& root) {
    QMap<QString, QByteArray> out;
    const QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString p = root + QLatin1Char('/') + name;
        if (QFileInfo(p).isDir()) {
            out.insert(name, "<dir>");
            const auto sub = tree(p);
            for (auto it = sub.begin(); it != sub.end(); ++it)
                out.insert(name + QLatin1Char('/') + it.key(), it.value());
        } else {
            out.insert(name, get(p));
        }
    }
    return out;
}

// The captured lines of one level, one per line: the failure lines the operations log.
std::string logged(const testenv::LogCapture& log, const char* level) {
    std::string text;
    for (const std::string& line : log.lines(level)) text += line + "\n";
    return text;
}

bool userOnly(const QString& path) {
    return (QFile::permissions(path) & kGroupOther) == 0;
}
}  // namespace

TEST(FileUtil, PathPartsAcceptBothSeparatorsAndDrives) {
    struct Case {
        const char* path;
        const char* name;
        const char* base;
        const char* ext;
        const char* parent;
    };
    const Case cases[] = {
        {"D:\\g\\Final.Fight.zip", "Final.Fight.zip", "Final", "zip", "D:\\g"},
        {"D:\\g\\Contra", "Contra", "Contra", "", "D:\\g"},
        {"D:\\g\\", "", "", "", "D:\\g"},
        {"C:\\a\\b.txt", "b.txt", "b", "txt", "C:\\a"},
        {"C:\\a\\", "", "", "", "C:\\a"},
        {"C:\\a", "a", "a", "", "C:\\"},
        {"C:a.txt", "a.txt", "a", "txt", "C:"},
        {"a.txt", "a.txt", "a", "txt", ""},
        {"a\\b.tar.gz", "b.tar.gz", "b", "gz", "a"},
        {"x.tar.Gz", "x.tar.Gz", "x", "Gz", ""},
        {"a\\.cfg", ".cfg", "", "", "a"},
        {"a\\b", "b", "b", "", "a"},
        {"a\\b.", "b.", "b", "", "a"},
        {"a/..", "..", "", "", "a"},
        {".", ".", "", "", ""},
        {"a//b", "b", "b", "", "a"},
        {"/home/u/roms/mario.nes", "mario.nes", "mario", "nes", "/home/u/roms"},
        {"/a", "a", "a", "", "/"},
        {"/", "", "", "", "/"},
        {"games/NDS\\Pokemon Black.nds", "Pokemon Black.nds", "Pokemon Black", "nds", "games/NDS"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const QString p = S(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileUtil::fileName(p), S(c.name));
        EXPECT_EQ(FileUtil::baseName(p), S(c.base));
        EXPECT_EQ(FileUtil::extension(p), S(c.ext));
        EXPECT_EQ(FileUtil::parentDir(p), S(c.parent));
    }
    EXPECT_EQ(FileUtil::toBackslash(S("C:/a/b\\c")), S("C:\\a\\b\\c"));
}

TEST(FileUtil, ReadAllIsOneCharPerByteWithCrLfAsLf) {
    const QString dir = testenv::freshDir(QStringLiteral("readall"));
    put(dir + QStringLiteral("/zh"), QByteArray("\xE4\xB8\xAD"));
    EXPECT_EQ(FileUtil::readAll(dir + QStringLiteral("/zh")), QString::fromLatin1("\xE4\xB8\xAD"));
    put(dir + QStringLiteral("/crlf"), QByteArray("a\r\nb\rc\x1A"
                                                  "d"));
    EXPECT_EQ(FileUtil::readAll(dir + QStringLiteral("/crlf")), S("a\nb\rc\x1A"
                                                                  "d"));
    EXPECT_EQ(FileUtil::readAll(dir + QStringLiteral("/missing")), QString());
    EXPECT_EQ(FileUtil::readAll(dir), QString());
}

TEST(FileUtil, WriteAllRoundTripsEveryLatin1TextAndRefusesWiderCharacters) {
    const QString file = testenv::freshDir(QStringLiteral("writeall")) + QStringLiteral("/body");
    QString text = S("{\"a\":1}\nx\r\ny\r\r\n");
    text += QChar(0xE9);
    text += QChar(0xFF);
    text += QChar(0);
    ASSERT_TRUE(FileUtil::writeAll(text, file));
    EXPECT_EQ(get(file), QByteArray("{\"a\":1}\r\nx\r\r\ny\r\r\r\n\xE9\xFF") + '\0');
    EXPECT_EQ(FileUtil::readAll(file), text);

    // A text that cannot be stored one byte per character must not leave the old body behind.
    EXPECT_FALSE(FileUtil::writeAll(S("caf\xC3\xA9 \xE4\xB8\xAD"), file));
    EXPECT_EQ(get(file), QByteArray());
    EXPECT_FALSE(FileUtil::writeAll(S("x"), file + QStringLiteral("/no/such/dir")));
}

TEST(FileUtil, CreateDirs) {
    const QString dir = testenv::freshDir(QStringLiteral("mk"));
    put(dir + QStringLiteral("/file"), "x");
    EXPECT_TRUE(FileUtil::createDirs(dir + QStringLiteral("/file")));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/file")).isFile());
    EXPECT_TRUE(FileUtil::createDirs(dir + QStringLiteral("/a/b/c")));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/a/b/c")).isDir());
    EXPECT_FALSE(FileUtil::createDirs(QString()));

    testenv::LogCapture log;
    EXPECT_FALSE(FileUtil::createDirs(dir + QStringLiteral("/file/sub")));
    EXPECT_THAT(logged(log, "error"), HasSubstr("Error creating directories: " +
                                                (dir + QStringLiteral("/file/sub")).toStdString()));
}

TEST(FileUtil, CreatePrivateDirsIsUserOnly) {
    const QString dir = testenv::freshDir(QStringLiteral("priv"));
    ASSERT_TRUE(FileUtil::createPrivateDirs(dir + QStringLiteral("/x/y")));
    EXPECT_TRUE(userOnly(dir + QStringLiteral("/x")));
    EXPECT_TRUE(userOnly(dir + QStringLiteral("/x/y")));

    // A folder left open by an older run is closed up.
    QDir().mkdir(dir + QStringLiteral("/open"));
    QFile::setPermissions(dir + QStringLiteral("/open"), FileUtil::USER_ONLY_DIR | QFileDevice::ReadGroup |
                                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                             QFileDevice::ExeOther);
    ASSERT_TRUE(FileUtil::createPrivateDirs(dir + QStringLiteral("/open")));
    EXPECT_TRUE(userOnly(dir + QStringLiteral("/open")));

    put(dir + QStringLiteral("/file"), "x");
    testenv::LogCapture log;
    EXPECT_FALSE(FileUtil::createPrivateDirs(dir + QStringLiteral("/file")));

    // A link is refused and what it points at keeps its mode (a mode change would follow the link).
    const QString shared = testenv::freshDir(QStringLiteral("shared"));
    const QFileDevice::Permissions open = FileUtil::USER_ONLY_DIR | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(shared, open));
    const QFileDevice::Permissions before = QFileInfo(shared).permissions();
    ASSERT_TRUE(QFile::link(shared, dir + QStringLiteral("/link")));
    EXPECT_FALSE(FileUtil::createPrivateDirs(dir + QStringLiteral("/link")));
    EXPECT_EQ(QFileInfo(shared).permissions(), before);
}

TEST(FileUtil, CopyWithoutOverwriteLeavesTargetAlone) {
    const QString dir = testenv::freshDir(QStringLiteral("cp"));
    put(dir + QStringLiteral("/src"), "new");
    put(dir + QStringLiteral("/dst"), "old");
    testenv::LogCapture log;
    EXPECT_FALSE(FileUtil::copy(dir + QStringLiteral("/src"), dir + QStringLiteral("/dst"), false));
    EXPECT_THAT(logged(log, "info"),
                HasSubstr("dst path is exists: " + (dir + QStringLiteral("/dst")).toStdString()));
    EXPECT_EQ(get(dir + QStringLiteral("/dst")), "old");

    EXPECT_TRUE(FileUtil::copy(dir + QStringLiteral("/src"), dir + QStringLiteral("/dst"), true));
    EXPECT_EQ(get(dir + QStringLiteral("/dst")), "new");
    EXPECT_EQ(get(dir + QStringLiteral("/src")), "new");
}

TEST(FileUtil, CopyFolderOverwriteLeavesExactTree) {
    const QString dir = testenv::freshDir(QStringLiteral("cptree"));
    put(dir + QStringLiteral("/src/a.txt"), "A");
    put(dir + QStringLiteral("/src/.hidden"), "H");
    put(dir + QStringLiteral("/src/sub/deep/b.bin"), QByteArray("\0\1\2", 3));
    QDir().mkpath(dir + QStringLiteral("/src/empty"));
    put(dir + QStringLiteral("/dst/a.txt"), "stale");
    put(dir + QStringLiteral("/dst/only-old/x"), "gone");

    ASSERT_TRUE(FileUtil::copy(dir + QStringLiteral("/src"), dir + QStringLiteral("/dst"), true));
    EXPECT_EQ(tree(dir + QStringLiteral("/dst")), tree(dir + QStringLiteral("/src")));
    EXPECT_EQ(tree(dir + QStringLiteral("/src")).size(), 6);
}

TEST(FileUtil, CopyFailuresReportTheirLine) {
    const QString dir = testenv::freshDir(QStringLiteral("cpfail"));
    put(dir + QStringLiteral("/f"), "x");

    testenv::LogCapture log;
    EXPECT_FALSE(FileUtil::copy(dir + QStringLiteral("/f"), dir + QStringLiteral("/nope/f"), false));
    EXPECT_THAT(logged(log, "info"), HasSubstr("an error occurred while copying a file or directory: "));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/nope")));

    log.clear();
    EXPECT_FALSE(FileUtil::copy(dir + QStringLiteral("/missing"), dir + QStringLiteral("/g"), true));
    EXPECT_THAT(logged(log, "error"), HasSubstr("the source file or directory does not exist: " +
                                                (dir + QStringLiteral("/missing")).toStdString()));
}

TEST(FileUtil, CopyRefusesToOverwriteItsOwnSource) {
    const QString dir = testenv::freshDir(QStringLiteral("cpself"));
    put(dir + QStringLiteral("/game/rom.nes"), "ROM");
    put(dir + QStringLiteral("/game/sub/save.sav"), "SAVE");
    put(dir + QStringLiteral("/file"), "F");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/game"), dir + QStringLiteral("/alias")));
    const auto before = tree(dir + QStringLiteral("/game"));

    struct Case {
        const char* src;
        const char* dst;
        bool overwrite;
    };
    const Case cases[] = {
        {"/file", "/file", true},             // the same file
        {"/game", "/game", true},             // the same folder
        {"/game", "/game/sub", true},         // target inside the source
        {"/game", "/game/new", false},        // would copy into itself without end
        {"/game/sub", "/game", true},         // deleting the target deletes the source
        {"/alias/sub", "/game", true},        // the same through a link
        {"/game", "/alias/sub/copy", false},  // a target inside the source through a link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        testenv::LogCapture log;
        EXPECT_FALSE(FileUtil::copy(dir + S(c.src), dir + S(c.dst), c.overwrite));
        EXPECT_EQ(tree(dir + QStringLiteral("/game")), before);
        EXPECT_EQ(get(dir + QStringLiteral("/file")), "F");
    }
    // Different folders that merely share a name prefix are no overlap.
    EXPECT_TRUE(FileUtil::copy(dir + QStringLiteral("/game"), dir + QStringLiteral("/game2"), true));
    EXPECT_EQ(tree(dir + QStringLiteral("/game2")), before);
}

TEST(FileUtil, CopyStopsAtALinkCycle) {
    const QString dir = testenv::freshDir(QStringLiteral("cpcycle"));
    put(dir + QStringLiteral("/src/a"), "A");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/src"), dir + QStringLiteral("/src/loop")));
    testenv::LogCapture log;
    EXPECT_FALSE(FileUtil::copy(dir + QStringLiteral("/src"), dir + QStringLiteral("/dst"), false));
    EXPECT_THAT(logged(log, "info"), HasSubstr("an error occurred while copying a file or directory: "));
}

// A FIFO would block the copy forever (a device would never end): such entries are skipped with a
// warning, never opened; the rest of the tree is copied.
TEST(FileUtil, CopySkipsSpecialFilesWithAWarning) {
    const QString dir = testenv::freshDir(QStringLiteral("cpfifo"));
    put(dir + QStringLiteral("/src/a.txt"), "A");
    put(dir + QStringLiteral("/src/sub/b.txt"), "B");
    ASSERT_EQ(
        testenv::HelperProgram::run({QStringLiteral("mkfifo"), dir + QStringLiteral("/src/sub/pipe")}, 30000),
        0);
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/src/sub/pipe"), dir + QStringLiteral("/src/to-pipe")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/src/a.txt"), dir + QStringLiteral("/src/to-a")));

    testenv::LogCapture log;
    ASSERT_TRUE(FileUtil::copy(dir + QStringLiteral("/src"), dir + QStringLiteral("/dst"), false));
    EXPECT_EQ(tree(dir + QStringLiteral("/dst")),
              (QMap<QString, QByteArray>{{QStringLiteral("a.txt"), "A"},
                                         {QStringLiteral("sub"), "<dir>"},
                                         {QStringLiteral("sub/b.txt"), "B"},
                                         {QStringLiteral("to-a"), "A"}}));
    EXPECT_THAT(log.lines("warning"),
                testing::UnorderedElementsAre(
                    "copy: skipped " + (dir + QStringLiteral("/src/sub/pipe")).toStdString() +
                        ": not a regular file, folder or link",
                    "copy: skipped " + (dir + QStringLiteral("/src/to-pipe")).toStdString() +
                        ": not a regular file, folder or link"));

    log.clear();
    EXPECT_FALSE(FileUtil::copy(dir + QStringLiteral("/src/sub/pipe"), dir + QStringLiteral("/p2"), false));
    EXPECT_THAT(logged(log, "error"), HasSubstr("not a regular file, folder or link: "));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/p2")));
}

TEST(FileUtil, RemoveDeletesLinksNotTheirTargets) {
    const QString dir = testenv::freshDir(QStringLiteral("rm"));
    put(dir + QStringLiteral("/outside/keep"), "K");
    put(dir + QStringLiteral("/victim/a/b"), "B");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/outside"), dir + QStringLiteral("/victim/dirlink")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/outside/keep"), dir + QStringLiteral("/victim/filelink")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/nowhere"), dir + QStringLiteral("/victim/dangling")));

    EXPECT_TRUE(FileUtil::remove(dir + QStringLiteral("/victim")));
    EXPECT_FALSE(QFileInfo(dir + QStringLiteral("/victim")).exists());
    EXPECT_EQ(get(dir + QStringLiteral("/outside/keep")), "K");

    testenv::LogCapture log;
    EXPECT_FALSE(FileUtil::remove(dir + QStringLiteral("/victim")));
    EXPECT_EQ(logged(log, "error"), "");
    EXPECT_EQ(logged(log, "info"), "");
}

TEST(FileUtil, ClearDirKeepsTheFolder) {
    const QString dir = testenv::freshDir(QStringLiteral("clear"));
    put(dir + QStringLiteral("/c/a"), "A");
    put(dir + QStringLiteral("/c/.h"), "H");
    put(dir + QStringLiteral("/c/s/t/u"), "U");
    EXPECT_TRUE(FileUtil::clearDir(dir + QStringLiteral("/c")));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/c")).isDir());
    EXPECT_TRUE(
        QDir(dir + QStringLiteral("/c")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(FileUtil::clearDir(dir + QStringLiteral("/missing")));
}

TEST(FileUtil, ClearDirStopsAtAnEntryThatStays) {
    const QString dir = testenv::freshDir(QStringLiteral("clearfail"));
    put(dir + QStringLiteral("/c/locked/inner"), "I");
    const QString locked = dir + QStringLiteral("/c/locked");
    std::string err;
    {
        // Also for the superuser: the folder's entries stay whoever asks.
        testenv::LockedFolder lock(locked);
        ASSERT_TRUE(lock.locked()) << lock.why().toStdString();
        testenv::LogCapture log;
        EXPECT_FALSE(FileUtil::clearDir(dir + QStringLiteral("/c")));
        err = logged(log, "error");
    }
    EXPECT_TRUE(QFile::exists(locked + QStringLiteral("/inner")));
    EXPECT_THAT(err, HasSubstr("Exception caught: "));
    EXPECT_THAT(err, HasSubstr("Failed to delete file: " + locked.toStdString()));
}

TEST(FileUtil, RenameReplacesFileAndMovesFolders) {
    const QString dir = testenv::freshDir(QStringLiteral("mv"));
    put(dir + QStringLiteral("/a.cache"), "full");
    put(dir + QStringLiteral("/a"), "partial");
    EXPECT_TRUE(FileUtil::rename(dir + QStringLiteral("/a.cache"), dir + QStringLiteral("/a")));
    EXPECT_EQ(get(dir + QStringLiteral("/a")), "full");
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/a.cache")));

    put(dir + QStringLiteral("/d/x"), "X");
    EXPECT_TRUE(FileUtil::rename(dir + QStringLiteral("/d"), dir + QStringLiteral("/e")));
    EXPECT_EQ(get(dir + QStringLiteral("/e/x")), "X");

    testenv::LogCapture log;
    EXPECT_FALSE(FileUtil::rename(dir + QStringLiteral("/missing"), dir + QStringLiteral("/z")));
    EXPECT_THAT(logged(log, "error"), HasSubstr("error renaming file/directory: "));
}

TEST(FileUtil, ListingAndSizes) {
    const QString dir = testenv::freshDir(QStringLiteral("ls"));
    put(dir + QStringLiteral("/f.bin"), "12345");
    put(dir + QStringLiteral("/.hidden"), "");
    QDir().mkdir(dir + QStringLiteral("/sub"));

    QStringList all = FileUtil::listDir(dir);
    all.sort();
    EXPECT_EQ(all, QStringList({dir + QStringLiteral("/.hidden"), dir + QStringLiteral("/f.bin"),
                                dir + QStringLiteral("/sub")}));
    EXPECT_EQ(FileUtil::listDir(dir + QLatin1Char('/')).first().count(QStringLiteral("//")), 0);
    QStringList files = FileUtil::listFiles(dir);
    files.sort();
    EXPECT_EQ(files, QStringList({dir + QStringLiteral("/.hidden"), dir + QStringLiteral("/f.bin")}));
    EXPECT_EQ(FileUtil::listDirs(dir), QStringList({dir + QStringLiteral("/sub")}));
    EXPECT_TRUE(FileUtil::listDir(dir + QStringLiteral("/missing")).isEmpty());
    EXPECT_TRUE(FileUtil::listDir(QString()).isEmpty());

    EXPECT_EQ(FileUtil::fileSize(dir + QStringLiteral("/f.bin")), 5u);
    EXPECT_EQ(FileUtil::fileSize(dir + QStringLiteral("/sub")), 0u);
    EXPECT_EQ(FileUtil::fileSize(dir + QStringLiteral("/missing")), 0u);
    EXPECT_TRUE(FileUtil::exists(dir + QStringLiteral("/sub")));
    EXPECT_FALSE(FileUtil::exists(QString()));
}

TEST(FileUtil, KnownFoldersArePerUser) {
    const QString cacheHome = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    const QString temp = FileUtil::tempDir();
    EXPECT_TRUE(temp.startsWith(cacheHome + QLatin1Char('/'))) << temp.toStdString();
    EXPECT_FALSE(temp.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_TRUE(userOnly(temp));
    EXPECT_EQ(FileUtil::appDataDir(), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")));
    EXPECT_EQ(FileUtil::absolutePath(QStringLiteral("x/../y")),
              FileUtil::currentDir() + QStringLiteral("/y"));
}

TEST(FileUtil, IniReadIntReadsLikeStrtolWithin32Bits) {
    const QString file = testenv::freshDir(QStringLiteral("iniint")) + QStringLiteral("/zoqari.cfg");
    put(file,
        "[Set]\nA=12abc\nB=abc\nC=\nD=99999999999\nE= -7\nF=-2147483648\nG=2147483648\nH=+5\n"
        "I=-\nJ=2147483647\n[Other]\nK=3\n");
    const struct {
        const char* key;
        int expected;
    } cases[] = {
        {"A", 12}, {"B", 42}, {"C", 42}, {"D", 42},         {"E", -7}, {"F", std::numeric_limits<int>::min()},
        {"G", 42}, {"H", 5},  {"I", 42}, {"J", 2147483647}, {"K", 42}, {"missing", 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(FileUtil::iniReadInt(S(c.key), 42, file), c.expected);
    }
    EXPECT_EQ(FileUtil::iniReadInt(QStringLiteral("A"), 7, file + QStringLiteral(".none")), 7);
}

TEST(FileUtil, IniReadStringMatchesLikePrivateProfile) {
    const QString file = testenv::freshDir(QStringLiteral("inistr")) + QStringLiteral("/zoqari.cfg");
    const QByteArray longValue(600, 'v');
    put(file,
        "\xEF\xBB\xBF; comment\r\n[set]\r\n  romPath = E:\\Games  \r\nName=\"  padded "
        "\"\r\nZh=\xE4\xBD\x90\xE5\x8D\xA1\r\n"
        "Long=" +
            longValue + "\r\n[User]\r\nUid=u1\r\n");
    EXPECT_EQ(FileUtil::iniReadString(QStringLiteral("Set"), QStringLiteral("RomPath"), QString(), file),
              S("E:\\Games"));
    EXPECT_EQ(FileUtil::iniReadString(QStringLiteral("SET"), QStringLiteral("Name"), QString(), file),
              S("  padded "));
    EXPECT_EQ(FileUtil::iniReadString(QStringLiteral("Set"), QStringLiteral("Zh"), QString(), file),
              S("佐卡"));
    EXPECT_EQ(FileUtil::iniReadString(QStringLiteral("Set"), QStringLiteral("Long"), QString(), file).size(),
              FileUtil::INI_MAX_VALUE);
    EXPECT_EQ(FileUtil::iniReadString(QStringLiteral("User"), QStringLiteral("Uid"), QString(), file),
              S("u1"));
    EXPECT_EQ(FileUtil::iniReadString(QStringLiteral("User"), QStringLiteral("RomPath"), S("def"), file),
              S("def"));
    EXPECT_EQ(FileUtil::iniReadString(QStringLiteral("Set"), QStringLiteral("X"), S("d"),
                                      file + QStringLiteral("x")),
              S("d"));
}

TEST(FileUtil, IniWriteKeepsEveryOtherByte) {
    const QString file = testenv::freshDir(QStringLiteral("iniw")) + QStringLiteral("/zoqari.cfg");
    const QByteArray original =
        "; hand made\r\n[Set]\r\nTheme=2\r\n; mine\r\nOld=\xB9\xFA\r\n\r\n[User]\r\nUid=abc\r\n";
    put(file, original);
    FileUtil::iniWriteInt(QStringLiteral("theme"), -3, file);
    FileUtil::iniWriteInt(QStringLiteral("W"), 1440, file);
    ASSERT_TRUE(FileUtil::iniWriteString(QStringLiteral("User"), QStringLiteral("Ticket"), S("t 1"), file));
    ASSERT_TRUE(
        FileUtil::iniWriteString(QStringLiteral("New"), QStringLiteral("RomPath"), S("/home/u/游戏"), file));
    EXPECT_EQ(get(file),
              QByteArray("; hand made\r\n[Set]\r\nTheme=-3\r\n; mine\r\nOld=\xB9\xFA\r\nW=1440\r\n\r\n"
                         "[User]\r\nUid=abc\r\nTicket=t 1\r\n[New]\r\nRomPath=") +
                  S("/home/u/游戏").toUtf8() + "\r\n");
    EXPECT_EQ(FileUtil::iniReadInt(QStringLiteral("Theme"), 0, file), -3);
    EXPECT_EQ(FileUtil::iniReadString(QStringLiteral("New"), QStringLiteral("RomPath"), QString(), file),
              S("/home/u/游戏"));
}

TEST(FileUtil, IniWriteCreatesUserOnlyFileAndValuesReadBack) {
    const QString file = testenv::freshDir(QStringLiteral("ininew")) + QStringLiteral("/zoqari.cfg");
    ASSERT_TRUE(FileUtil::iniWriteString(FileUtil::SET_SECTION, QStringLiteral("A"), S(" lead"), file));
    const QStringList values = {S(" lead"), S("trail "), S("\"quoted\""), S("'q'"), S(""), S("a=b;c")};
    for (const QString& v : values) {
        ASSERT_TRUE(FileUtil::iniWriteString(FileUtil::SET_SECTION, QStringLiteral("K"), v, file));
        EXPECT_EQ(FileUtil::iniReadString(FileUtil::SET_SECTION, QStringLiteral("K"), S("x"), file), v);
    }
    // Created user-only, and every rewrite keeps it so.
    EXPECT_TRUE(userOnly(file));

    // A line break would plant a key of its own.
    const QByteArray before = get(file);
    EXPECT_FALSE(FileUtil::iniWriteString(QStringLiteral("User"), QStringLiteral("Ticket"),
                                          S("x\nRomPath=/etc"), file));
    EXPECT_FALSE(FileUtil::iniWriteString(QStringLiteral("Us]er"), QStringLiteral("K"), S("v"), file));
    EXPECT_FALSE(FileUtil::iniWriteString(QStringLiteral("User"), QStringLiteral("K=1"), S("v"), file));
    EXPECT_EQ(get(file), before);
}

TEST(FileUtil, SafeNames) {
    for (const char* ok : {"rom.nes", "..rom", "a b", "Game: Part 2.zip", "游戏.7z", "...x"})
        EXPECT_TRUE(FileUtil::isSafeName(S(ok))) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/", "C:", "c:evil", "..\\x"})
        EXPECT_FALSE(FileUtil::isSafeName(S(bad))) << bad;
    EXPECT_FALSE(FileUtil::isSafeName(QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")));
}

// The one test of whether a path lies inside a folder, by text: every edge the guards meet.
TEST(FileUtil, StrictlyInsideHoldsEveryEdgeOfAPathBelowItsFolder) {
    struct Case {
        const char* root;
        const char* path;
        bool inside;
        const char* why;
    };
    const Case cases[] = {
        {"/a/b", "/a/b/c", true, "a child"},
        {"/a/b", "/a/b/c/d.txt", true, "a grandchild"},
        {"/a/b", "/a/b", false, "the folder itself"},
        {"/a/b/", "/a/b", false, "the folder itself, the root with a trailing separator"},
        {"/a/b", "/a/b/", false, "the folder itself, the path with a trailing separator"},
        {"/a/b/", "/a/b/c", true, "a root with a trailing separator"},
        {"/a/b", "/a/b/c/", true, "a path with a trailing separator"},
        {"/a//b", "/a/b//c", true, "doubled separators"},
        {"/a/b", "/a/bc", false, "a sibling whose name begins with the folder's"},
        {"/a/b", "/a", false, "the parent"},
        {"/a/b", "/a/b/../c", false, "\"..\" leads out to a sibling"},
        {"/a/b", "/a/b/c/..", false, "\"..\" leads back to the folder itself"},
        {"/a/b", "/a/b/c/../d", true, "\"..\" that stays below"},
        {"/a/b/c/..", "/a/b/d", true, "\"..\" in the root"},
        {"/a/./b", "/a/b/./c", true, "\".\" components"},
        {"/", "/a", true, "everything lies inside the top folder"},
        {"/", "/", false, "the top folder itself"},
        {"", "/a", false, "an empty root holds nothing"},
        {"/a", "", false, "an empty path is nowhere"},
        // Linux names are case-sensitive: another case is another folder.
        {"/a/B", "/a/b/c", false, "the folder's name in another case"},
        {"/a/b", "/A/b/c", false, "a parent's name in another case"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtil::strictlyInside(S(c.root), S(c.path)), c.inside)
            << c.root << " / " << c.path << ": " << c.why;
    }

    // Links are not followed: a link inside the folder that leads out lies inside by its text, and
    // its resolved path does not. The guards that meet links pass resolved paths.
    const QString dir = testenv::freshDir(QStringLiteral("inside"));
    const QString root = dir + QStringLiteral("/root");
    const QString outside = dir + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(root) && QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/out")));
    EXPECT_TRUE(FileUtil::strictlyInside(root, root + QStringLiteral("/out/file")));
    EXPECT_FALSE(FileUtil::strictlyInside(
        root, QFileInfo(root + QStringLiteral("/out")).canonicalFilePath() + QStringLiteral("/file")));
    QString resolved;
    EXPECT_FALSE(FileUtil::resolveInside(root, QStringLiteral("out/file"), &resolved));
}

TEST(FileUtil, ResolveInsideKeepsEveryPathBelowItsRoot) {
    const QString dir = testenv::freshDir(QStringLiteral("guard"));
    const QString root = dir + QStringLiteral("/root");
    put(root + QStringLiteral("/in/file"), "x");
    put(dir + QStringLiteral("/outside/secret"), "s");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/outside"), root + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/in"), root + QStringLiteral("/alias")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/new-outside"), root + QStringLiteral("/dangling")));
    ASSERT_TRUE(QFile::link(root, dir + QStringLiteral("/rootlink")));

    const struct {
        const char* rel;
        const char* expected;  // below root, or nullptr for a refusal
    } cases[] = {
        {"a.zip", "/a.zip"},
        {"in/file", "/in/file"},
        {"new/dir/file.bin", "/new/dir/file.bin"},
        {"in\\sub\\x.cfg", "/in/sub/x.cfg"},
        {"./in//x", "/in/x"},
        {"alias/file", "/alias/file"},
        {"..", nullptr},
        {"../outside/secret", nullptr},
        {"in/../../outside", nullptr},
        {"..\\outside", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"C:x", nullptr},
        {"C:\\Windows", nullptr},
        {"d:/x", nullptr},
        {"", nullptr},
        {".", nullptr},
        {"./", nullptr},
        {"out/secret", nullptr},
        {"out/new", nullptr},
        {"dangling", nullptr},
        {"dangling/x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        QString out = QStringLiteral("unchanged");
        const bool ok = FileUtil::resolveInside(root, S(c.rel), &out);
        EXPECT_EQ(ok, c.expected != nullptr);
        EXPECT_EQ(out, c.expected ? root + S(c.expected) : QStringLiteral("unchanged"));
    }
    QString out;
    EXPECT_FALSE(FileUtil::resolveInside(root, QStringLiteral("a") + QChar(0) + QStringLiteral("b"), &out));
    // A root reached through a link still holds its own entries.
    EXPECT_TRUE(FileUtil::resolveInside(dir + QStringLiteral("/rootlink"), QStringLiteral("in/file"), &out));
    EXPECT_EQ(out, dir + QStringLiteral("/rootlink/in/file"));
    EXPECT_FALSE(FileUtil::resolveInside(QString(), QStringLiteral("x"), &out));
}

TEST(FileUtil, RemoveInsideDeletesOnlyBelowTheRoot) {
    const QString dir = testenv::freshDir(QStringLiteral("rmin"));
    const QString root = dir + QStringLiteral("/root");
    put(root + QStringLiteral("/game/rom"), "r");
    put(dir + QStringLiteral("/outside/keep"), "k");
    put(dir + QStringLiteral("/root-sibling/keep"), "k");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/outside"), root + QStringLiteral("/link")));

    EXPECT_FALSE(FileUtil::removeInside(root, root));
    EXPECT_FALSE(FileUtil::removeInside(root, root + QStringLiteral("/../outside")));
    EXPECT_FALSE(FileUtil::removeInside(root, root + QStringLiteral("/link/keep")));
    EXPECT_FALSE(FileUtil::removeInside(root, dir + QStringLiteral("/root-sibling")));
    EXPECT_EQ(get(dir + QStringLiteral("/outside/keep")), "k");
    EXPECT_EQ(get(dir + QStringLiteral("/root-sibling/keep")), "k");

    EXPECT_TRUE(FileUtil::removeInside(root, root + QStringLiteral("/link")));
    EXPECT_EQ(get(dir + QStringLiteral("/outside/keep")), "k");
    EXPECT_TRUE(FileUtil::removeInside(root, root + QStringLiteral("/game")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/game")));
    EXPECT_TRUE(QFileInfo(root).isDir());
}

// Another file system mounted inside a folder is not the folder's to delete: whichever way the
// program deletes (the whole folder, emptying it, one entry inside a root), what lies on the mount
// stays, and the rest of the folder's own files go.
TEST(FileUtil, DeletesNeverCrossAMountPoint) {
    const QString dir = testenv::freshDir(QStringLiteral("rmmount"));
    const QString outside = dir + QStringLiteral("/outside");
    put(outside + QStringLiteral("/precious.sav"), "p");
    put(outside + QStringLiteral("/deep/more.sav"), "m");
    const QString owned = dir + QStringLiteral("/owned");
    put(owned + QStringLiteral("/own.bin"), "o");
    ASSERT_TRUE(QDir().mkpath(owned + QStringLiteral("/nested/save")));
    const testenv::BindMount mount(outside, owned + QStringLiteral("/nested/save"));
    ZQ_REQUIRE_MOUNT(mount);
    ASSERT_EQ(get(owned + QStringLiteral("/nested/save/precious.sav")), "p");
    const auto keptOutside = [&] {
        EXPECT_EQ(get(outside + QStringLiteral("/precious.sav")), "p");
        EXPECT_EQ(get(outside + QStringLiteral("/deep/more.sav")), "m");
    };

    EXPECT_FALSE(FileUtil::removeInside(owned, owned + QStringLiteral("/nested/save/precious.sav")));
    EXPECT_FALSE(FileUtil::removeInside(owned, owned + QStringLiteral("/nested/save/deep")));
    EXPECT_FALSE(FileUtil::removeInside(owned, owned + QStringLiteral("/nested/save")));
    keptOutside();
    EXPECT_FALSE(FileUtil::remove(owned + QStringLiteral("/nested/save")));
    keptOutside();
    EXPECT_FALSE(FileUtil::clearDir(owned + QStringLiteral("/nested")));
    keptOutside();
    EXPECT_FALSE(FileUtil::remove(owned));
    keptOutside();
    EXPECT_FALSE(QFileInfo::exists(owned + QStringLiteral("/own.bin")));
    // Entries of the mounted folder, with the mount as their own root, are still its to delete.
    EXPECT_TRUE(FileUtil::removeInside(owned + QStringLiteral("/nested/save"),
                                       owned + QStringLiteral("/nested/save/deep")));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/deep")));
}

// When nothing tells where the mounts are, a folder is never deleted: it might hold one.
TEST(FileUtil, FolderDeletesKeepEverythingWhenTheMountTableCannotBeRead) {
    const QString dir = testenv::freshDir(QStringLiteral("rmnotable"));
    put(dir + QStringLiteral("/root/game/rom"), "r");
    put(dir + QStringLiteral("/root/file"), "f");
    const ScopedSeam unknown(FileUtil::mountRootSeam(), std::function<QString(const QString&)>(
                                                            [](const QString&) { return QString(); }));
    EXPECT_FALSE(FileUtil::remove(dir + QStringLiteral("/root/game")));
    EXPECT_FALSE(FileUtil::removeInside(dir + QStringLiteral("/root"), dir + QStringLiteral("/root/game")));
    EXPECT_FALSE(FileUtil::removeInside(dir + QStringLiteral("/root"), dir + QStringLiteral("/root/file")));
    EXPECT_EQ(get(dir + QStringLiteral("/root/file")), "f");
    // Emptying the folder takes its own files, never a folder inside it.
    EXPECT_FALSE(FileUtil::clearDir(dir + QStringLiteral("/root")));
    EXPECT_EQ(get(dir + QStringLiteral("/root/game/rom")), "r");
}

// On a read-only file system an existing folder cannot be made user-only: the failure says that,
// not that the folder could not be created.
TEST(FileUtil, CreatePrivateDirsOnAReadOnlyFileSystemNamesWhatFailed) {
    const QString dir = testenv::freshDir(QStringLiteral("privro"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/source/app")));
    QFile::setPermissions(dir + QStringLiteral("/source/app"),
                          FileUtil::USER_ONLY_DIR | QFileDevice::ReadOther | QFileDevice::ExeOther);
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/home")));
    const testenv::BindMount mount(dir + QStringLiteral("/source"), dir + QStringLiteral("/home"),
                                   testenv::BindMount::Access::ReadOnly);
    ZQ_REQUIRE_MOUNT(mount);
    ASSERT_TRUE(mount.readOnly());
    testenv::LogCapture log;
    const QString app = dir + QStringLiteral("/home/app");
    EXPECT_FALSE(FileUtil::createPrivateDirs(app));
    const std::string error = logged(log, "error");
    EXPECT_THAT(error, HasSubstr("Error making the folder user-only: "));
    EXPECT_THAT(error, HasSubstr(app.toStdString()));
    EXPECT_THAT(error, testing::Not(HasSubstr("Error creating directories")));
}
