// The controllers as Windows programs see them through Wine's DirectInput: the lister's output,
// and the real lister run in the test prefix.

#include <gtest/gtest.h>

#include "emulator/PadDevices.h"
#include "platform/DirectInputPads.h"
#include "support/FakeGamepads.h"
#include "support/FakePadLister.h"
#include "support/ScopedSeam.h"
#include "support/WineTestEnv.h"

using platform::DirectInputPads;

TEST(DirectInputPads, ParsesTheListersLinesAndSkipsAnythingElse) {
    const QByteArray output =
        "{6F1D2B60-D5A0-11CF-BFC7-444553540000}\t{C216046D-0000-0000-0000-504944564944}\tGamepad F310\r\n"
        "not a controller\n"
        "{00000000-0000-0000-0000-000000000000}\t{C216046D-0000-0000-0000-504944564944}\tnull instance\n"
        "{6F1D2B61-D5A0-11CF-BFC7-444553540000}\tbroken\tbad product\n"
        "{6f1d2b62-d5a0-11cf-bfc7-444553540000}\t{028E045E-0000-0000-0000-504944564944}\tXbox 360 Pad ü\n"
        "\n";
    const auto pads = DirectInputPads::parse(output);
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(PadDevices::formatGuid(pads[0].instanceGuid),
              QStringLiteral("6F1D2B60-D5A0-11CF-BFC7-444553540000"));
    EXPECT_EQ(PadDevices::formatGuid(pads[0].productGuid),
              QStringLiteral("C216046D-0000-0000-0000-504944564944"));
    EXPECT_EQ(pads[0].name, QStringLiteral("Gamepad F310"));
    EXPECT_EQ(PadDevices::formatGuid(pads[1].instanceGuid),
              QStringLiteral("6F1D2B62-D5A0-11CF-BFC7-444553540000"));
    EXPECT_EQ(pads[1].name, QString::fromUtf8("Xbox 360 Pad ü"));
    // The bytes a Windows program keeps: Data1..Data3 little-endian, Data4 as it stands.
    EXPECT_EQ(PadDevices::guidToBytes(pads[0].instanceGuid).toHex().toUpper(),
              QByteArray("602B1D6FA0D5CF11BFC7444553540000"));
    EXPECT_TRUE(DirectInputPads::parse(QByteArray()).empty());
}

TEST(DirectInputPads, ListsWhatTheListerPrintsAndFailsWhenItCannotRun) {
    {
        testenv::FakePadLister two(std::vector<platform::DeviceGuid>{testenv::FakeGamepads::fakeGuid(3),
                                                                     testenv::FakeGamepads::fakeGuid(1)});
        const auto listed = DirectInputPads::list();
        ASSERT_TRUE(listed.ok()) << listed.status().logText().toStdString();
        const std::vector<platform::DirectInputPad>& pads = listed.value();
        ASSERT_EQ(pads.size(), 2u);
        EXPECT_EQ(pads[0].instanceGuid, testenv::FakeGamepads::fakeGuid(3));
        EXPECT_EQ(pads[1].name, QStringLiteral("Pad 1"));
    }
    {
        testenv::FakePadLister failing(std::vector<platform::DeviceGuid>{testenv::FakeGamepads::fakeGuid(0)},
                                       1);
        const auto listed = DirectInputPads::list();
        EXPECT_FALSE(listed.ok());
        EXPECT_EQ(listed.status().detail(), 1);
    }
    {
        testenv::FakePadLister missing{testenv::FakePadLister::Missing()};
        const auto listed = DirectInputPads::list();
        EXPECT_FALSE(listed.ok());
        EXPECT_FALSE(listed.status().logWords().isEmpty()) << "the runner's words, for the log";
    }
}

TEST(DirectInputPads, TheRealListerRunsInWineAndListsNoControllerHere) {
    winetest::PrefixScope scope;
    ZQ_REQUIRE_WINE(scope);
#ifndef ZQ_PAD_LISTER_PATH
    if (winetest::inCi()) FAIL() << "the controller lister was not built (no mingw-w64)";
    GTEST_SKIP() << "the controller lister was not built (no mingw-w64)";
#else
    ScopedSeam lister(DirectInputPads::listerSeam(), QStringLiteral(ZQ_PAD_LISTER_PATH));
    const auto listed = DirectInputPads::list(120000);
    ASSERT_TRUE(listed.ok()) << listed.status().reason().toStdString();
    // This machine has no game controller that Wine could see.
    EXPECT_TRUE(listed.value().empty());
#endif
}
