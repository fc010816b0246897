#include "support/FakeGamepads.h"

namespace testenv {

namespace {
bool validSlot(int slot) {
    return slot >= 0 && slot < platform::Gamepads::kSlots;
}
}  // namespace

void FakeGamepads::plug(int slot, const QString& name) {
    if (!validSlot(slot)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Pad pad;
    pad.info.slot = slot;
    pad.info.name = name;
    pad.info.instanceId = m_nextId++;
    pad.info.guid = QStringLiteral("030000005e0400008e02000010010000");
    pad.info.vendor = 0x045e;
    pad.info.product = 0x028e;
    pad.info.instanceGuid = fakeGuid(pad.info.instanceId);
    m_pads[size_t(slot)] = pad;
}

platform::DeviceGuid FakeGamepads::fakeGuid(int instanceId) {
    const quint8 n = quint8(instanceId & 0x0F);
    platform::DeviceGuid g;
    g.data1 = 0x0A1B2C30u | n;
    g.data2 = 0x4D5E;
    g.data3 = 0x6F70;
    g.data4 = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, quint8(0xF0 | n)};
    return g;
}

void FakeGamepads::unplug(int slot) {
    if (!validSlot(slot)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pads[size_t(slot)].reset();
}

void FakeGamepads::movePad(int from, int to) {
    if (!validSlot(from) || !validSlot(to) || from == to) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& source = m_pads[size_t(from)];
    if (!source) return;
    source->info.slot = to;
    m_pads[size_t(to)] = source;
    source.reset();
}

void FakeGamepads::unplugAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& pad : m_pads) pad.reset();
}

void FakeGamepads::setState(int slot, const platform::GamepadState& state) {
    if (!validSlot(slot)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& pad = m_pads[size_t(slot)];
    if (!pad) return;
    const quint32 packet = pad->state.packetNumber + 1;
    pad->state = state;
    pad->state.packetNumber = packet;
}

void FakeGamepads::setCanVibrate(bool can) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_canVibrate = can;
}

std::vector<FakeGamepads::Vibration> FakeGamepads::vibrations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vibrations;
}

std::vector<platform::GamepadInfo> FakeGamepads::list() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<platform::GamepadInfo> out;
    for (const auto& pad : m_pads) {
        if (pad) out.push_back(pad->info);
    }
    return out;
}

bool FakeGamepads::state(int slot, platform::GamepadState& out) {
    if (!validSlot(slot)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto& pad = m_pads[size_t(slot)];
    if (!pad) return false;
    out = pad->state;
    return true;
}

bool FakeGamepads::connected(int slot) {
    ++m_connectedCalls;
    if (!validSlot(slot)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pads[size_t(slot)].has_value();
}

bool FakeGamepads::setVibration(int slot, quint16 lowFrequency, quint16 highFrequency) {
    if (!validSlot(slot)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pads[size_t(slot)] || !m_canVibrate) return false;
    m_vibrations.push_back({slot, lowFrequency, highFrequency});
    return true;
}

}  // namespace testenv
