// The attached pads as the pad-wiring launchers see them, and the file those launchers edit.

#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "emulator/Emulator.h"
#include "emulator/PadDevices.h"
#include "support/FakeGamepads.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "base/AppPaths.h"

TEST(PadDevices, ListsPadsInSlotOrderWithTheirGuids) {
    testenv::FakeGamepads fake;
    fake.plug(2);  // instance id 0
    fake.plug(0);  // instance id 1
    const PadDevices pads(fake);
    ASSERT_EQ(pads.count(), 2);
    EXPECT_EQ(pads.devices()[0].slot, 0);

    EXPECT_EQ(pads.guidString(0), QStringLiteral("0A1B2C31-4D5E-6F70-8192-A3B4C5D6E7F1"));
    EXPECT_EQ(pads.guidString(1), QStringLiteral("0A1B2C30-4D5E-6F70-8192-A3B4C5D6E7F0"));
    // Data1, Data2 and Data3 little-endian, then Data4 as it stands.
    EXPECT_EQ(pads.guidBytes(0).toHex().toUpper(), QByteArray("312C1B0A5E4D706F8192A3B4C5D6E7F1"));

    for (int outside : {-1, 2, 4}) {
        EXPECT_EQ(pads.guidString(outside), QStringLiteral("00000000-0000-0000-0000-000000000000"))
            << outside;
        EXPECT_EQ(pads.guidBytes(outside), QByteArray(16, '\0')) << outside;
    }
    EXPECT_EQ(PadDevices(*std::make_shared<testenv::FakeGamepads>()).count(), 0);
}

TEST(PadDevices, WiringFileIsTheFirstItemsTargetInsideTheEmulatorFolder) {
    ScopedSeam appDir(APP_DIR, testenv::freshDir(QStringLiteral("pads-app")));
    db::Emulator row;
    row.id = 1250001;
    row.emu_type = 125;
    row.name = "fceux";
    Emulator probe(row);
    ASSERT_TRUE(QDir().mkpath(probe.emuDir + QStringLiteral("/cfg")));
    // Names as the emulator wrote them, in another case than the catalogue's.
    testenv::writeFile(probe.emuDir + QStringLiteral("/Fceux-Win.CFG"));
    testenv::writeFile(probe.emuDir + QStringLiteral("/cfg/Pad.INI"));

    const struct {
        const char* keyConfigs;
        QString file;  // below the emulator folder; empty for none
    } cases[] = {
        {R"([{"source":"a","target":"fceux.cfg"},{"source":"b","target":"other.cfg"}])", "fceux.cfg"},
        {R"([{"defaultsource":null,"source":"a","target":"cfg\\fceux.cfg"}])", "cfg/fceux.cfg"},
        {R"([{"source":"a","target":"..\\outside.cfg"}])", ""},
        {R"([{"source":"a","target":"/etc/passwd"}])", ""},
        {R"([{"source":"a","target":""}])", ""},
        {R"([{"source":"a"}])", ""},
        {R"([1])", ""},
        {R"([])", ""},
        {R"({"target":"fceux.cfg"})", ""},
        {"not json", ""},
        // The configuration copy's case-insensitive lookup: the existing file, not a second one.
        {R"([{"source":"a","target":"fceux-win.cfg"}])", "Fceux-Win.CFG"},
        {R"([{"source":"a","target":"CFG\\pad.ini"}])", "cfg/Pad.INI"},
    };
    for (const auto& c : cases) {
        row.key_configs = c.keyConfigs;
        const Emulator launcher(row);
        EXPECT_EQ(PadDevices::wiringFile(launcher),
                  c.file.isEmpty() ? QString() : launcher.emuDir + '/' + c.file)
            << c.keyConfigs;
    }
}
