// Drives the SDL backend with SDL's own virtual controllers, so slot assignment, the state layout
// and vibration are checked against the real library without a device.

#include <gtest/gtest.h>

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Gamepads.h"
#include "platform/linux/SdlLibrary.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/SdlVirtualPad.h"

using platform::GamepadButton::A;
using platform::GamepadButton::DpadUp;

namespace {

// One of SDL's virtual controllers, attached while the object lives.
using VirtualPad = testenv::SdlVirtualPad;

std::vector<int> slotsOf(platform::Gamepads& pads) {
    std::vector<int> taken;
    for (const auto& info : pads.list()) taken.push_back(info.slot);
    return taken;
}

}  // namespace

TEST(SdlGamepads, SlotsGoToPadsInConnectionOrderAndStateAndVibrationWork) {
    std::shared_ptr<platform::Gamepads> pads = platform::createSystemGamepads();
    pads->list();  // starts SDL's controller subsystem
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) GTEST_SKIP() << "SDL cannot start here: " << SDL_GetError();

    EXPECT_TRUE(pads->list().empty());
    auto first = std::make_unique<VirtualPad>("Virtual Pad A");
    ASSERT_TRUE(first->ok()) << SDL_GetError();
    VirtualPad second("Virtual Pad B");
    ASSERT_TRUE(second.ok()) << SDL_GetError();

    const auto listed = pads->list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].slot, 0);
    EXPECT_EQ(listed[0].name, QStringLiteral("Virtual Pad A"));
    EXPECT_EQ(listed[1].slot, 1);
    EXPECT_EQ(listed[0].guid.size(), 32);
    EXPECT_NE(listed[0].instanceId, listed[1].instanceId);

    // The first pad leaves: the second keeps its slot, and a newcomer takes the lowest free one.
    first->detach();
    EXPECT_EQ(slotsOf(*pads), std::vector<int>{1});
    EXPECT_FALSE(pads->connected(0));
    EXPECT_TRUE(pads->connected(1));
    VirtualPad third("Virtual Pad C");
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(slotsOf(*pads), (std::vector<int>{0, 1}));

    platform::GamepadState s;
    ASSERT_TRUE(pads->state(1, s));
    const quint32 packet = s.packetNumber;
    ASSERT_TRUE(pads->state(1, s));
    EXPECT_EQ(s.packetNumber, packet) << "an unchanged pad keeps its packet number";

    second.button(SDL_CONTROLLER_BUTTON_A, true);
    second.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    second.axis(SDL_CONTROLLER_AXIS_LEFTX, 1000);
    second.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed fully up
    second.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // fully down
    second.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    ASSERT_TRUE(pads->state(1, s));
    EXPECT_EQ(s.buttons, quint16(A | DpadUp));
    EXPECT_EQ(s.thumbLX, 1000);
    EXPECT_EQ(s.thumbLY, 32767);
    EXPECT_EQ(s.thumbRY, -32767);
    EXPECT_EQ(s.leftTrigger, 255);
    EXPECT_EQ(s.rightTrigger, 0);
    EXPECT_EQ(s.packetNumber, packet + 1);

    EXPECT_TRUE(pads->setVibration(1, 100, 200));
    EXPECT_EQ(second.rumble.calls, 1);
    EXPECT_EQ(second.rumble.low, 100);
    EXPECT_EQ(second.rumble.high, 200);

    const struct { int slot; } empty[] = {{2}, {-1}, {4}};
    for (const auto& e : empty) {
        SCOPED_TRACE(e.slot);
        EXPECT_FALSE(pads->connected(e.slot));
        EXPECT_FALSE(pads->state(e.slot, s));
        EXPECT_FALSE(pads->setVibration(e.slot, 1, 1));
    }
}

TEST(SdlGamepads, EveryPadGetsItsOwnLastingInstanceGuid) {
    std::shared_ptr<platform::Gamepads> pads = platform::createSystemGamepads();
    pads->list();  // starts SDL's controller subsystem
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) GTEST_SKIP() << "SDL cannot start here: " << SDL_GetError();

    // Two pads of one model, without serial or device node: only their slots tell them apart.
    VirtualPad first("Virtual Pad");
    VirtualPad second("Virtual Pad");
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

// Without SDL, or with a library that is not SDL, the backend has no pads and nothing crashes; the log
// says once which library could not be loaded or which of its functions are missing.
TEST(SdlGamepads, WithoutTheLibraryThereAreNoPadsAndTheLogSaysWhyOnce) {
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"libzq-no-such-library.so.0", "gamepads unavailable: libzq-no-such-library.so.0 cannot be loaded ("},
        {"libc.so.6", "gamepads unavailable: libc.so.6 lacks SDL_SetHint, SDL_GetError, SDL_InitSubSystem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScopedSeam file(platform::SdlLibrary::fileSeam(), QString::fromLatin1(c.file));
        testenv::LogCapture log;
        std::shared_ptr<platform::Gamepads> pads = platform::createSystemGamepads();

        // The first calls come from several threads at once, as the pad loop's and a dialog's can.
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i) callers.emplace_back([&pads, i] { pads->connected(i); });
        for (std::thread& t : callers) t.join();

        EXPECT_TRUE(pads->list().empty());
        platform::GamepadState s;
        s.buttons = platform::GamepadButton::Start;
        EXPECT_FALSE(pads->state(0, s));
        EXPECT_EQ(s.buttons, platform::GamepadButton::Start) << "left untouched";
        EXPECT_FALSE(pads->connected(0));
        EXPECT_FALSE(pads->setVibration(0, 1, 1));

        const std::vector<std::string> warnings = log.lines("warning");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind(c.why, 0), 0u) << warnings[0];
    }
}
