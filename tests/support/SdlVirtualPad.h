#pragma once
// One of SDL's virtual game controllers, attached while the object lives, with the motor speeds it
// was last given. SDL's controller subsystem must be running (a system gamepad backend that listed its
// pads once starts it). Test thread only.

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <atomic>

namespace testenv {

class SdlVirtualPad {
public:
    // SDL hands a pair to the device only when it differs from the pad's current one (a repeat just
    // extends the rumble's time), so a pad that was only ever told (0, 0) still reads 0 here.
    struct Rumble {
        std::atomic<int> low{0};
        std::atomic<int> high{0};
        std::atomic<int> calls{0};
    };

    explicit SdlVirtualPad(const char* name) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        desc.userdata = &rumble;
        desc.Rumble = [](void* data, Uint16 low, Uint16 high) {
            auto* r = static_cast<Rumble*>(data);
            r->low = low;
            r->high = high;
            ++r->calls;
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) {
            m_id = SDL_JoystickGetDeviceInstanceID(index);
            m_joystick = SDL_JoystickOpen(index);
        }
    }
    ~SdlVirtualPad() { detach(); }
    SdlVirtualPad(const SdlVirtualPad&) = delete;
    SdlVirtualPad& operator=(const SdlVirtualPad&) = delete;

    bool ok() const { return m_joystick != nullptr; }
    // Unplugs the pad.
    void detach() {
        if (!m_joystick) return;
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id) SDL_JoystickDetachVirtual(i);
        }
    }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(m_joystick, b, down); }
    void axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(m_joystick, a, v); }

    Rumble rumble;

private:
    SDL_Joystick* m_joystick = nullptr;
    SDL_JoystickID m_id = -1;
};

}  // namespace testenv
