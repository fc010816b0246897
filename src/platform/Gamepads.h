#pragma once
// The attached game controllers, in four pad slots (0 to 3) given out in connection order: a new
// pad takes the lowest free slot and keeps it until it is unplugged. Any thread may call it; one
// mutex inside each backend serialises every call. The process-wide backend owns the controller
// handles it opened.

#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>
#include <vector>

#include "base/Seam.h"

namespace platform {

// A controller's id laid out as a Windows GUID, the form in which emulators that bind pads by their
// DirectInput instance store them. Made from what the system tells about the device, so the same pad
// on the same port gets the same id in every run; two pads attached together never share one.
struct DeviceGuid {
    quint32 data1 = 0;
    quint16 data2 = 0;
    quint16 data3 = 0;
    std::array<quint8, 8> data4{};

    bool isNull() const {
        if (data1 || data2 || data3) return false;
        for (quint8 b : data4) {
            if (b) return false;
        }
        return true;
    }
    bool operator==(const DeviceGuid& o) const {
        return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && data4 == o.data4;
    }
    bool operator!=(const DeviceGuid& o) const { return !(*this == o); }
};

// One attached pad.
struct GamepadInfo {
    int slot = -1;
    QString name;
    QString guid;         // the model's id as 32 lower-case hex digits (bus, vendor, product, version)
    int instanceId = -1;  // this connection; a pad plugged in again gets a new one
    quint16 vendor = 0;
    quint16 product = 0;
    QString path;    // the device node, empty when unknown
    QString serial;  // empty when the pad reports none
    // This controller (see DeviceGuid); never null for a listed pad.
    DeviceGuid instanceGuid;
};

// A pad's state in the usual pad layout: Y of the sticks grows upwards, triggers are 0 to 255.
struct GamepadState {
    quint32 packetNumber = 0;  // grows whenever any of the fields below changed
    quint16 buttons = 0;       // GamepadButton bits
    quint8 leftTrigger = 0;
    quint8 rightTrigger = 0;
    qint16 thumbLX = 0;
    qint16 thumbLY = 0;
    qint16 thumbRX = 0;
    qint16 thumbRY = 0;
};

namespace GamepadButton {
enum : quint16 {
    DpadUp = 0x0001,
    DpadDown = 0x0002,
    DpadLeft = 0x0004,
    DpadRight = 0x0008,
    Start = 0x0010,
    Back = 0x0020,
    LeftThumb = 0x0040,
    RightThumb = 0x0080,
    LeftShoulder = 0x0100,
    RightShoulder = 0x0200,
    A = 0x1000,
    B = 0x2000,
    X = 0x4000,
    Y = 0x8000,
};
}  // namespace GamepadButton

class Gamepads {
public:
    static constexpr int kSlots = 4;

    virtual ~Gamepads() = default;

    // The attached pads, ordered by slot.
    virtual std::vector<GamepadInfo> list() = 0;
    // The pad in slot, into out; false (out untouched) when the slot is empty or out of range.
    virtual bool state(int slot, GamepadState& out) = 0;
    // Whether a pad sits in slot.
    virtual bool connected(int slot) = 0;
    // Runs the two motors (0 to 65535 each; 0 and 0 stop them) until the next call, for at most
    // about a minute. False when the slot is empty or the pad cannot vibrate.
    virtual bool setVibration(int slot, quint16 lowFrequency, quint16 highFrequency) = 0;

    // The process-wide backend: the one in the slot, by default the system's game controllers,
    // opened on first use. Never destroyed while the program runs.
    static std::shared_ptr<Gamepads> instance();
    static Seam<std::shared_ptr<Gamepads>>& seam();
};

// The backend of this platform's game-controller library.
std::shared_ptr<Gamepads> createSystemGamepads();

}  // namespace platform
