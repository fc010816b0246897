#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>

#include "base/AppPaths.h"
#include "download/ZipUtil.h"
#include "platform/ArchiveLibrary.h"
#include "support/ArchiveFixture.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnv.h"

using testenv::ArchiveFixture;
using testenv::ZipFixtureEntry;

namespace {

using testenv::readFile;

using testenv::tree;

// What a failed unpacking must leave as it was: every path below `dir` with its type, mode and
// content or link target, one line each.
std::string snapshot(const QString& dir) {
    QStringList out;
    for (const QString& path : tree(dir)) {
        const QString full = dir + QLatin1Char('/') + path;
        const QFileInfo info(full);
        QString state = path + QStringLiteral(" %1 ").arg(int(info.permissions()), 0, 16);
        if (info.isSymLink())
            state += QStringLiteral("link ") + QFile::symLinkTarget(full);
        else if (info.isDir())
            state += QStringLiteral("folder");
        else
            state += QStringLiteral("file ") + QString::fromLatin1(readFile(full));
        out.append(state);
    }
    return out.join(QLatin1Char('\n')).toStdString();
}

QStringList stagingLeft(const QString& dir) {
    return tree(dir).filter(QStringLiteral(".zq-unpack-"));
}

struct Scratch {
    QString base = testenv::freshDir(QStringLiteral("zip"));
    QString target = base + QStringLiteral("/games/1001");
    QString outside = base + QStringLiteral("/outside");
    QString archive = base + QStringLiteral("/1001.zip");
    Scratch() { QDir().mkpath(outside); }
};

}  // namespace

TEST(ZipUtil, EmptyArgumentsFailWithoutLogging) {
    testenv::LogCapture log;
    EXPECT_FALSE(ZipUtil::extract(QString(), QStringLiteral("/tmp/x")));
    EXPECT_FALSE(ZipUtil::extract(QStringLiteral("/tmp/x.zip"), QString()));
    EXPECT_TRUE(log.lines().empty());
}

TEST(ZipUtil, ExtractsFilesAndFoldersReplacingWhatIsThere) {
    Scratch s;
    QDir().mkpath(s.target);
    ASSERT_TRUE(ArchiveFixture::write(s.target + QStringLiteral("/a.txt"), "old and longer content"));
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive,
        ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "alpha"),
                             ZipFixtureEntry{"sub/", {}, 040755, true},
                             ArchiveFixture::file(QStringLiteral("sub/b.bin"), QByteArray(3000, 'b')),
                             // Written on Windows: the separator is a backslash.
                             ArchiveFixture::file(QStringLiteral("win\\c.txt"), "gamma"),
                             // An emulator's program: executable, and set-id bits must go.
                             ArchiveFixture::file(QStringLiteral("run"), "#!/bin/sh\n", 0106755)})));
    const QString cwd = QDir::currentPath();
    testenv::LogCapture log;

    ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));

    EXPECT_EQ(tree(s.target), (QStringList{"a.txt", "run", "sub", "sub/b.bin", "win", "win/c.txt"}));
    EXPECT_EQ(readFile(s.target + QStringLiteral("/a.txt")), "alpha");
    EXPECT_EQ(readFile(s.target + QStringLiteral("/sub/b.bin")), QByteArray(3000, 'b'));
    EXPECT_EQ(readFile(s.target + QStringLiteral("/win/c.txt")), "gamma");
    const QFileDevice::Permissions perm = QFileInfo(s.target + QStringLiteral("/run")).permissions();
    EXPECT_TRUE(perm & QFileDevice::ExeOwner);
    EXPECT_FALSE(QFileInfo(s.target + QStringLiteral("/a.txt")).permissions() & QFileDevice::ExeOwner);
    EXPECT_TRUE(QFileInfo::exists(s.archive)) << "the caller deletes the archive, not the unpacker";
    EXPECT_EQ(QDir::currentPath(), cwd);
    const auto info = log.lines("info");
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0],
              "extract. zipFile " + s.archive.toStdString() + ", saveMenu " + s.target.toStdString());
    EXPECT_EQ(info[1],
              "extract success. zipFile " + s.archive.toStdString() + ", saveMenu " + s.target.toStdString());
}

TEST(ZipUtil, RefusesHostileEntriesAndWritesNothing) {
    struct Case {
        const char* what;
        ZipFixtureEntry entry;
    };
    const QString absolute = testenv::freshDir(QStringLiteral("abs")) + QStringLiteral("/abs.txt");
    const std::vector<Case> cases = {
        {"parent", ArchiveFixture::file(QStringLiteral("../x"), "evil")},
        {"parent, backslash", ArchiveFixture::file(QStringLiteral("..\\x"), "evil")},
        {"deep parent, backslashes", ArchiveFixture::file(QStringLiteral("a\\..\\..\\x"), "evil")},
        {"absolute", ArchiveFixture::file(absolute, "evil")},
        {"drive", ArchiveFixture::file(QStringLiteral("C:\\x"), "evil")},
        {"symlink out", ZipFixtureEntry{"link", "../outside", 0120777, true}},
        {"symlink in", ZipFixtureEntry{"link", "a.txt", 0120777, true}},
        // The next unpacking would take it for a staging folder left by a crash.
        {"staging name", ArchiveFixture::file(QStringLiteral(".zq-unpack-x/y.txt"), "evil")},
        {"dot, then parent", ArchiveFixture::file(QStringLiteral("./../x"), "evil")},
        {"dot folder, then parent", ZipFixtureEntry{"./../", {}, 040755, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        ASSERT_TRUE(ArchiveFixture::write(
            s.archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "fine"), c.entry,
                                            ArchiveFixture::file(QStringLiteral("link/z.txt"), "through")})));
        testenv::LogCapture log;

        EXPECT_FALSE(ZipUtil::extract(s.archive, s.target));

        EXPECT_TRUE(tree(s.target).isEmpty()) << tree(s.target).join(' ').toStdString();
        EXPECT_TRUE(tree(s.outside).isEmpty());
        EXPECT_EQ(tree(s.base), (QStringList{"1001.zip", "games", "games/1001", "outside"}));
        EXPECT_FALSE(QFileInfo::exists(absolute));
        EXPECT_EQ(log.lines("warning").size(), 1u);
    }
}

