#include "system/HardwareUtil.h"

#include <vector>

#include "system/WmiClient.h"

int32_t HardwareUtil::biosSerial(QString& out) {
    return wmiQuery(QStringLiteral("SerialNumber"), QStringLiteral("Win32_BIOS"), out);
}

int32_t HardwareUtil::diskSerial(QString& out) {
    return wmiQuery(QStringLiteral("SerialNumber"), QStringLiteral("Win32_DiskDrive"), out,
                    QStringLiteral("index = 0"));
}

int32_t HardwareUtil::processorId(QString& out) {
    return wmiQuery(QStringLiteral("ProcessorId"), QStringLiteral("Win32_Processor"), out);
}

int32_t HardwareUtil::systemUuid(QString& out) {
    return wmiQuery(QStringLiteral("UUID"), QStringLiteral("Win32_ComputerSystemProduct"), out);
}

int32_t HardwareUtil::wmiQuery(const QString& property, const QString& className, QString& out,
                               const QString& condition) {
    std::vector<WmiClient::Row> rows;
    const int32_t status = WmiClient::select(rows, className, QStringList{property}, condition);
    if (status != 0 || rows.empty()) return status;
    // A property the first row lacks leaves out as it was; callers see that as an empty value.
    const auto it = rows.front().find(property);
    if (it != rows.front().end()) out = it->second;
    return status;
}
