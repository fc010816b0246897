// The instance GUIDs the SDL backend gives its pads, checked with SDL's virtual controllers.

#include <gtest/gtest.h>

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <memory>

#include "platform/Gamepads.h"

namespace {

// Attaches a virtual controller; detached again when the object goes.
class AttachedPad {
public:
    explicit AttachedPad(const char* name) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) m_id = SDL_JoystickGetDeviceInstanceID(index);
    }
    ~AttachedPad() {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id) SDL_JoystickDetachVirtual(i);
        }
    }
    bool ok() const { return m_id >= 0; }

private:
    SDL_JoystickID m_id = -1;
};

}  // namespace

TEST(SdlGamepads, EveryPadGetsItsOwnLastingInstanceGuid) {
    std::shared_ptr<platform::Gamepads> pads = platform::createSystemGamepads();
    pads->list();  // starts SDL's controller subsystem
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) GTEST_SKIP() << "SDL cannot start here: " << SDL_GetError();

    // Two pads of one model, without serial or device node: only their slots tell them apart.
    AttachedPad first("Virtual Pad");
    AttachedPad second("Virtual Pad");
    ASSERT_TRUE(first.ok() && second.ok()) << SDL_GetError();

    const auto listed = pads->list();
    ASSERT_EQ(listed.size(), 2u);
    const platform::DeviceGuid a = listed[0].instanceGuid;
    const platform::DeviceGuid b = listed[1].instanceGuid;
    EXPECT_FALSE(a.isNull());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.data3 >> 12, 5) << "name-based id layout";
    EXPECT_EQ(a.data4[0] & 0xC0, 0x80);

    const auto again = pads->list();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].instanceGuid, a);
    EXPECT_EQ(again[1].instanceGuid, b);
    // A second backend (another run of the program) derives the same ids.
    EXPECT_EQ(platform::createSystemGamepads()->list().at(0).instanceGuid, a);
}
