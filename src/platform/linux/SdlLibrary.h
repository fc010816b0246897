#pragma once
// SDL2's functions that the gamepad backend calls, looked up in the shared library at run time: the
// program does not need SDL (nor the sound, Wayland and other libraries SDL pulls in) to start, and
// maps it only when the pads are first asked for. Any thread may call load(); a library once loaded
// stays for the rest of the process, since SDL's own threads run in it.

#include <SDL2/SDL.h>

#include <QString>
#include <memory>

#include "base/Seam.h"
#include "base/Status.h"

namespace platform {

// Every function the backend calls, without its "SDL_" prefix.
#define ZQ_SDL_FUNCTIONS(X)        \
    X(SetHint)                     \
    X(GetError)                    \
    X(InitSubSystem)               \
    X(QuitSubSystem)               \
    X(NumJoysticks)                \
    X(IsGameController)            \
    X(JoystickEventState)          \
    X(JoystickGetDeviceInstanceID) \
    X(JoystickGetGUID)             \
    X(JoystickGetGUIDString)       \
    X(GameControllerEventState)    \
    X(GameControllerUpdate)        \
    X(GameControllerOpen)          \
    X(GameControllerClose)         \
    X(GameControllerGetAttached)   \
    X(GameControllerName)          \
    X(GameControllerGetJoystick)   \
    X(GameControllerGetVendor)     \
    X(GameControllerGetProduct)    \
    X(GameControllerPath)          \
    X(GameControllerGetSerial)     \
    X(GameControllerGetAxis)       \
    X(GameControllerGetButton)     \
    X(GameControllerRumble)

struct SdlLibrary {
    // SDL_Foo is called as Foo, with SDL's own signature.
#define ZQ_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    ZQ_SDL_FUNCTIONS(ZQ_SDL_POINTER)
#undef ZQ_SDL_POINTER

    // The file the system backend loads when it is first used: SDL2's run-time library by its
    // soname. Only tests put another one in.
    static Seam<QString>& fileSeam();

    // The functions of the library `file`, or MissingLibrary (args: the file) with log words saying
    // which library could not be loaded or which of the functions it lacks.
    static Result<std::shared_ptr<const SdlLibrary>> load(const QString& file);
};

}  // namespace platform
