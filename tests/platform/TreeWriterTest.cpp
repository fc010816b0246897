#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/TreeWriter.h"
#include "support/TestEnv.h"

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// The umask in force while this lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

}  // namespace

// A folder's mode set after its content loses what the umask takes, as a file's does when it is made.
TEST(TreeWriter, FolderModesLoseWhatTheUmaskTakesAsFileModesDo) {
    const struct {
        mode_t umask;
        int mode;
        mode_t folder, file;
    } cases[] = {
        {022, 0777, 0755, 0755}, {027, 0777, 0750, 0750}, {077, 0755, 0700, 0700}, {0, 0775, 0775, 0775}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " mode " << c.mode);
        const QString root = testenv::freshDir(QStringLiteral("tree"));
        ScopedUmask mask(c.umask);
        platform::TreeWriter writer(root);
        ASSERT_TRUE(writer.makeDir(QStringLiteral("a/b")));
        ASSERT_TRUE(writer.openFile(QStringLiteral("a/b/f"), c.mode));
        ASSERT_TRUE(writer.closeFile(0, 0, 0, 0));
        ASSERT_TRUE(writer.setDirAttributes(QStringLiteral("a/b"), c.mode, 0, 0, 0, 0));
        ASSERT_TRUE(writer.setDirAttributes(QStringLiteral("a"), c.mode, 0, 0, 0, 0));
        EXPECT_EQ(modeOf(root + QStringLiteral("/a/b/f")), c.file);
        EXPECT_EQ(modeOf(root + QStringLiteral("/a/b")), c.folder);
        EXPECT_EQ(modeOf(root + QStringLiteral("/a")), c.folder);
    }
}

// A durable write replaces what has the name, a link included, and never writes through the link.
TEST(TreeWriter, WritesAFileDurablyInPlaceOfWhatHadItsName) {
    const QString root = testenv::freshDir(QStringLiteral("tree"));
    const QString outside = testenv::freshDir(QStringLiteral("outside")) + QStringLiteral("/mine.txt");
    testenv::writeFile(outside, "mine");
    testenv::writeFile(root + QStringLiteral("/old.txt"), "old");
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/link.txt")));
    // A temporary file of an attempt a kill stopped, and a link planted under that name.
    testenv::writeFile(root + QStringLiteral("/old.txt.tmp"), "half");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/sub/new.txt.tmp")));

    platform::TreeWriter writer(root);
    ASSERT_TRUE(writer.writeDurably(QStringLiteral("old.txt"), "replaced"));
    ASSERT_TRUE(writer.writeDurably(QStringLiteral("link.txt"), "a file now"));
    ASSERT_TRUE(writer.writeDurably(QStringLiteral("sub/new.txt"), QByteArray("with\0zero", 9)));
    ASSERT_TRUE(writer.syncDir(QString()));
    ASSERT_TRUE(writer.syncDir(QStringLiteral("sub")));

    EXPECT_EQ(testenv::readFile(root + QStringLiteral("/old.txt")), "replaced");
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/link.txt")).isSymLink());
    EXPECT_EQ(testenv::readFile(root + QStringLiteral("/link.txt")), "a file now");
    EXPECT_EQ(testenv::readFile(root + QStringLiteral("/sub/new.txt")), QByteArray("with\0zero", 9));
    EXPECT_EQ(testenv::readFile(outside), "mine");
    EXPECT_EQ(modeOf(root + QStringLiteral("/sub/new.txt")), mode_t(0600));
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"link.txt", "old.txt", "sub"}));
    EXPECT_EQ(
        QDir(root + QStringLiteral("/sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"new.txt"});

    // Nothing is written through a link where a folder of the path goes.
    ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), root + QStringLiteral("/away")));
    EXPECT_FALSE(writer.writeDurably(QStringLiteral("away/x.txt"), "x"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(outside).path() + QStringLiteral("/x.txt")));
}
