#pragma once
// A gamepad backend whose pads the test plugs in and out. Any thread may call it (one mutex); it
// records every vibration asked of it.

#include <QString>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Gamepads.h"

namespace testenv {

class FakeGamepads : public platform::Gamepads {
public:
    struct Vibration {
        int slot;
        quint16 low;
        quint16 high;
    };

    // Puts a pad into slot (replacing one that was there) with a fresh instance id and the instance
    // GUID fakeGuid(instance id).
    void plug(int slot, const QString& name = QStringLiteral("Fake Pad"));
    // 0A1B2C3n-4D5E-6F70-8192-A3B4C5D6E7Fn with n = the instance id's last hex digit: every field
    // differs from its byte-swapped self, so a wrong byte order shows.
    static platform::DeviceGuid fakeGuid(int instanceId);
    void unplug(int slot);
    // Moves the pad in from to to in one step, as if it was replugged between two probes.
    void movePad(int from, int to);
    void unplugAll();
    // Sets what state() of slot reports; bumps the packet number.
    void setState(int slot, const platform::GamepadState& state);
    // Whether the pads can vibrate (true at first).
    void setCanVibrate(bool can);

    std::vector<Vibration> vibrations() const;
    // How many times connected() was asked, for tests of the probing itself.
    int connectedCalls() const { return m_connectedCalls.load(); }

    std::vector<platform::GamepadInfo> list() override;
    bool state(int slot, platform::GamepadState& out) override;
    // Virtual so a test can act in the middle of a probe.
    bool connected(int slot) override;
    bool setVibration(int slot, quint16 lowFrequency, quint16 highFrequency) override;

private:
    struct Pad {
        platform::GamepadInfo info;
        platform::GamepadState state;
    };

    mutable std::mutex m_mutex;
    std::array<std::optional<Pad>, kSlots> m_pads;
    std::vector<Vibration> m_vibrations;
    bool m_canVibrate = true;
    int m_nextId = 0;
    std::atomic<int> m_connectedCalls{0};
};

}  // namespace testenv
