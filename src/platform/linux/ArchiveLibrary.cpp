#include "platform/ArchiveLibrary.h"

#include <map>
#include <mutex>

#include "base/Log.h"
#include "platform/linux/SharedLibrary.h"

namespace platform {

Result<std::unique_ptr<ArchiveLibrary>> ArchiveLibrary::load(const QString& file) {
    SharedLibrary library;
    if (Status opened = library.open(file); !opened) return opened;
    auto archive = std::make_unique<ArchiveLibrary>();
#define ZQ_ARCHIVE_RESOLVE(fn) library.resolve("archive_" #fn, archive->fn);
    ZQ_ARCHIVE_FUNCTIONS(ZQ_ARCHIVE_RESOLVE)
#undef ZQ_ARCHIVE_RESOLVE
    library.resolve("archive_errno", archive->errorNumber);
    if (Status complete = library.complete(); !complete) return complete;
    // Its functions are handed out: the library stays for the rest of the process.
    library.keep();
    return archive;
}

namespace {

const char kSoname[] = "libarchive.so.13";

// The user is told which package to install; the loader's words are for the log.
Result<const ArchiveLibrary*> found(const ArchiveLibrary* loaded, const QString& failure) {
    if (loaded) return loaded;
    LOG_ERROR("archives cannot be read or written: {}", failure);
    return Status::cause(Status::Code::MissingLibrary,
                         {QStringLiteral("libarchive"), QStringLiteral("libarchive13")});
}

}  // namespace

Seam<QString>& ArchiveLibrary::fileSeam() {
    static auto* slot = new Seam<QString>(QString::fromLatin1(kSoname));
    return *slot;
}

Result<const ArchiveLibrary*> ArchiveLibrary::get() {
    struct Outcome {
        const ArchiveLibrary* loaded = nullptr;
        QString failure;
        void take(Result<std::unique_ptr<ArchiveLibrary>> result) {
            if (result) loaded = std::move(result).value().release();
            else failure = result.status().logWords();
        }
    };
    const QString file = fileSeam().get();
    if (file == QLatin1String(kSoname)) {
        static std::once_flag once;
        static Outcome system;
        std::call_once(once, [&file] { system.take(load(file)); });
        return found(system.loaded, system.failure);
    }
    // Another file (tests): each is tried once as well, and what loads stays loaded.
    static std::mutex mutex;
    static auto* others = new std::map<QString, Outcome>();
    std::lock_guard<std::mutex> lock(mutex);
    auto it = others->find(file);
    if (it == others->end()) {
        Outcome outcome;
        outcome.take(load(file));
        it = others->emplace(file, outcome).first;
    }
    return found(it->second.loaded, it->second.failure);
}

}  // namespace platform