TEST(ZipUtil, DamagedArchiveIsDeleted) {
    const QByteArray good =
        ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "first entry"),
                             ArchiveFixture::file(QStringLiteral("b.txt"), "second entry")});
    QByteArray badCrc = good;
    badCrc[badCrc.indexOf("second") + 2] = 'X';
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"checksum", badCrc},
        {"truncated", good.left(good.size() / 2)},
        {"not a zip", QByteArray("<html>404 Not Found</html>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        ASSERT_TRUE(ArchiveFixture::write(s.archive, c.bytes));
        testenv::LogCapture log;

        EXPECT_FALSE(ZipUtil::extract(s.archive, s.target));

        EXPECT_FALSE(QFileInfo::exists(s.archive));
        EXPECT_TRUE(tree(s.target).isEmpty()) << "the test pass comes before any write";
        EXPECT_EQ(log.lines("error").size(), 1u);
        EXPECT_EQ(log.lines("warning").size(), 1u);
    }
}

// On a system without the archive library the program still runs; an unpacking then leaves the
// archive and the folder as they are and tells the user what is missing and what to install.
TEST(ZipUtil, WithoutTheArchiveLibraryNothingIsTouchedAndTheUserIsToldWhy) {
    Scratch s;
    QDir().mkpath(s.target);
    ASSERT_TRUE(ArchiveFixture::write(s.target + QStringLiteral("/a.txt"), "old"));
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "new")})));
    const std::string before = snapshot(s.base);
    const QString written = s.base + QStringLiteral("/logs.zip");
    {
        ScopedSeam missing(platform::ArchiveLibrary::fileSeam(),
                           QStringLiteral("libzq-no-such-archive.so.13"));
        testenv::LogCapture log;

        const Status unpacked = ZipUtil::extract(s.archive, s.target, {}, {s.archive});

        EXPECT_EQ(snapshot(s.base), before) << "the archive is kept and the folder untouched";
        EXPECT_EQ(unpacked.code(), Status::Code::MissingLibrary);
        const QString reason = unpacked.text();
        EXPECT_TRUE(reason.contains(QLatin1String("libarchive13"))) << "the package to install";
        // The loader's own words are for the log, not for the user.
        EXPECT_FALSE(reason.contains(QLatin1String("cannot be loaded"))) << reason.toStdString();
        ASSERT_EQ(log.lines("error").size(), 1u);
        EXPECT_NE(log.lines("error")[0].find("libzq-no-such-archive.so.13 cannot be loaded"),
                  std::string::npos);
        EXPECT_EQ(ZipUtil::compress({s.target + QStringLiteral("/a.txt")}, written).code(),
                  Status::Code::MissingLibrary);
        EXPECT_FALSE(QFileInfo::exists(written));
    }
    // The system's library again: the same archive unpacks.
    const Status unpacked = ZipUtil::extract(s.archive, s.target);
    ASSERT_TRUE(unpacked.ok());
    EXPECT_EQ(readFile(s.target + QStringLiteral("/a.txt")), "new");
    EXPECT_TRUE(unpacked.text().isEmpty());
}

TEST(ZipUtil, OutputErrorKeepsArchive) {
    Scratch s;
    // A folder with content stands where the archive wants a file: the write fails, not the archive.
    QDir().mkpath(s.target + QStringLiteral("/a.txt/inner"));
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "x")})));

    EXPECT_FALSE(ZipUtil::extract(s.archive, s.target));

    EXPECT_TRUE(QFileInfo::exists(s.archive));
}

TEST(ZipUtil, MovesEntriesOverWhatStandsInTheirWay) {
    Scratch s;
    const auto put = [&](const QString& name, const QByteArray& data) {
        ASSERT_TRUE(ArchiveFixture::write(s.target + QLatin1Char('/') + name, data));
    };
    QDir().mkpath(s.target + QStringLiteral("/keep"));
    put(QStringLiteral("keep/old.txt"), "kept");
    put(QStringLiteral("a.txt"), "old and longer content");
    ASSERT_TRUE(QFile::setPermissions(s.target + QStringLiteral("/a.txt"), QFileDevice::ReadOwner));
    put(QStringLiteral("was-file"), "a file where a folder goes");
    QDir().mkpath(s.target + QStringLiteral("/was-empty-dir"));
    // A link inside the target where a file goes: the link is replaced, never written through.
    ASSERT_TRUE(
        QFile::link(s.target + QStringLiteral("/keep/old.txt"), s.target + QStringLiteral("/was-link")));
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "alpha"),
                                        ArchiveFixture::file(QStringLiteral("keep/new.txt"), "new"),
                                        ArchiveFixture::file(QStringLiteral("was-file/x.txt"), "x"),
                                        ArchiveFixture::file(QStringLiteral("was-empty-dir"), "file"),
                                        ArchiveFixture::file(QStringLiteral("was-link"), "plain")})));

    ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));

    EXPECT_EQ(tree(s.target), (QStringList{"a.txt", "keep", "keep/new.txt", "keep/old.txt", "was-empty-dir",
                                           "was-file", "was-file/x.txt", "was-link"}));
    EXPECT_EQ(readFile(s.target + QStringLiteral("/a.txt")), "alpha");
    EXPECT_EQ(readFile(s.target + QStringLiteral("/keep/old.txt")), "kept");
    EXPECT_EQ(readFile(s.target + QStringLiteral("/keep/new.txt")), "new");
    EXPECT_EQ(readFile(s.target + QStringLiteral("/was-file/x.txt")), "x");
    EXPECT_EQ(readFile(s.target + QStringLiteral("/was-empty-dir")), "file");
    EXPECT_FALSE(QFileInfo(s.target + QStringLiteral("/was-link")).isSymLink());
    EXPECT_EQ(readFile(s.target + QStringLiteral("/was-link")), "plain");
}

TEST(ZipUtil, NeverWritesThroughALinkWhereTheArchiveHasAFolder) {
    const struct {
        const char* what;
        bool linkOutside;
    } cases[] = {{"link out of the target", true}, {"link to a folder inside", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        const QString inner = s.target + QStringLiteral("/real");
        QDir().mkpath(inner);
        ASSERT_TRUE(QFile::link(c.linkOutside ? s.outside : inner, s.target + QStringLiteral("/sub")));
        ASSERT_TRUE(ArchiveFixture::write(
            s.archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "alpha"),
                                            ZipFixtureEntry{"sub/", {}, 040755, true},
                                            ArchiveFixture::file(QStringLiteral("sub/b.txt"), "through")})));
        testenv::LogCapture log;

        EXPECT_FALSE(ZipUtil::extract(s.archive, s.target));

        EXPECT_TRUE(tree(s.outside).isEmpty());
        EXPECT_TRUE(tree(inner).isEmpty());
        EXPECT_TRUE(QFileInfo(s.target + QStringLiteral("/sub")).isSymLink());
        EXPECT_TRUE(tree(s.target).filter(QStringLiteral(".zq-unpack-")).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(s.archive)) << "the archive is sound";
    }
}

