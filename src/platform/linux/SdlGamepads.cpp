// The game controllers through SDL2's game-controller layer. Only the controller subsystem is
// started (no video, no audio), and SDL's own event queue is switched off: every call asks SDL to
// look for new and lost devices and then reads the opened controllers directly. SDL itself is
// loaded on the first call (see SdlLibrary); without it there are no pads.

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <array>
#include <mutex>

#include "base/Log.h"
#include "platform/Gamepads.h"
#include "platform/linux/SdlLibrary.h"

namespace platform {
namespace {

// SDL's longest rumble; a caller that wants it longer calls again, as a pad test does all the time.
constexpr Uint32 kRumbleMs = 0xFFFF;

struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    GamepadState last;
};

qint16 flipY(Sint16 v) {
    // SDL's Y grows downwards; -(-32768) does not fit, so the far end maps to the far end.
    return v == -32768 ? qint16(32767) : qint16(-v);
}

quint8 triggerByte(Sint16 v) {
    const int clamped = std::clamp(int(v), 0, 32767);
    return quint8((clamped * 255 + 16383) / 32767);
}

bool sameInputs(const GamepadState& a, const GamepadState& b) {
    return a.buttons == b.buttons && a.leftTrigger == b.leftTrigger && a.rightTrigger == b.rightTrigger &&
           a.thumbLX == b.thumbLX && a.thumbLY == b.thumbLY && a.thumbRX == b.thumbRX &&
           a.thumbRY == b.thumbRY;
}

// Where the device is plugged in, as the kernel names it: the "phys" text of an input device (for
// instance "usb-0000:00:14.0-2/input0"), or the USB interface folder of a raw HID device. It stays the
// same for the same port across replugs and restarts, while the node's number does not. Empty when
// unknown.
QString physicalLocation(const QString& devicePath) {
    const QString node = QFileInfo(devicePath).fileName();
    if (node.isEmpty()) return QString();
    if (node.startsWith(QLatin1String("event")) || node.startsWith(QLatin1String("js"))) {
        QFile phys(QStringLiteral("/sys/class/input/") + node + QStringLiteral("/device/phys"));
        if (phys.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(phys.read(256)).trimmed();
            if (!text.isEmpty()) return QStringLiteral("phys:") + text;
        }
    }
    if (node.startsWith(QLatin1String("hidraw"))) {
        const QString device =
            QFileInfo(QStringLiteral("/sys/class/hidraw/") + node + QStringLiteral("/device"))
                .canonicalFilePath();
        // The last folder is the HID instance, numbered anew on every plug; its parent is the port.
        if (!device.isEmpty()) return QStringLiteral("sys:") + QFileInfo(device).path();
    }
    return QString();
}

// A name-based id (the layout of an RFC 4122 version 5 UUID) for the seed: equal seeds, equal ids.
DeviceGuid guidFromSeed(const QByteArray& seed) {
    const QByteArray h =
        QCryptographicHash::hash(QByteArrayLiteral("zoqari-gamepad\n") + seed, QCryptographicHash::Sha1);
    std::array<quint8, 16> b{};
    for (size_t i = 0; i < b.size(); ++i) b[i] = quint8(h.at(int(i)));
    b[6] = quint8((b[6] & 0x0F) | 0x50);
    b[8] = quint8((b[8] & 0x3F) | 0x80);
    DeviceGuid g;
    g.data1 = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
    g.data2 = quint16(b[4] << 8 | b[5]);
    g.data3 = quint16(b[6] << 8 | b[7]);
    for (size_t i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
    return g;
}

// What tells this controller apart, most lasting first: its serial number, the port it sits in, its
// device node, and only then its slot (SDL's virtual pads have nothing else).
QByteArray identitySeed(const GamepadInfo& info) {
    QByteArray seed = info.guid.toLatin1() + '\n';
    if (!info.serial.isEmpty()) return seed + "serial:" + info.serial.toUtf8();
    const QString location = physicalLocation(info.path);
    if (!location.isEmpty()) return seed + location.toUtf8();
    if (!info.path.isEmpty()) return seed + "path:" + info.path.toUtf8();
    return seed + "slot:" + QByteArray::number(info.slot);
}

class SdlGamepads : public Gamepads {
public:
    ~SdlGamepads() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Pad& pad : m_slots) close(pad);
        if (m_ready) m_sdl->QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    std::vector<GamepadInfo> list() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<GamepadInfo> out;
        if (!refresh()) return out;
        QSet<QByteArray> seeds;
        for (int slot = 0; slot < kSlots; ++slot) {
            const Pad& pad = m_slots[size_t(slot)];
            if (!pad.controller) continue;
            GamepadInfo info;
            info.slot = slot;
            info.instanceId = int(pad.id);
            info.name = text(m_sdl->GameControllerName(pad.controller));
            SDL_Joystick* joystick = m_sdl->GameControllerGetJoystick(pad.controller);
            char guid[33] = {};
            m_sdl->JoystickGetGUIDString(m_sdl->JoystickGetGUID(joystick), guid, int(sizeof guid));
            info.guid = QString::fromLatin1(guid);
            info.vendor = m_sdl->GameControllerGetVendor(pad.controller);
            info.product = m_sdl->GameControllerGetProduct(pad.controller);
            info.path = text(m_sdl->GameControllerPath(pad.controller));
            info.serial = text(m_sdl->GameControllerGetSerial(pad.controller));
            // Two pads of one model without a serial can share a port name (a Bluetooth adapter's);
            // they still get ids of their own.
            const QByteArray identity = identitySeed(info);
            QByteArray seed = identity;
            for (int n = 2; seeds.contains(seed); ++n) {
                seed = identity + '#' + QByteArray::number(n);
            }
            seeds.insert(seed);
            info.instanceGuid = guidFromSeed(seed);
            out.push_back(info);
        }
        return out;
    }

