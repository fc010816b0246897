#pragma once
// Readers of the four hardware identifiers behind the device id. Any thread may call them; they own
// nothing. Each returns a status (0 success, else a WMI-style HRESULT from WmiClient) and, on success
// with a value, sets `out`; on failure or when nothing was found `out` is left as it was.

#include <QString>
#include <cstdint>

class HardwareUtil {
public:
    static int32_t biosSerial(QString& out);   // Win32_BIOS.SerialNumber
    static int32_t diskSerial(QString& out);   // Win32_DiskDrive.SerialNumber, "index = 0"
    static int32_t processorId(QString& out);  // Win32_Processor.ProcessorId
    static int32_t systemUuid(QString& out);   // Win32_ComputerSystemProduct.UUID

    // Selects one property of the first object of the class that meets the condition (may be empty).
    static int32_t wmiQuery(const QString& property, const QString& className, QString& out,
                            const QString& condition = QString());
};