TEST(ZipUtil, RemovesStagingFoldersLeftByACrashAndLeavesNoneItself) {
    Scratch s;
    const QString stale = s.target + QStringLiteral("/.zq-unpack-crashed1234");
    QDir().mkpath(stale + QStringLiteral("/deep"));
    ASSERT_TRUE(ArchiveFixture::write(stale + QStringLiteral("/deep/half.bin"), "half"));
    ASSERT_TRUE(QFile::setPermissions(stale + QStringLiteral("/deep/half.bin"), QFileDevice::ReadOwner));
    // Only real folders named exactly so are the unpacker's: these stay.
    ASSERT_TRUE(ArchiveFixture::write(s.outside + QStringLiteral("/mine.txt"), "mine"));
    ASSERT_TRUE(QFile::link(s.outside, s.target + QStringLiteral("/.zq-unpack-link")));
    ASSERT_TRUE(ArchiveFixture::write(s.target + QStringLiteral("/.zq-unpack-file"), "file"));
    QDir().mkpath(s.target + QStringLiteral("/.ZQ-UNPACK-other"));
    QDir().mkpath(s.target + QStringLiteral("/.zq-unpacked"));
    const QStringList untouched = {".ZQ-UNPACK-other", ".zq-unpack-file", ".zq-unpack-link", ".zq-unpacked"};
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "alpha")})));

    ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));

    EXPECT_EQ(tree(s.target), QStringList(untouched) << "a.txt");
    EXPECT_EQ(tree(s.outside), QStringList{"mine.txt"});

    // A damaged archive leaves no staging folder either.
    ASSERT_TRUE(ArchiveFixture::write(s.archive, QByteArray("<html>404 Not Found</html>")));
    EXPECT_FALSE(ZipUtil::extract(s.archive, s.target));
    EXPECT_EQ(tree(s.target), QStringList(untouched) << "a.txt");
}

// A kill while an unpacking's record was being written leaves it half-written under its temporary
// name: the unpacking never began, and the next one clears it, whichever folder it named.
TEST(ZipUtil, TheNextUnpackingClearsARecordAKillCutShort) {
    Scratch s;
    ScopedSeam app(APP_DIR, testenv::freshDir());
    const QString records = APP_DIR + QStringLiteral("/unpacking");
    testenv::writeFile(records + QStringLiteral("/.zq-unpack-cutshort123.tmp"),
                       QFile::encodeName(s.target.left(5)));
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "alpha")})));

    ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));

    EXPECT_EQ(tree(records), QStringList());
    EXPECT_EQ(tree(s.target), QStringList{"a.txt"});
}

TEST(ZipUtil, NeverDeletesWhatALeftoverStagingFolderHoldsAsideWithoutARecordOfItsMove) {
    Scratch s;
    // Left by an unpacking that set an original aside and kept no journal of where it came from.
    const QString stale = s.target + QStringLiteral("/.zq-unpack-older1234");
    testenv::writeFile(stale + QStringLiteral("/.zq-unpack-aside/0"), "the only copy of a save");
    testenv::writeFile(stale + QStringLiteral("/staged.txt"), "staged");
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "alpha")})));
    testenv::LogCapture log;

    ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));

    EXPECT_EQ(readFile(stale + QStringLiteral("/.zq-unpack-aside/0")), "the only copy of a save");
    EXPECT_EQ(readFile(s.target + QStringLiteral("/a.txt")), "alpha");
    const auto errors = log.lines("error");
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
        return line.find(stale.toStdString()) != std::string::npos;
    })) << "the log names the folder that is kept";
}

TEST(ZipUtil, FoldersLoseWhatTheUmaskTakesAsFilesDo) {
    const struct {
        mode_t umask, folder, file;
    } cases[] = {{022, 0755, 0644}, {077, 0700, 0600}, {002, 0775, 0664}};
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        Scratch s;
        ASSERT_TRUE(ArchiveFixture::write(
            s.archive, ArchiveFixture::zip({ZipFixtureEntry{"open/", {}, 040777, true},
                                            ArchiveFixture::file(QStringLiteral("open/f.txt"), "f", 0100666),
                                            ZipFixtureEntry{"open/inner/", {}, 040777, true},
                                            ArchiveFixture::file(QStringLiteral("g.txt"), "g", 0100666)})));
        const mode_t previous = ::umask(c.umask);
        const bool ok = ZipUtil::extract(s.archive, s.target).ok();
        ::umask(previous);
        ASSERT_TRUE(ok);
        EXPECT_EQ(mode(s.target + QStringLiteral("/open")), c.folder);
        EXPECT_EQ(mode(s.target + QStringLiteral("/open/inner")), c.folder);
        EXPECT_EQ(mode(s.target + QStringLiteral("/open/f.txt")), c.file);
        EXPECT_EQ(mode(s.target + QStringLiteral("/g.txt")), c.file);
    }
}

TEST(ZipUtil, ExtractsSplitVolumesFromTheFirst) {
    Scratch s;
    const QByteArray whole =
        ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.bin"), QByteArray(5000, 'a')),
                             ArchiveFixture::file(QStringLiteral("b.bin"), QByteArray(7000, 'b'))});
    const QStringList volumes = ArchiveFixture::writeVolumes(s.archive, whole, 3);
    ASSERT_EQ(volumes.size(), 3);

    ASSERT_TRUE(ZipUtil::extract(volumes.first(), s.target));

    EXPECT_EQ(readFile(s.target + QStringLiteral("/a.bin")), QByteArray(5000, 'a'));
    EXPECT_EQ(readFile(s.target + QStringLiteral("/b.bin")), QByteArray(7000, 'b'));
}