    bool state(int slot, GamepadState& out) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Pad* pad = padAt(slot);
        if (!pad) return false;
        GamepadState now = pad->last;
        now.buttons = buttons(pad->controller);
        now.leftTrigger =
            triggerByte(m_sdl->GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        now.rightTrigger =
            triggerByte(m_sdl->GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        now.thumbLX = m_sdl->GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_LEFTX);
        now.thumbLY = flipY(m_sdl->GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_LEFTY));
        now.thumbRX = m_sdl->GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_RIGHTX);
        now.thumbRY = flipY(m_sdl->GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_RIGHTY));
        if (!sameInputs(now, pad->last)) ++now.packetNumber;
        pad->last = now;
        out = now;
        return true;
    }

    bool connected(int slot) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return padAt(slot) != nullptr;
    }

    bool setVibration(int slot, quint16 lowFrequency, quint16 highFrequency) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Pad* pad = padAt(slot);
        if (!pad) return false;
        return m_sdl->GameControllerRumble(pad->controller, lowFrequency, highFrequency, kRumbleMs) == 0;
    }

private:
    static QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

    quint16 buttons(SDL_GameController* c) const {
        static constexpr struct {
            SDL_GameControllerButton button;
            quint16 bit;
        } kMap[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, GamepadButton::DpadUp},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GamepadButton::DpadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GamepadButton::DpadLeft},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GamepadButton::DpadRight},
            {SDL_CONTROLLER_BUTTON_START, GamepadButton::Start},
            {SDL_CONTROLLER_BUTTON_BACK, GamepadButton::Back},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, GamepadButton::LeftThumb},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GamepadButton::RightThumb},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GamepadButton::LeftShoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GamepadButton::RightShoulder},
            {SDL_CONTROLLER_BUTTON_A, GamepadButton::A},
            {SDL_CONTROLLER_BUTTON_B, GamepadButton::B},
            {SDL_CONTROLLER_BUTTON_X, GamepadButton::X},
            {SDL_CONTROLLER_BUTTON_Y, GamepadButton::Y},
        };
        quint16 bits = 0;
        for (const auto& m : kMap) {
            if (m_sdl->GameControllerGetButton(c, m.button)) bits |= m.bit;
        }
        return bits;
    }

    // Lock held. Loads SDL and starts its controller subsystem once; a failure is logged once and
    // leaves no pads.
    bool ensureInit() {
        if (m_initTried) return m_ready;
        m_initTried = true;
        Result<std::shared_ptr<const SdlLibrary>> loaded = SdlLibrary::load(SdlLibrary::fileSeam().get());
        if (!loaded) {
            LOG_WARN("gamepads unavailable: {}", loaded.status().logWords());
            return false;
        }
        m_sdl = std::move(loaded).value();
        // Pads keep working while another program (a running game) has the focus.
        m_sdl->SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // SDL would otherwise take over SIGINT and SIGTERM, which belong to the program.
        m_sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (m_sdl->InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            LOG_WARN("gamepads unavailable: {}", m_sdl->GetError());
            return false;
        }
        // Nobody reads SDL's queue: the state is read from the controllers themselves.
        m_sdl->JoystickEventState(SDL_IGNORE);
        m_sdl->GameControllerEventState(SDL_IGNORE);
        m_ready = true;
        return true;
    }

    void close(Pad& pad) {
        if (pad.controller) m_sdl->GameControllerClose(pad.controller);
        pad = Pad();
    }

    // Lock held. Lets SDL notice plugged and unplugged devices, frees the slots of lost pads and gives
    // each new pad the lowest free slot. A fifth pad waits until a slot is free.
    bool refresh() {
        if (!ensureInit()) return false;
        m_sdl->GameControllerUpdate();
        for (Pad& pad : m_slots) {
            if (pad.controller && !m_sdl->GameControllerGetAttached(pad.controller)) {
                LOG_INFO("gamepad removed: {}", pad.id);
                close(pad);
            }
        }
        const int count = m_sdl->NumJoysticks();
        for (int index = 0; index < count; ++index) {
            if (!m_sdl->IsGameController(index)) continue;
            const SDL_JoystickID id = m_sdl->JoystickGetDeviceInstanceID(index);
            const bool known = std::any_of(m_slots.begin(), m_slots.end(),
                                           [id](const Pad& p) { return p.controller && p.id == id; });
            if (known) continue;
            auto freeSlot =
                std::find_if(m_slots.begin(), m_slots.end(), [](const Pad& p) { return !p.controller; });
            if (freeSlot == m_slots.end()) break;
            SDL_GameController* controller = m_sdl->GameControllerOpen(index);
            if (!controller) {
                LOG_WARN("gamepad {} cannot be opened: {}", index, m_sdl->GetError());
                continue;
            }
            freeSlot->controller = controller;
            freeSlot->id = id;
            LOG_INFO("gamepad added: slot {}, {}", int(freeSlot - m_slots.begin()),
                     text(m_sdl->GameControllerName(controller)));
        }
        return true;
    }

    // Lock held. The pad in slot after a refresh, or null.
    Pad* padAt(int slot) {
        if (slot < 0 || slot >= kSlots || !refresh()) return nullptr;
        Pad& pad = m_slots[size_t(slot)];
        return pad.controller ? &pad : nullptr;
    }

    std::mutex m_mutex;
    bool m_initTried = false;
    bool m_ready = false;
    std::shared_ptr<const SdlLibrary> m_sdl;  // set once loaded, then never changed
    std::array<Pad, kSlots> m_slots;
};

}  // namespace

std::shared_ptr<Gamepads> createSystemGamepads() {
    return std::make_shared<SdlGamepads>();
}

}  // namespace platform
