#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/SystemSummary.h"
#include "support/TestEnv.h"

using platform::SystemSummary;

namespace {

using testenv::writeFile;

void addPciDevice(const QString& root, const QString& address, const char* cls, const char* vendor,
                  const char* device) {
    const QString dir = root + QStringLiteral("/sys/bus/pci/devices/") + address;
    writeFile(dir + QStringLiteral("/class"), QByteArray(cls) + "\n");
    writeFile(dir + QStringLiteral("/vendor"), QByteArray(vendor) + "\n");
    writeFile(dir + QStringLiteral("/device"), QByteArray(device) + "\n");
}

// A machine with a network card between two display controllers, one of which the name table lacks.
QString machineTree(bool withNameTable) {
    const QString root = testenv::freshDir(QStringLiteral("summary"));
    writeFile(
        root + QStringLiteral("/proc/cpuinfo"),
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\n\n"
        "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\n");
    addPciDevice(root, QStringLiteral("0000:01:00.0"), "0x030000", "0x10de", "0x1b80");
    addPciDevice(root, QStringLiteral("0000:00:1f.6"), "0x020000", "0x8086", "0x15bc");
    addPciDevice(root, QStringLiteral("0000:00:02.0"), "0x038000", "0x8086", "0x3e92");
    if (withNameTable)
        writeFile(root + QStringLiteral("/usr/share/misc/pci.ids"),
                  "# comment\n"
                  "10de  NVIDIA Corporation\n"
                  "\t1b80  GP104 [GeForce GTX 1080]\n"
                  "\t\t1043 8591  GeForce GTX 1080 OEM\n"
                  "8086  Intel Corporation\n"
                  "\t15bc  Ethernet Connection I219-V\n"
                  "C 03  Display controller\n"
                  "\t00  VGA compatible controller\n");
    return root;
}

}  // namespace

TEST(SystemSummary, ReadsProcessorAndDisplayControllersInBusOrder) {
    const SystemSummary named(machineTree(true));
    EXPECT_EQ(named.processorName(), QStringLiteral("Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz"));
    // The network card is left out; an adapter the table does not know keeps its ids.
    EXPECT_EQ(named.graphicsAdapters(),
              QStringList({QStringLiteral("8086:3e92"),
                           QStringLiteral("NVIDIA Corporation GP104 [GeForce GTX 1080]")}));

    const SystemSummary bare(machineTree(false));
    EXPECT_EQ(bare.graphicsAdapters(),
              QStringList({QStringLiteral("8086:3e92"), QStringLiteral("10de:1b80")}));
}

TEST(SystemSummary, EmptyTreeGivesNothing) {
    const SystemSummary empty(testenv::freshDir(QStringLiteral("empty")));
    EXPECT_TRUE(empty.processorName().isEmpty());
    EXPECT_TRUE(empty.graphicsAdapters().isEmpty());
}

TEST(SystemSummary, ProcessorNameOfOtherArchitectures) {
    const QString root = testenv::freshDir(QStringLiteral("arm"));
    writeFile(root + QStringLiteral("/proc/cpuinfo"),
              "Processor\t: ARMv7 Processor rev 4 (v7l)\nmodel name\t: \nBogoMIPS\t: 38.40\n");
    EXPECT_EQ(SystemSummary(root + QStringLiteral("/")).processorName(),
              QStringLiteral("ARMv7 Processor rev 4 (v7l)"));
}

TEST(SystemSummary, Bitness) {
    const struct {
        const char* arch;
        int bits;
    } cases[] = {{"x86_64", 64}, {"ia64", 64}, {"arm64", 64}, {"i386", 32}, {"arm", 32}, {"", 32}};
    for (const auto& c : cases)
        EXPECT_EQ(SystemSummary::bitsOf(QString::fromLatin1(c.arch)), c.bits) << c.arch;
    EXPECT_TRUE(SystemSummary::nativeBits() == 32 || SystemSummary::nativeBits() == 64);
}