TEST(ZipUtil, DamagedVolumeDeletesTheWholeSet) {
    Scratch s;
    QByteArray whole =
        ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.bin"), QByteArray(6000, 'a'))});
    whole[3000] = 'z';
    const QStringList volumes = ArchiveFixture::writeVolumes(s.archive, whole, 3);

    EXPECT_FALSE(ZipUtil::extract(volumes.first(), s.target));

    for (const QString& v : volumes) EXPECT_FALSE(QFileInfo::exists(v)) << v.toStdString();
}

// A volume missing between others: nothing is unpacked, the reason names the missing one, and no
// volume of the set stays (they are of no use without it).
TEST(ZipUtil, AMissingVolumeIsNamedAndNoVolumeOfTheSetIsLeft) {
    Scratch s;
    QDir().mkpath(s.target);
    testenv::writeFile(s.target + QStringLiteral("/saved.sav"), "the user's");
    const QByteArray whole =
        ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.bin"), QByteArray(9000, 'a'))});
    const QStringList volumes = ArchiveFixture::writeVolumes(s.archive, whole, 4);
    ASSERT_EQ(volumes.size(), 4);
    ASSERT_TRUE(QFile::remove(volumes[1]));
    testenv::writeFile(s.base + QStringLiteral("/other.zip.003"), "another archive's");
    const std::string before = snapshot(s.target);

    const Status unpacked = ZipUtil::extract(volumes.first(), s.target);

    EXPECT_EQ(unpacked.code(), Status::Code::MissingVolume);
    EXPECT_EQ(unpacked.args(), QStringList{QStringLiteral("1001.zip.002")});
    EXPECT_TRUE(unpacked.text().contains(QStringLiteral("1001.zip.002"))) << unpacked.text().toStdString();
    for (const QString& v : volumes) EXPECT_FALSE(QFileInfo::exists(v)) << v.toStdString();
    EXPECT_EQ(snapshot(s.target), before);
    EXPECT_TRUE(QFileInfo::exists(s.base + QStringLiteral("/other.zip.003")));
}

// A file system that is full, or can make no more files, names the cause: before anything is
// written when the entries cannot fit, and "写入文件失败" with the cause when the room ran out
// while the entries were written (another program took it meanwhile). The folder stays as it was
// and the archive is kept.
TEST(ZipUtil, AFullFileSystemNamesTheCause) {
    std::vector<ZipFixtureEntry> entries;
    for (int i = 0; i < 12; ++i)
        entries.push_back(ArchiveFixture::file(QStringLiteral("dir%1/f%2.bin").arg(i % 3).arg(i),
                                               QByteArray(20 * 1024, char('a' + i))));
    const QByteArray zip = ArchiveFixture::zip(entries);
    enum class Fill { None, Space, Files };
    const struct {
        const char* what;
        qint64 files;  // inodes of the file system
        Fill fill;     // what the test uses up once the unpacking has begun
        Status::Code code;
        QString reasonStart;
        QString reasonHas;
    } cases[] = {
        {"too few files from the start", 12, Fill::None, Status::Code::NoMoreFiles,
         QStringLiteral("无法解压到"), QStringLiteral("无法再创建这么多文件")},
        {"space taken meanwhile", 200, Fill::Space, Status::Code::NoWrite, QStringLiteral("写入文件失败："),
         QStringLiteral("没有剩余空间")},
        {"files taken meanwhile", 200, Fill::Files, Status::Code::NoWrite, QStringLiteral("写入文件失败："),
         QStringLiteral("无法再创建文件")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        QDir().mkpath(s.target);
        testenv::SmallFileSystem fs(s.target, 2 * 1024 * 1024, c.files);
        ZQ_REQUIRE_MOUNT(fs);
        const QString game = s.target + QStringLiteral("/game");
        QDir().mkpath(game + QStringLiteral("/dir0"));
        testenv::writeFile(game + QStringLiteral("/dir0/f0.bin"), "old");
        const QString fillers = s.target + QStringLiteral("/fillers");
        QDir().mkpath(fillers);
        ASSERT_TRUE(ArchiveFixture::write(s.archive, zip));
        const std::string before = snapshot(game);
        bool filled = false;
        // Asked between entries: once the staging folder is there, the room goes.
        const ZipUtil::StopCheck takeTheRoom = [&] {
            if (!filled && c.fill != Fill::None && !stagingLeft(game).isEmpty()) {
                filled = true;
                if (c.fill == Fill::Space)
                    testenv::SmallFileSystem::fillSpace(fillers);
                else
                    testenv::SmallFileSystem::fillFiles(fillers);
            }
            return false;
        };

        const Status unpacked = ZipUtil::extract(s.archive, game, takeTheRoom, {s.archive});
        EXPECT_EQ(unpacked.code(), c.code);
        const QString reason = unpacked.text();

        EXPECT_EQ(filled, c.fill != Fill::None);
        EXPECT_TRUE(reason.startsWith(c.reasonStart)) << reason.toStdString();
        EXPECT_TRUE(reason.contains(c.reasonHas)) << reason.toStdString();
        EXPECT_TRUE(reason.contains(game)) << reason.toStdString();
        EXPECT_EQ(snapshot(game), before);
        EXPECT_TRUE(stagingLeft(game).isEmpty());
        EXPECT_EQ(readFile(s.archive), zip) << "the archive fits once room is made";
    }
}

TEST(ZipUtil, DecodesLegacyCodePageNames) {
    Scratch s;
    QStringEncoder gbk("GB18030");
    ASSERT_TRUE(gbk.isValid());
    const QByteArray legacy = gbk.encode(QStringLiteral("存档/游戏.sav"));
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive,
        ArchiveFixture::zip({ZipFixtureEntry{legacy, "legacy", 0100644, false},
                             ZipFixtureEntry{QStringLiteral("说明.txt").toUtf8(), "utf8", 0100644, true},
                             // Plain UTF-8 without the flag, as many archivers write it.
                             ZipFixtureEntry{QStringLiteral("ü.txt").toUtf8(), "noflag", 0100644, false}})));

    ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));

    EXPECT_EQ(readFile(s.target + QStringLiteral("/存档/游戏.sav")), "legacy");
    EXPECT_EQ(readFile(s.target + QStringLiteral("/说明.txt")), "utf8");
    EXPECT_EQ(readFile(s.target + QStringLiteral("/ü.txt")), "noflag");
}

