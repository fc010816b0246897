#include <gtest/gtest.h>

#include "support/HardwareFixture.h"
#include "system/WmiClient.h"

using testenv::HardwareFixture;

TEST(WmiClient, SelectAnswersTheHardwareClasses) {
    HardwareFixture fx;
    fx.write(QStringLiteral("/sys/class/dmi/id/product_serial"), "PF2ABC\n");
    fx.write(QStringLiteral("/sys/class/dmi/id/product_uuid"), "4c4c4544-0042\n");
    fx.write(QStringLiteral("/etc/machine-id"), "mid\n");

    const struct {
        const char* cls;
        const char* property;
        const char* condition;
        int32_t status;
        std::vector<WmiClient::Row> rows;
    } cases[] = {
        {"Win32_BIOS", "SerialNumber", "", 0, {{{QStringLiteral("SerialNumber"), QStringLiteral("PF2ABC")}}}},
        {"Win32_Processor",
         "ProcessorId",
         "",
         0,
         {{{QStringLiteral("ProcessorId"), QStringLiteral("BFEBFBFF000906EA")}}}},
        {"Win32_ComputerSystemProduct",
         "UUID",
         "",
         0,
         {{{QStringLiteral("UUID"), QStringLiteral("4c4c4544-0042")}}}},
        {"Win32_DiskDrive",
         "SerialNumber",
         "index = 0",
         0,
         {{{QStringLiteral("SerialNumber"), QStringLiteral("mid")}}}},
        {"Win32_DiskDrive",
         "SerialNumber",
         "Index='0'",
         0,
         {{{QStringLiteral("SerialNumber"), QStringLiteral("mid")}}}},
        {"Win32_DiskDrive", "SerialNumber", "index = 1", 0, {}},
        {"win32_bios", "serialnumber", "", 0, {{{QStringLiteral("serialnumber"), QStringLiteral("PF2ABC")}}}},
        {"Win32_Fan", "SerialNumber", "", WmiClient::WBEM_E_INVALID_CLASS, {}},
        {"Win32_BIOS", "Manufacturer", "", WmiClient::WBEM_E_INVALID_QUERY, {}},
        {"Win32_BIOS", "SerialNumber", "Version = 1", WmiClient::WBEM_E_INVALID_QUERY, {}},
    };
    for (const auto& c : cases) {
        std::vector<WmiClient::Row> rows;
        EXPECT_EQ(WmiClient::select(rows, QString::fromLatin1(c.cls), {QString::fromLatin1(c.property)},
                                    QString::fromLatin1(c.condition)),
                  c.status)
            << c.cls << ' ' << c.property << ' ' << c.condition;
        EXPECT_EQ(rows, c.rows) << c.cls << ' ' << c.property << ' ' << c.condition;
    }

    std::vector<WmiClient::Row> rows;
    EXPECT_EQ(WmiClient::select(rows, QStringLiteral("Win32_BIOS"), {}), WmiClient::E_INVALIDARG);
    EXPECT_EQ(WmiClient().execQuery(QStringLiteral("DELETE FROM Win32_BIOS")),
              WmiClient::WBEM_E_INVALID_QUERY);
}

// A value the system cannot give leaves the property out of the row; the object is still there.
TEST(WmiClient, UnreadablePropertyIsLeftOutOfTheRow) {
    HardwareFixture fx;
    fx.setProcessorId(std::nullopt);
    std::vector<WmiClient::Row> rows;
    ASSERT_EQ(WmiClient::select(rows, QStringLiteral("Win32_Processor"), {QStringLiteral("ProcessorId")}), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows.front().empty());
}
