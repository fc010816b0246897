#include <gtest/gtest.h>

#include "support/HardwareFixture.h"
#include "system/HardwareUtil.h"
#include "system/WmiClient.h"

using testenv::HardwareFixture;

TEST(HardwareUtil, ReadersGiveTheFourParts) {
    HardwareFixture fx;
    fx.addRootDisk();
    fx.write(QStringLiteral("/sys/devices/pci0000:00/ata1/block/sda/device/serial"), "wd-wx11\n");
    fx.write(QStringLiteral("/sys/class/dmi/id/product_serial"), "123\n");
    fx.write(QStringLiteral("/sys/class/dmi/id/product_uuid"), "4c4c4544-0042\n");
    const struct {
        int32_t (*reader)(QString&);
        const char* value;
    } cases[] = {{&HardwareUtil::biosSerial, "123"},
                 {&HardwareUtil::diskSerial, "wd-wx11"},
                 {&HardwareUtil::processorId, "BFEBFBFF000906EA"},
                 {&HardwareUtil::systemUuid, "4c4c4544-0042"}};
    for (const auto& c : cases) {
        QString out;
        EXPECT_EQ(c.reader(out), 0);
        EXPECT_EQ(out, QString::fromLatin1(c.value));
    }
}

// Nothing found, no object, or a failed query: the caller's text stays as it was.
TEST(HardwareUtil, WmiQueryLeavesOutputOnFailureOrNoValue) {
    HardwareFixture fx;  // no files at all
    const QString before = QStringLiteral("keep");
    const struct {
        const char* property;
        const char* cls;
        const char* condition;
        int32_t status;
    } cases[] = {
        {"SerialNumber", "Win32_BIOS", "", 0},
        {"SerialNumber", "Win32_DiskDrive", "index = 3", 0},
        {"SerialNumber", "Win32_NoSuchClass", "", WmiClient::WBEM_E_INVALID_CLASS},
    };
    for (const auto& c : cases) {
        QString out = before;
        EXPECT_EQ(HardwareUtil::wmiQuery(QString::fromLatin1(c.property), QString::fromLatin1(c.cls), out,
                                         QString::fromLatin1(c.condition)),
                  c.status)
            << c.cls;
        EXPECT_EQ(out, before) << c.cls;
    }
}