TEST(ZipUtil, CompressRoundTrip) {
    Scratch s;
    const QString dir = testenv::freshDir(QStringLiteral("src"));
    const QString log = dir + QStringLiteral("/zoqari.log");
    const QString dump = dir + QStringLiteral("/崩溃.dmp");
    ASSERT_TRUE(ArchiveFixture::write(log, QByteArray("line\n").repeated(2000)));
    ASSERT_TRUE(ArchiveFixture::write(dump, QByteArray("\x00\x01\xff", 3).repeated(100)));
    const QString zip = dir + QStringLiteral("/zoqari.zip");

    ASSERT_TRUE(ZipUtil::compress({log, dump}, zip));
    EXPECT_LT(QFileInfo(zip).size(), 2000) << "deflated";
    ASSERT_TRUE(ZipUtil::extract(zip, s.target));

    EXPECT_EQ(tree(s.target), (QStringList{"zoqari.log", "崩溃.dmp"}));
    EXPECT_EQ(readFile(s.target + QStringLiteral("/zoqari.log")), readFile(log));
    EXPECT_EQ(readFile(s.target + QStringLiteral("/崩溃.dmp")), readFile(dump));
}

TEST(ZipUtil, CompressFailureLeavesNoArchive) {
    const QString dir = testenv::freshDir(QStringLiteral("src"));
    const QString log = dir + QStringLiteral("/a.log");
    ASSERT_TRUE(ArchiveFixture::write(log, "text"));
    const QString zip = dir + QStringLiteral("/a.zip");
    testenv::LogCapture capture;

    const Status zipped = ZipUtil::compress({log, dir + QStringLiteral("/missing.dmp")}, zip);
    EXPECT_EQ(zipped.code(), Status::Code::NotFound);
    EXPECT_TRUE(zipped.text().contains(QStringLiteral("missing.dmp"))) << zipped.text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(zip));
    EXPECT_FALSE(ZipUtil::compress({}, zip));
    EXPECT_FALSE(QFileInfo::exists(zip));
    EXPECT_EQ(capture.lines("error").size(), 2u);
}

TEST(ZipUtil, StopLeavesTheTargetAsItWasAndKeepsTheArchive) {
    const QByteArray large(1024 * 1024, 'L');
    const QByteArray zip = ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "new a"),
                                                ArchiveFixture::file(QStringLiteral("large.bin"), large),
                                                ArchiveFixture::file(QStringLiteral("z.txt"), "new z")});
    const auto prepare = [&](Scratch& s) {
        testenv::writeFile(s.target + QStringLiteral("/a.txt"), "old a");
        ASSERT_TRUE(ArchiveFixture::write(s.archive, zip));
    };

    // A run to the end tells how often the check is asked, and that it is asked while the large
    // entry is half written.
    int calls = 0;
    qint64 halfWritten = 0;
    {
        Scratch s;
        prepare(s);
        const auto check = [&] {
            ++calls;
            for (const QString& path : stagingLeft(s.target)) {
                const QFileInfo staged(s.target + QLatin1Char('/') + path);
                if (staged.fileName() == QStringLiteral("large.bin") && staged.size() < large.size())
                    halfWritten = std::max(halfWritten, staged.size());
            }
            return false;
        };
        ASSERT_TRUE(ZipUtil::extract(s.archive, s.target, check));
        EXPECT_EQ(readFile(s.target + QStringLiteral("/large.bin")), large);
    }
    EXPECT_GT(halfWritten, 0) << "asked between the blocks of an entry";
    ASSERT_GT(calls, 10);

    for (const int stopAt : {1, 3, calls / 2, calls}) {
        SCOPED_TRACE(stopAt);
        Scratch s;
        prepare(s);
        const std::string before = snapshot(s.target);
        int asked = 0;
        testenv::LogCapture log;

        EXPECT_EQ(ZipUtil::extract(s.archive, s.target, [&] { return ++asked >= stopAt; }).code(),
                  Status::Code::Cancelled);

        EXPECT_EQ(asked, stopAt) << "not asked again once it said stop";
        EXPECT_EQ(snapshot(s.target), before);
        EXPECT_EQ(readFile(s.archive), zip);
        EXPECT_TRUE(log.lines("error").empty());
    }
}

TEST(ZipUtil, AFailedMoveIntoPlacePutsEverythingBack) {
    // Every case fails at "zz", the last name, after everything before it has been moved.
    const struct {
        const char* what;
        std::function<void(const QString& target)> setUp;
        ZipFixtureEntry last;
        std::function<int(const QString& from, const QString& to)> fault;
    } cases[] = {
        {"a file where a folder with content is",
         [](const QString& t) { testenv::writeFile(t + QStringLiteral("/zz/inner.txt"), "inner"); },
         ArchiveFixture::file(QStringLiteral("zz"), "file"), nullptr},
        {"a folder where a link inside the target is",
         [](const QString& t) {
             ASSERT_TRUE(QFile::link(t + QStringLiteral("/d"), t + QStringLiteral("/zz")));
         },
         ArchiveFixture::file(QStringLiteral("zz/in.txt"), "through"), nullptr},
        {"a rename that fails (a part of the target on another file system)", nullptr,
         ArchiveFixture::file(QStringLiteral("zz.txt"), "new"),
         [](const QString&, const QString& to) {
             return to.endsWith(QStringLiteral("/zz.txt")) ? EXDEV : 0;
         }},
        {"setting aside what is replaced fails",
         [](const QString& t) { testenv::writeFile(t + QStringLiteral("/zz.txt"), "old zz"); },
         ArchiveFixture::file(QStringLiteral("zz.txt"), "new"),
         [](const QString& from, const QString&) {
             return from.endsWith(QStringLiteral("/zz.txt")) ? EACCES : 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        const QString& t = s.target;
        testenv::writeFile(t + QStringLiteral("/a.txt"), "old a");
        ASSERT_TRUE(QFile::setPermissions(t + QStringLiteral("/a.txt"), QFileDevice::ReadOwner));
        testenv::writeFile(t + QStringLiteral("/d/x.txt"), "old x");
        ASSERT_TRUE(QFile::setPermissions(t + QStringLiteral("/d/x.txt"), QFileDevice::ReadOwner |
                                                                              QFileDevice::WriteOwner |
                                                                              QFileDevice::ExeOwner));
        ASSERT_TRUE(QFile::link(QStringLiteral("a.txt"), t + QStringLiteral("/link")));
        QDir().mkpath(t + QStringLiteral("/empty"));
        testenv::writeFile(t + QStringLiteral("/was-file"), "a file where a folder goes");
        if (c.setUp) c.setUp(t);
        ASSERT_TRUE(ArchiveFixture::write(
            s.archive,
            ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "new a"),
                                 ArchiveFixture::file(QStringLiteral("d/x.txt"), "new x"),
                                 ArchiveFixture::file(QStringLiteral("d/y.txt"), "new y"),
                                 ArchiveFixture::file(QStringLiteral("empty"), "now a file"),
                                 ArchiveFixture::file(QStringLiteral("link"), "now a file"),
                                 ArchiveFixture::file(QStringLiteral("new/k.txt"), "new k"),
                                 ArchiveFixture::file(QStringLiteral("was-file/w.txt"), "w"), c.last})));
        const std::string before = snapshot(t);
        ScopedSeam fault(ZipUtil::moveFaultSeam(), c.fault);

        EXPECT_FALSE(ZipUtil::extract(s.archive, t));

        EXPECT_EQ(snapshot(t), before);
        EXPECT_TRUE(QFileInfo::exists(s.archive)) << "the archive is sound";
    }
}

