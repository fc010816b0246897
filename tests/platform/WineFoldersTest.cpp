#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/WineFolders.h"
#include "support/TestEnv.h"

using platform::WineFolders;

TEST(WineFolders, DocumentsComeFromThePrefixOrWhereWineWillPutThem) {
    EXPECT_TRUE(WineFolders::documents(QString()).isEmpty());

    // A prefix that exists: its own record of the folder, drive C: being its drive_c.
    const QString prefix = testenv::freshDir(QStringLiteral("prefix"));
    QFile reg(prefix + QStringLiteral("/user.reg"));
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write(R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1700000000
#time=1da1b2c3d4e5f60
"Personal"="C:\\users\\someone\\Documents"
)");
    reg.close();
    EXPECT_EQ(WineFolders::documents(prefix), prefix + QStringLiteral("/drive_c/users/someone/Documents"));

    // A prefix not made yet: the profile folder is named after the user.
    const QByteArray savedUser = qgetenv("USER");
    qputenv("USER", "player");
    const QString fresh = testenv::freshDir(QStringLiteral("prefix"));
    EXPECT_EQ(WineFolders::documents(fresh), fresh + QStringLiteral("/drive_c/users/player/Documents"));
    qputenv("USER", savedUser);
}
