#include <gtest/gtest.h>

#include <QFile>

#include "platform/WineRegistry.h"
#include "support/TestEnv.h"

using platform::WineRegistry;

namespace {

// The shape Wine writes: escaped key paths with a time stamp, typed values, wrapped hex data, and
// keys that hold only subkeys left out.
const QByteArray kSystemReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{F0C3E5D1-1ADE-321E-8167-68EF0DE699A5}] 1700000000
#time=1da1b2c3d4e5f60
"DisplayName"="Microsoft Visual C++ 2010  x86 Redistributable - 10.0.40219"
"EstimatedSize"=dword:00004fc8
"InstallSource"=hex:43,00,3a,00,5c,00,74,00,6d,00,70,00,5c,00,76,00,63,00,\
  00,00

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Game\x6e38\x620f] 1700000001
"DisplayName"="\x6e38\x620f \"Runtime\" C:\\Program Files\\x86"
"Expand"=str(2):"%SystemRoot%\\system32"
"Multi"=str(7):"a\0b\0"
@="default \x{4e2d}\x{6587}"

[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DirectX] 1700000002
"DisplayName"="DirectX 9.0c\tJune 2010\r\n"
"Octal"="\101\0102"

[Software\\Odd\]Name] 1700000003
"Value"="x"
)";

}  // namespace

TEST(WineRegistry, ParsesKeysAndDecodesEscapes) {
    WineRegistry reg;
    ASSERT_TRUE(reg.parse(kSystemReg));
    EXPECT_EQ(reg.arch(), "win64");

    const QString uninstall = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    EXPECT_TRUE(reg.hasKey(uninstall)) << "implied by its subkeys";
    EXPECT_TRUE(reg.hasKey(QStringLiteral("SOFTWARE\\microsoft")));
    EXPECT_FALSE(reg.hasKey(QStringLiteral("Software\\Micro")));
    EXPECT_EQ(reg.subkeys(uninstall), (QStringList{"Game游戏", "{F0C3E5D1-1ADE-321E-8167-68EF0DE699A5}"}));
    EXPECT_EQ(reg.subkeys(QStringLiteral("Software")), (QStringList{"Microsoft", "Odd]Name", "Wow6432Node"}));

    const QString game = uninstall + QStringLiteral("\\game游戏");
    EXPECT_EQ(reg.stringValue(game, QStringLiteral("displayname")),
              QStringLiteral("游戏 \"Runtime\" C:\\Program Files\\x86"));
    EXPECT_EQ(reg.stringValue(game, QStringLiteral("Expand")), QStringLiteral("%SystemRoot%\\system32"));
    EXPECT_EQ(reg.stringValue(game, QString()), QStringLiteral("default 中文"));
    EXPECT_FALSE(reg.stringValue(game, QStringLiteral("Multi"))) << "not a single string";

    const QString vc = uninstall + QStringLiteral("\\{F0C3E5D1-1ADE-321E-8167-68EF0DE699A5}");
    EXPECT_EQ(reg.stringValue(vc, QStringLiteral("DisplayName")),
              QStringLiteral("Microsoft Visual C++ 2010  x86 Redistributable - 10.0.40219"));
    EXPECT_FALSE(reg.stringValue(vc, QStringLiteral("EstimatedSize")));
    EXPECT_FALSE(reg.stringValue(vc, QStringLiteral("Missing")));

    const QString dx =
        QStringLiteral("Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DirectX");
    EXPECT_EQ(reg.stringValue(dx, QStringLiteral("DisplayName")),
              QStringLiteral("DirectX 9.0c\tJune 2010\r\n"));
    EXPECT_EQ(reg.stringValue(dx, QStringLiteral("Octal")), QStringLiteral("A\b2"));
    EXPECT_EQ(reg.stringValue(QStringLiteral("Software\\Odd]Name"), QStringLiteral("Value")),
              QStringLiteral("x"));
}

TEST(WineRegistry, RejectsWhatIsNoRegistryFile) {
    WineRegistry reg;
    ASSERT_TRUE(reg.parse(kSystemReg));
    EXPECT_FALSE(reg.parse("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n"));
    EXPECT_FALSE(reg.hasKey(QStringLiteral("Software"))) << "a failed parse leaves nothing behind";
    EXPECT_FALSE(reg.load(testenv::freshDir() + QStringLiteral("/missing.reg")));

    // A value line cut short ends nothing but itself.
    ASSERT_TRUE(reg.parse("WINE REGISTRY Version 2\r\n[A\\\\B] 1\r\n\"Cut\"=\"open\r\n\"Ok\"=\"fine\"\r\n"));
    EXPECT_FALSE(reg.stringValue(QStringLiteral("A\\B"), QStringLiteral("Cut")));
    EXPECT_EQ(reg.stringValue(QStringLiteral("A\\B"), QStringLiteral("Ok")), QStringLiteral("fine"));
    EXPECT_TRUE(reg.arch().isEmpty());
}