TEST(ZipUtil, NamesFlaggedAsUtf8InTheLegacyCodePageAreReadAsSuch) {
    QStringEncoder gbk("GB18030");
    ASSERT_TRUE(gbk.isValid());
    const QByteArray legacy = gbk.encode(QStringLiteral("存档/游戏.sav"));
    const QByteArray zip = ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "alpha"),
                                                ZipFixtureEntry{legacy, "legacy", 0100644, true},
                                                ArchiveFixture::file(QStringLiteral("说明.txt"), "utf8")});
    const struct {
        const char* what;
        int volumes;
    } cases[] = {{"one file", 1}, {"split volumes", 3}, {"split inside the name", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        QString first = s.archive;
        if (c.volumes == 1) {
            ASSERT_TRUE(ArchiveFixture::write(s.archive, zip));
        } else if (c.volumes > 1) {
            first = ArchiveFixture::writeVolumes(s.archive, zip, c.volumes).value(0);
        } else {
            // The second volume begins in the middle of the legacy name.
            const qsizetype cut = zip.indexOf(legacy) + 3;
            first = s.archive + QStringLiteral(".001");
            ASSERT_TRUE(ArchiveFixture::write(first, zip.left(cut)));
            ASSERT_TRUE(ArchiveFixture::write(s.archive + QStringLiteral(".002"), zip.mid(cut)));
        }

        ASSERT_TRUE(ZipUtil::extract(first, s.target));

        EXPECT_EQ(readFile(s.target + QStringLiteral("/存档/游戏.sav")), "legacy");
        EXPECT_EQ(readFile(s.target + QStringLiteral("/a.txt")), "alpha");
        EXPECT_EQ(readFile(s.target + QStringLiteral("/说明.txt")), "utf8");
    }
}

TEST(ZipUtil, ANameThatReadsInNoCodePageIsRefusedAndTheArchiveKept) {
    Scratch s;
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "alpha"),
                                        ZipFixtureEntry{"\xff\xfe\x80.txt", "bad", 0100644, true}})));

    EXPECT_FALSE(ZipUtil::extract(s.archive, s.target));

    EXPECT_TRUE(QFileInfo::exists(s.archive));
    EXPECT_TRUE(tree(s.target).isEmpty());
}

TEST(ZipUtil, SkipsEntriesForTheFolderItself) {
    Scratch s;
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive,
        ArchiveFixture::zip({ZipFixtureEntry{"./", {}, 040755, true}, ZipFixtureEntry{".", {}, 040755, true},
                             ZipFixtureEntry{".\\", {}, 040755, true},
                             ArchiveFixture::file(QStringLiteral("./a.txt"), "alpha"),
                             ArchiveFixture::file(QStringLiteral("./sub/./b.txt"), "beta")})));

    ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));

    EXPECT_EQ(tree(s.target), (QStringList{"a.txt", "sub", "sub/b.txt"}));
    EXPECT_EQ(readFile(s.target + QStringLiteral("/sub/b.txt")), "beta");
}

TEST(ZipUtil, DeletingTheDownloadedArchiveNeverRemovesUnpackedContent) {
    const struct {
        const char* what;
        bool split;
        bool archiveInTarget;
    } cases[] = {{"x.zip holding x.zip", false, true},
                 {"volumes holding a file named as the first", true, true},
                 {"archive outside the folder", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        const QString archive = (c.archiveInTarget ? s.target : s.base) + QStringLiteral("/x.zip");
        const QString entryName = c.split ? QStringLiteral("x.zip.001") : QStringLiteral("x.zip");
        const QByteArray zip = ArchiveFixture::zip({ArchiveFixture::file(entryName, "unpacked content"),
                                                    ArchiveFixture::file(QStringLiteral("b.txt"), "beta")});
        QDir().mkpath(s.target);
        const QStringList downloaded =
            c.split ? ArchiveFixture::writeVolumes(archive, zip, 2) : QStringList{archive};
        if (!c.split) {
            ASSERT_TRUE(ArchiveFixture::write(archive, zip));
        }

        ASSERT_TRUE(ZipUtil::extract(downloaded.first(), s.target, {}, downloaded));

        if (c.archiveInTarget) {
            EXPECT_EQ(tree(s.target), (QStringList{"b.txt", entryName}));
        } else {
            EXPECT_FALSE(QFileInfo::exists(archive));
        }
        EXPECT_EQ(readFile(s.target + QLatin1Char('/') + entryName), "unpacked content");
    }

    // A failed unpacking keeps the downloaded files.
    Scratch s;
    const QString archive = s.target + QStringLiteral("/x.zip");
    QDir().mkpath(s.target);
    ASSERT_TRUE(ArchiveFixture::write(
        archive, ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("x.zip"), "content"),
                                      ArchiveFixture::file(QStringLiteral("../evil"), "evil")})));
    EXPECT_FALSE(ZipUtil::extract(archive, s.target, {}, {archive}));
    EXPECT_EQ(tree(s.target), QStringList{"x.zip"});
    EXPECT_TRUE(readFile(archive).startsWith("PK"));
}

