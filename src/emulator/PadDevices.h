#pragma once
// The game controllers attached when it was made, for the launchers that tell an emulator which pads
// are there. Pad i is the i-th listed controller, in slot order. Made on the stack of one launcher
// hook on the launch thread; it holds copies of the pads' data and no device handle.

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/DirectInputPads.h"
#include "platform/Gamepads.h"

class Emulator;

class PadDevices {
public:
    // The pads of the process-wide backend.
    PadDevices();
    explicit PadDevices(platform::Gamepads& backend);
    // The controllers as Wine's DirectInput lists them, in its order.
    explicit PadDevices(const std::vector<platform::DirectInputPad>& pads);

    // The controllers a Windows emulator sees in the Wine prefix, with the GUIDs it binds pads by
    // (see platform::DirectInputPads). False, with a log line, when the lister cannot run or lists
    // none: then no wiring can match a device, and the emulator's files are left as they are.
    static bool seenThroughWine(PadDevices* out);

    int count() const { return int(m_devices.size()); }
    const std::vector<platform::GamepadInfo>& devices() const { return m_devices; }

    // The pad's instance id as 36 upper-case hex characters without braces
    // (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX); all zeros for an index outside the list.
    QString guidString(int index) const;
    // The same id as the 16 bytes of the structure in a Windows program's memory: Data1, Data2 and
    // Data3 little-endian, then the eight bytes of Data4. All zeros outside the list.
    QByteArray guidBytes(int index) const;

    static QString formatGuid(const platform::DeviceGuid& guid);
    static QByteArray guidToBytes(const platform::DeviceGuid& guid);

    // The emulator's own file that pad wiring edits: the target of the first item of the row's
    // key_configs, inside the emulator folder. Empty, with a log line, when there is no such item or
    // the target would lead outside the folder.
    static QString wiringFile(const Emulator& launcher);

private:
    platform::DeviceGuid guidAt(int index) const;

    std::vector<platform::GamepadInfo> m_devices;
};
