#include "platform/linux/SdlLibrary.h"

#include "platform/linux/SharedLibrary.h"

namespace platform {

// Never freed: a pool thread may still start the pads while the process's statics are torn down.
Seam<QString>& SdlLibrary::fileSeam() {
    static auto* slot = new Seam<QString>(QStringLiteral("libSDL2-2.0.so.0"));
    return *slot;
}

Result<std::shared_ptr<const SdlLibrary>> SdlLibrary::load(const QString& file) {
    SharedLibrary library;
    if (Status opened = library.open(file); !opened) return opened;
    auto sdl = std::make_shared<SdlLibrary>();
#define ZQ_SDL_RESOLVE(fn) library.resolve("SDL_" #fn, sdl->fn);
    ZQ_SDL_FUNCTIONS(ZQ_SDL_RESOLVE)
#undef ZQ_SDL_RESOLVE
    // Nothing of an incomplete library was started, so an older or a wrong one goes again.
    if (Status complete = library.complete(); !complete) return complete;
    library.keep();
    return std::shared_ptr<const SdlLibrary>(std::move(sdl));
}

}  // namespace platform