TEST(ZipUtil, RefusesWhatDoesNotFitIntoTheFreeSpace) {
    Scratch s;
    testenv::writeFile(s.target + QStringLiteral("/a.txt"), "old a");
    // A petabyte declared; the data is small, so only the comparison can refuse it.
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive,
        ArchiveFixture::zip({ArchiveFixture::file(QStringLiteral("a.txt"), "new a"),
                             ZipFixtureEntry{"huge.bin", "tiny", 0100644, true, qint64(1) << 50}})));
    const std::string before = snapshot(s.target);
    testenv::LogCapture log;

    const Status unpacked = ZipUtil::extract(s.archive, s.target);
    const QString reason = unpacked.text();

    EXPECT_EQ(unpacked.code(), Status::Code::NoRoom);
    EXPECT_EQ(snapshot(s.target), before);
    EXPECT_TRUE(QFileInfo::exists(s.archive)) << "the archive may fit once space is freed";
    EXPECT_TRUE(reason.startsWith(QStringLiteral("磁盘空间不足"))) << reason.toStdString();
    const auto errors = log.lines("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("not enough space in " + s.target.toStdString()), std::string::npos)
        << errors[0];
}

TEST(ZipUtil, AnEntryHoldingMoreThanItDeclaresFailsTheArchiveAtOnce) {
    Scratch s;
    ASSERT_TRUE(ArchiveFixture::write(
        s.archive, ArchiveFixture::zip(
                       {ArchiveFixture::file(QStringLiteral("a.txt"), "alpha"),
                        ZipFixtureEntry{"bomb.bin", QByteArray(4 * 1024 * 1024, 'B'), 0100644, true, 10}})));
    int asked = 0;
    testenv::LogCapture log;

    EXPECT_FALSE(ZipUtil::extract(s.archive, s.target, [&] {
        ++asked;
        return false;
    }));

    EXPECT_TRUE(tree(s.target).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(s.archive)) << "damaged: fetched again";
    // Headers (3 asks), "a.txt" and its block (2), "bomb.bin": stopped at its first block.
    EXPECT_LE(asked, 8) << "the whole entry was read";
    const auto errors = log.lines("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "entry bomb.bin holds more than the 10 bytes it declares");
}

namespace {

// An archive large enough to be unpacked on several threads: `count` files of 64 KiB in folders of
// 25, each of its own bytes, then `last`.
std::vector<ZipFixtureEntry> manyEntries(int count, const std::vector<ZipFixtureEntry>& last = {}) {
    std::vector<ZipFixtureEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(
            ArchiveFixture::file(QStringLiteral("part%1/file%2.bin").arg(i / 25).arg(i),
                                 QByteArray(64 * 1024, char('a' + i % 26)) + QByteArray::number(i)));
    entries.insert(entries.end(), last.begin(), last.end());
    return entries;
}

}  // namespace

TEST(ZipUtil, ALargeArchiveOfManyEntriesUnpacksWholeOrNotAtAll) {
    const int count = 400;  // 25 MiB: four threads' worth
    {
        SCOPED_TRACE("whole");
        Scratch s;
        ASSERT_TRUE(ArchiveFixture::write(s.archive, ArchiveFixture::zip(manyEntries(count))));
        ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));
        EXPECT_EQ(tree(s.target).size(), count + count / 25);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(readFile(s.target + QStringLiteral("/part%1/file%2.bin").arg(i / 25).arg(i)),
                      QByteArray(64 * 1024, char('a' + i % 26)) + QByteArray::number(i))
                << i;
        EXPECT_TRUE(stagingLeft(s.target).isEmpty());
    }
    const struct {
        const char* what;
        ZipFixtureEntry last;
    } refused[] = {
        {"a name out of the folder at the end", ArchiveFixture::file(QStringLiteral("../x"), "evil")},
        {"a link at the end", ZipFixtureEntry{"part0", "../outside", 0120777, true}}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Scratch s;
        testenv::writeFile(s.target + QStringLiteral("/keep.txt"), "kept");
        ASSERT_TRUE(ArchiveFixture::write(s.archive, ArchiveFixture::zip(manyEntries(count, {c.last}))));
        EXPECT_FALSE(ZipUtil::extract(s.archive, s.target));
        EXPECT_EQ(tree(s.target), QStringList{"keep.txt"});
        EXPECT_TRUE(tree(s.outside).isEmpty());
    }
    {
        SCOPED_TRACE("damaged in the middle");
        Scratch s;
        testenv::writeFile(s.target + QStringLiteral("/keep.txt"), "kept");
        QByteArray zip = ArchiveFixture::zip(manyEntries(count));
        zip[zip.size() / 2] = char(zip[zip.size() / 2] ^ 0x55);
        ASSERT_TRUE(ArchiveFixture::write(s.archive, zip));
        EXPECT_FALSE(ZipUtil::extract(s.archive, s.target));
        EXPECT_EQ(tree(s.target), QStringList{"keep.txt"});
        EXPECT_FALSE(QFileInfo::exists(s.archive));
    }
}

TEST(ZipUtil, ALargeArchiveStopsAtOnceOnEveryThread) {
    Scratch s;
    testenv::writeFile(s.target + QStringLiteral("/keep.txt"), "kept");
    ASSERT_TRUE(ArchiveFixture::write(s.archive, ArchiveFixture::zip(manyEntries(400))));
    const std::string before = snapshot(s.target);
    std::atomic<int> asked{0};
    std::atomic<bool> askedAfterStop{false};
    std::atomic<bool> stopped{false};

    EXPECT_FALSE(ZipUtil::extract(s.archive, s.target, [&] {
        if (stopped) askedAfterStop = true;
        // Past the header pass (401 asks), well into the unpacking.
        if (++asked >= 600) stopped = true;
        return stopped.load();
    }));

    EXPECT_EQ(asked.load(), 600);
    EXPECT_FALSE(askedAfterStop.load());
    EXPECT_EQ(snapshot(s.target), before);
    EXPECT_TRUE(QFileInfo::exists(s.archive));
}

TEST(ZipUtil, ALargeArchiveWhereEntriesShareAPathKeepsTheLastOne) {
    Scratch s;
    auto entries = manyEntries(400, {ArchiveFixture::file(QStringLiteral("part0/file0.bin"), "the last one"),
                                     ArchiveFixture::file(QStringLiteral("part1"), "a file")});
    // part1 held files: a folder with content is not replaced by a file.
    ASSERT_TRUE(ArchiveFixture::write(s.archive, ArchiveFixture::zip(entries)));
    EXPECT_FALSE(ZipUtil::extract(s.archive, s.target));
    EXPECT_TRUE(tree(s.target).isEmpty());

    entries.pop_back();
    ASSERT_TRUE(ArchiveFixture::write(s.archive, ArchiveFixture::zip(entries)));
    ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));
    EXPECT_EQ(readFile(s.target + QStringLiteral("/part0/file0.bin")), "the last one");
}

