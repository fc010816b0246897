#include <gtest/gtest.h>

#include <QDir>
#include <cerrno>

#include "platform/DiskRoom.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnv.h"

using Cause = WriteFailure::Cause;

// A small file system of its own: its room is what the kernel says of it, also for a folder not
// made yet, and a refusal for room is told apart by what is left (bytes or files).
TEST(DiskRoom, TellsTheRoomOfAFileSystemAndWhatARefusalWasFor) {
    const QString root = testenv::freshDir(QStringLiteral("room"));
    testenv::SmallFileSystem fs(root, 1024 * 1024, 40);
    ZQ_REQUIRE_MOUNT(fs);

    const std::optional<platform::DiskRoom> room = platform::diskRoom(root + QStringLiteral("/not/made/yet"));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->nameMax, 255);
    EXPECT_GT(room->filesFree, 0);
    EXPECT_LE(room->filesFree, 40);
    EXPECT_GT(room->bytesFree, 0);
    EXPECT_LE(room->bytesFree, 1024 * 1024);

    EXPECT_EQ(platform::fullCauseOf(EACCES, root), Cause::None);
    EXPECT_EQ(platform::fullCauseOf(EDQUOT, root), Cause::Quota);
    EXPECT_EQ(platform::fullCauseOf(ENOSPC, root), Cause::NoSpace);
    ASSERT_GT(testenv::SmallFileSystem::fillFiles(root), 0);
    EXPECT_EQ(platform::diskRoom(root)->filesFree, 0);
    EXPECT_EQ(platform::fullCauseOf(ENOSPC, root + QStringLiteral("/below")), Cause::NoMoreFiles);
}

TEST(DiskRoom, NothingToAskForNoPath) {
    EXPECT_FALSE(platform::diskRoom(QString()));
}
