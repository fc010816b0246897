#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/HardwareInfo.h"
#include "support/HardwareFixture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"

using platform::HardwareInfo;
using testenv::HardwareFixture;

namespace {
const QString UNSET = QStringLiteral("<unset>");
const QString DMI = QStringLiteral("/sys/class/dmi/id/");
const QString DISK = QStringLiteral("/sys/devices/pci0000:00/ata1/block/sda");

QString read(bool (*reader)(QString&)) {
    QString out = UNSET;
    return reader(out) ? out : UNSET;
}
}  // namespace

// Each source is used only when the ones before it give nothing; a blank file counts as nothing.
TEST(HardwareInfo, BiosSerialAndUuidFallBackInOrder) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> files;
        const char* bios;
        const char* uuid;
    } cases[] = {
        {"dmi",
         {{"/sys/class/dmi/id/product_serial", "PF2ABC\n"},
          {"/sys/class/dmi/id/board_serial", "BOARD\n"},
          {"/sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8051-b4c04f4d4e32\n"},
          {"/etc/machine-id", "0123456789abcdef0123456789abcdef\n"}},
         "PF2ABC",
         "4c4c4544-0042-3510-8051-b4c04f4d4e32"},
        {"blank product serial",
         {{"/sys/class/dmi/id/product_serial", " \n"}, {"/sys/class/dmi/id/board_serial", "BOARD\n"}},
         "BOARD",
         nullptr},
        {"chassis", {{"/sys/class/dmi/id/chassis_serial", "CH 1\n"}}, "CH 1", nullptr},
        {"machine id",
         {{"/etc/machine-id", "0123456789abcdef0123456789abcdef\n"}},
         "0123456789abcdef0123456789abcdef",
         "0123456789abcdef0123456789abcdef"},
        {"dbus machine id", {{"/var/lib/dbus/machine-id", "fedcba\n"}}, "fedcba", "fedcba"},
        {"nothing", {}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        HardwareFixture fx;
        for (const auto& [path, content] : c.files) fx.write(QString::fromLatin1(path), content);
        EXPECT_EQ(read(&HardwareInfo::biosSerial), c.bios ? QString::fromUtf8(c.bios) : UNSET) << c.name;
        EXPECT_EQ(read(&HardwareInfo::systemUuid), c.uuid ? QString::fromUtf8(c.uuid) : UNSET) << c.name;
    }
}

// The disk is the one beneath the root file system's partition, found through the mount table.
TEST(HardwareInfo, DiskSerialOfTheDiskHoldingRoot) {
    HardwareFixture fx;
    fx.addRootDisk();
    fx.write(QStringLiteral("/etc/machine-id"), "machineid\n");
    fx.write(QStringLiteral("/run/udev/data/b8:0"),
             "S:disk/by-id/ata-X\nE:ID_SERIAL=WDC_WD10_WX11A\nE:ID_BUS=ata\n");
    EXPECT_EQ(read(&HardwareInfo::diskSerial), QStringLiteral("WDC_WD10_WX11A"));

    fx.write(DISK + QStringLiteral("/device/serial"), "  DEV-SN\n");
    EXPECT_EQ(read(&HardwareInfo::diskSerial), QStringLiteral("  DEV-SN")) << "blanks are kept";

    fx.write(DISK + QStringLiteral("/serial"), "S4EWNX0N\n");
    EXPECT_EQ(read(&HardwareInfo::diskSerial), QStringLiteral("S4EWNX0N"));

    // The partition's own files never count, nor does another mount's disk.
    fx.write(DISK + QStringLiteral("/sda2/serial"), "PARTITION\n");
    EXPECT_EQ(read(&HardwareInfo::diskSerial), QStringLiteral("S4EWNX0N"));

    fx.remove(DISK + QStringLiteral("/serial"));
    fx.remove(DISK + QStringLiteral("/device/serial"));
    fx.remove(QStringLiteral("/run/udev/data/b8:0"));
    EXPECT_EQ(read(&HardwareInfo::diskSerial), QStringLiteral("machineid"));
    fx.remove(QStringLiteral("/etc/machine-id"));
    EXPECT_EQ(read(&HardwareInfo::diskSerial), UNSET);
}

// Btrfs reports an anonymous device number, and LVM puts a mapped device over the partition.
TEST(HardwareInfo, DiskSerialThroughMountSourceAndMappedDevice) {
    HardwareFixture fx;
    fx.write(QStringLiteral("/proc/self/mountinfo"), "27 1 0:33 /@ / rw - btrfs /dev/mapper/vg-root rw\n");
    fx.link(QStringLiteral("/dev/mapper/vg-root"), QStringLiteral("../dm-0"));
    fx.write(QStringLiteral("/dev/dm-0"), "");
    const QString nvme = QStringLiteral("/sys/devices/pci0000:00/nvme/nvme0/nvme0n1");
    fx.write(nvme + QStringLiteral("/device/serial"), "NVME-SN\n");
    fx.write(nvme + QStringLiteral("/nvme0n1p3/partition"), "3\n");
    fx.write(QStringLiteral("/sys/devices/virtual/block/dm-0/dev"), "253:0\n");
    fx.link(QStringLiteral("/sys/devices/virtual/block/dm-0/slaves/nvme0n1p3"),
            QStringLiteral("../../../../pci0000:00/nvme/nvme0/nvme0n1/nvme0n1p3"));
    fx.link(QStringLiteral("/sys/class/block/dm-0"), QStringLiteral("../../devices/virtual/block/dm-0"));
    EXPECT_EQ(read(&HardwareInfo::diskSerial), QStringLiteral("NVME-SN"));
}

// Without any machine id the program keeps its own: made once, user-only, then read back unchanged.
TEST(HardwareInfo, FallbackIdIsMadeOnceAndKept) {
    HardwareFixture fx;
    const QString file = testenv::freshDir() + QStringLiteral("/Zoqari/.machine-id");
    ScopedSeam fallback(HardwareInfo::fallbackIdFileSeam(), file);
    const QString first = read(&HardwareInfo::systemUuid);
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch())
        << first.toStdString();
    EXPECT_EQ(read(&HardwareInfo::biosSerial), first);
    EXPECT_EQ(read(&HardwareInfo::diskSerial), first);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).permissions() & (QFile::ExeGroup | QFile::ExeOther),
              0);

    // The real machine id, once present, wins over the program's own.
    fx.write(QStringLiteral("/etc/machine-id"), "realid\n");
    EXPECT_EQ(read(&HardwareInfo::systemUuid), QStringLiteral("realid"));
}

TEST(HardwareInfo, RealMachineGivesStableValues) {
    ASSERT_TRUE(HardwareInfo::root().isEmpty());
    for (auto reader : {&HardwareInfo::biosSerial, &HardwareInfo::diskSerial, &HardwareInfo::processorId,
                        &HardwareInfo::systemUuid}) {
        const QString first = read(reader);
        EXPECT_NE(first, UNSET);
        EXPECT_FALSE(first.trimmed().isEmpty());
        EXPECT_EQ(read(reader), first);
    }
}