namespace {

// The calling thread may run on the first `count` of the processors it was allowed, until the end
// of the scope. The unpacking asks for the calling thread's processors.
class ScopedAffinity {
public:
    explicit ScopedAffinity(int count) {
        sched_getaffinity(0, sizeof m_before, &m_before);
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &fewer);
                ++taken;
            }
        m_ok = sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~ScopedAffinity() { sched_setaffinity(0, sizeof m_before, &m_before); }
    bool ok() const { return m_ok; }

private:
    cpu_set_t m_before;
    bool m_ok = false;
};

int allowedProcessors() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

}  // namespace

TEST(ZipUtil, ALargeArchiveTakesAThreadPerAllowedProcessorAndReadsEachEntryOnce) {
    const int count = 1040;  // 65 MiB: four threads' worth
    Scratch s;
    const QByteArray zip = ArchiveFixture::zip(manyEntries(count));
    const int folders = (count + 24) / 25;
    const int all = allowedProcessors();
    for (const int processors : {1, 2, 3, all}) {
        SCOPED_TRACE(processors);
        if (processors > all) continue;
        const QString target = s.base + QStringLiteral("/cpus%1").arg(processors);
        ASSERT_TRUE(ArchiveFixture::write(s.archive, zip));
        std::vector<ZipUtil::StageCount> counts;
        {
            ScopedSeam probe(ZipUtil::stageProbeSeam(),
                             ZipUtil::StageProbe([&](const ZipUtil::StageCount& c) { counts.push_back(c); }));
            ScopedAffinity affinity(processors);
            ASSERT_TRUE(affinity.ok());
            ASSERT_TRUE(ZipUtil::extract(s.archive, target));
        }
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0].threads, std::min(processors, 4));
        EXPECT_EQ(counts[0].headersRead, count);
        EXPECT_EQ(tree(target).size(), count + folders);
        for (int i = 0; i < count; i += 37)
            ASSERT_EQ(readFile(target + QStringLiteral("/part%1/file%2.bin").arg(i / 25).arg(i)),
                      QByteArray(64 * 1024, char('a' + i % 26)) + QByteArray::number(i))
                << i;
    }
    if (all < 4) return;
    // Damage in each thread's run is found by that thread: nothing is unpacked, the archive goes.
    for (const double at : {0.1, 0.4, 0.6, 0.9}) {
        SCOPED_TRACE(at);
        const QString target = s.base + QStringLiteral("/damaged%1").arg(int(at * 10));
        testenv::writeFile(target + QStringLiteral("/keep.txt"), "kept");
        QByteArray damaged = zip;
        const qsizetype where = qsizetype(double(damaged.size()) * at);
        damaged[where] = char(damaged[where] ^ 0x55);
        ASSERT_TRUE(ArchiveFixture::write(s.archive, damaged));
        EXPECT_FALSE(ZipUtil::extract(s.archive, target));
        EXPECT_EQ(tree(target), QStringList{"keep.txt"});
        EXPECT_FALSE(QFileInfo::exists(s.archive));
    }
}

// The bytes, not the number of entries, decide how many threads unpack an archive: a few large
// files (disc images) are spread over the allowed processors in runs of about equal bytes, and a
// large file that cannot be shared leaves no thread without a run.
TEST(ZipUtil, FewLargeFilesAreSplitAcrossThreadsByTheirBytes) {
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * kKiB;
    const std::vector<qint64> eightDiscs(8, 8 * kMiB);
    std::vector<qint64> smallThenLarge(64, kKiB), largeThenSmall(64, kKiB);
    smallThenLarge.push_back(40 * kMiB);
    largeThenSmall.insert(largeThenSmall.begin(), 40 * kMiB);
    const struct {
        const char* what;
        const std::vector<qint64>& sizes;
        int processors;
        std::vector<qint64> runs;  // the bytes each thread was given
    } cases[] = {
        {"eight discs, four processors", eightDiscs, 4, {16 * kMiB, 16 * kMiB, 16 * kMiB, 16 * kMiB}},
        {"eight discs, three processors", eightDiscs, 3, {24 * kMiB, 24 * kMiB, 16 * kMiB}},
        {"eight discs, two processors", eightDiscs, 2, {32 * kMiB, 32 * kMiB}},
        {"a large file first", largeThenSmall, 4, {40 * kMiB, 64 * kKiB}},
        // The large file is the last entry: no run after it is left empty.
        {"a large file last", smallThenLarge, 4, {40 * kMiB + 64 * kKiB}},
    };
    const int all = allowedProcessors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.processors > all) continue;
        Scratch s;
        std::vector<ZipFixtureEntry> entries;
        for (size_t i = 0; i < c.sizes.size(); ++i)
            entries.push_back(ArchiveFixture::file(QStringLiteral("disc%1.iso").arg(i),
                                                   QByteArray(qsizetype(c.sizes[i]), char('A' + i % 26))));
        ASSERT_TRUE(ArchiveFixture::write(s.archive, ArchiveFixture::zip(entries)));
        entries.clear();
        std::vector<ZipUtil::StageCount> counts;
        {
            ScopedSeam probe(ZipUtil::stageProbeSeam(),
                             ZipUtil::StageProbe([&](const ZipUtil::StageCount& n) { counts.push_back(n); }));
            ScopedAffinity affinity(c.processors);
            ASSERT_TRUE(affinity.ok());
            ASSERT_TRUE(ZipUtil::extract(s.archive, s.target));
        }
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0].threads, int(c.runs.size()));
        EXPECT_EQ(counts[0].runBytes, c.runs);
        EXPECT_EQ(counts[0].headersRead, qint64(c.sizes.size()));
        for (size_t i = 0; i < c.sizes.size(); ++i)
            ASSERT_EQ(readFile(s.target + QStringLiteral("/disc%1.iso").arg(i)),
                      QByteArray(qsizetype(c.sizes[i]), char('A' + i % 26)))
                << i;
        QDir(s.base).removeRecursively();
    }
}
