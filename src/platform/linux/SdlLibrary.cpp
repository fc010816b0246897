#include "platform/linux/SdlLibrary.h"

#include <dlfcn.h>

#include <QFile>
#include <QStringList>

namespace platform {

// Never freed: a pool thread may still start the pads while the process's statics are torn down.
Seam<QString>& SdlLibrary::fileSeam() {
    static auto* slot = new Seam<QString>(QStringLiteral("libSDL2-2.0.so.0"));
    return *slot;
}

std::shared_ptr<const SdlLibrary> SdlLibrary::load(const QString& file, QString& why) {
    const QByteArray name = QFile::encodeName(file);
    // Local: SDL's names stay out of the global scope, where libraries loaded later would bind to them.
    void* handle = ::dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        why = QStringLiteral("%1 cannot be loaded (%2)")
                  .arg(file, error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error"));
        return nullptr;
    }
    auto sdl = std::make_shared<SdlLibrary>();
    QStringList missing;
#define ZQ_SDL_RESOLVE(fn)                                                      \
    sdl->fn = reinterpret_cast<decltype(sdl->fn)>(::dlsym(handle, "SDL_" #fn)); \
    if (!sdl->fn) missing << QStringLiteral("SDL_" #fn);
    ZQ_SDL_FUNCTIONS(ZQ_SDL_RESOLVE)
#undef ZQ_SDL_RESOLVE
    if (!missing.isEmpty()) {
        // Nothing of it was started, so an older or a wrong library can go again.
        ::dlclose(handle);
        why = QStringLiteral("%1 lacks %2").arg(file, missing.join(QStringLiteral(", ")));
        return nullptr;
    }
    return sdl;
}

}  // namespace platform
