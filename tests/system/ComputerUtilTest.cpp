#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <cstdlib>
#include <iostream>

#include "base/CryptoUtil.h"
#include "platform/HardwareInfo.h"
#include "support/ChildEntry.h"
#include "support/HardwareFixture.h"
#include "support/HelperProgram.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "system/ComputerUtil.h"

using testenv::HardwareFixture;
using testenv::LogCapture;

namespace {
const QString BIOS = QStringLiteral("/sys/class/dmi/id/product_serial");
const QString UUID = QStringLiteral("/sys/class/dmi/id/product_uuid");

std::string decipher(const std::string& hex) {
    return std::string(CryptoUtil::aesDecryptHex(hex).c_str());  // without the zero padding
}

std::vector<std::string> decipheredInfoLines(const LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines("info")) {
        EXPECT_EQ(line.rfind("A-", 0), 0u) << line;
        EXPECT_EQ(line.find_first_not_of("0123456789abcdef", 2), std::string::npos) << line;
        out.push_back(decipher(line.substr(2)));
    }
    return out;
}

bool isDeviceId(const std::string& id) {
    return QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(QString::fromStdString(id)).hasMatch();
}
}  // namespace

// Short parts are padded with '0' to their width, long ones cut; everything is upper-cased first. The
// disk serial is supplied, so the missing disk in the fixture is never asked for.
TEST(ComputerUtil, PadsUpperCasesAndSlicesTheParts) {
    HardwareFixture fx;
    fx.write(BIOS, "123\n");
    fx.write(UUID, "abc\n");
    fx.setProcessorId(QStringLiteral("bfebfbff000906ea"));
    LogCapture log;

    EXPECT_EQ(ComputerUtil::getDeviceId3(QStringLiteral("abcdefghijklmnopqrst")), "A267039A09913DBD");
    EXPECT_TRUE(log.lines("error").empty());
    const std::vector<std::string> info = decipheredInfoLines(log);
    const std::string deviceInfo =
        "machineGuid:00000123, diskDriveSn:ABCDEFGHIJKLMNOPQRST, cpuId:BFEBFBFF000906EA, "
        "smBoisUuid:0000000000ABC";
    EXPECT_EQ(info,
              (std::vector<std::string>{deviceInfo, "generate deviceId:00000123ABCDBFEB000000000ABC",
                                        "md5_32 F58F3C5AA267039A09913DBD2F7FB22E, md5_16 A267039A09913DBD"}));

    const std::string enciphered = ComputerUtil::getDeviceInfo(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(enciphered.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(decipher(enciphered), deviceInfo);
}

// Blanks are kept as the system gives them; the UUID gives its last 12 characters; the disk is read
// when no serial is supplied.
TEST(ComputerUtil, KeepsBlanksAndReadsTheDiskWhenNoneIsStored) {
    HardwareFixture fx;
    fx.addRootDisk();
    fx.write(QStringLiteral("/sys/devices/pci0000:00/ata1/block/sda/device/serial"), "    xyz\n");
    fx.write(BIOS, "pf2abc123456\n");
    fx.write(UUID, "4c4c4544-0042-3510-ab\n");
    fx.setProcessorId(QStringLiteral("BFEB"));
    LogCapture log;
    EXPECT_EQ(ComputerUtil::getDeviceId3(QString()), "FD0E9610A16D0F62");
    EXPECT_EQ(decipheredInfoLines(log).at(1), "generate deviceId:PF2ABC12    BFEB0042-3510-AB");
    EXPECT_EQ(decipher(ComputerUtil::getDeviceInfo(QString())),
              "machineGuid:PF2ABC123456, diskDriveSn:    XYZ, cpuId:BFEB, smBoisUuid:4C4C4544-0042-3510-AB");
}

TEST(ComputerUtil, CachesOnlyASuccess) {
    HardwareFixture fx;
    fx.write(UUID, "4c4c4544-0042\n");
    {
        LogCapture log;
        EXPECT_EQ(ComputerUtil::getDeviceId3(QStringLiteral("DISK")), "");
        EXPECT_EQ(log.lines("error"),
                  std::vector<std::string>{"failed to obtain device information. ps: F, vs: 0"});
    }
    fx.write(BIOS, "SERIAL1\n");
    const std::string id = ComputerUtil::getDeviceId3(QStringLiteral("DISK"));
    ASSERT_TRUE(isDeviceId(id)) << id;
    const std::string info = ComputerUtil::getDeviceInfo(QStringLiteral("DISK"));

    // Later calls neither read nor log; the device-information text is read afresh each time.
    fx.write(BIOS, "SERIAL2\n");
    LogCapture log;
    EXPECT_EQ(ComputerUtil::getDeviceId3(QStringLiteral("OTHER")), id);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_NE(ComputerUtil::getDeviceInfo(QStringLiteral("DISK")), info);
}

// Only the first failing part, in the order F, A, B, E, is logged; both operations give "".
TEST(ComputerUtil, LogsTheFirstFailingPart) {
    const struct {
        const char* name;
        bool bios, disk, cpu, uuid;
        const char* uuidText;
        const char* letter;
    } cases[] = {
        {"nothing", false, false, false, false, "", "F"},
        {"disk", true, false, false, false, "", "A"},
        {"processor", true, true, false, false, "", "B"},
        {"uuid", true, true, true, false, "", "E"},
        {"uuid cut at a zero byte", true, true, true, true, "\0abc\n", "E"},
    };
    for (const auto& c : cases) {
        HardwareFixture fx;
        if (c.bios) fx.write(BIOS, "SERIAL\n");
        if (c.uuid) fx.write(UUID, QByteArray(c.uuidText, 5));
        if (!c.cpu) fx.setProcessorId(std::nullopt);
        const QString disk = c.disk ? QStringLiteral("DISK") : QString();
        const std::vector<std::string> expected{std::string("failed to obtain device information. ps: ") +
                                                c.letter + ", vs: 0"};
        {
            LogCapture log;
            EXPECT_EQ(ComputerUtil::getDeviceId3(disk), "") << c.name;
            EXPECT_EQ(log.lines("error"), expected) << c.name;
            EXPECT_TRUE(log.lines("info").empty()) << c.name;
        }
        LogCapture log;
        EXPECT_EQ(ComputerUtil::getDeviceInfo(disk), "") << c.name;
        EXPECT_EQ(log.lines("error"), expected) << c.name;
    }
}

// Run in a process of its own by the test below (no test itself): prints this process's id of the
// real machine; exits 1 when it is no device id.
ZQ_CHILD_ENTRY(ReportRealDeviceId) {
    const char* fallback = std::getenv("ZQ_DEVICE_ID_FALLBACK");
    if (!fallback) return 2;
    ScopedSeam fallbackSeam(platform::HardwareInfo::fallbackIdFileSeam(), QString::fromUtf8(fallback));
    ScopedSeam freshCache(ComputerUtil::cacheSeam(), std::make_shared<ComputerUtil::IdCache>());
    const std::string id = ComputerUtil::getDeviceId3(QString());
    std::cout << "DEVICE_ID=" << id << std::endl;
    return isDeviceId(id) ? 0 : 1;
}

// The real machine, an ordinary user or a container alike, gives a non-empty id that is the same on
// every computation, in this process and in another one.
TEST(ComputerUtil, RealDeviceIdIsStable) {
    const QString fallback = testenv::freshDir() + QStringLiteral("/.machine-id");
    ScopedSeam fallbackSeam(platform::HardwareInfo::fallbackIdFileSeam(), fallback);
    // Each computation from scratch, in a cache of its own.
    const auto computed = [] {
        ScopedSeam freshCache(ComputerUtil::cacheSeam(), std::make_shared<ComputerUtil::IdCache>());
        return ComputerUtil::getDeviceId3(QString());
    };
    const std::string first = computed();
    const std::string second = computed();
    EXPECT_FALSE(ComputerUtil::getDeviceInfo(QString()).empty());
    EXPECT_TRUE(isDeviceId(first)) << first;
    EXPECT_EQ(second, first);

    // The child's whole output and its end within the one bound.
    const QDeadlineTimer bound(60000);
    testenv::HelperProgram child(testenv::childCommand("ReportRealDeviceId"),
                                 {testenv::HelperProgram::Output::Read,
                                  testenv::HelperProgram::Errors::Discard,
                                  {{"ZQ_DEVICE_ID_FALLBACK", fallback}}});
    const QString out = QString::fromUtf8(child.readAll(int(bound.remainingTime())));
    ASSERT_TRUE(child.wait(int(bound.remainingTime())));
    // The child computed an id and found it well formed.
    EXPECT_EQ(child.endSignal(), 0);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("DEVICE_ID=(\\S*)")).match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_EQ(m.captured(1).toStdString(), first);
}
