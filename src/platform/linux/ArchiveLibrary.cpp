#include "platform/ArchiveLibrary.h"

#include <mutex>

#include "platform/linux/SharedLibrary.h"

namespace platform {

std::unique_ptr<ArchiveLibrary> ArchiveLibrary::load(const QString& file, QString& why) {
    SharedLibrary library;
    if (!library.open(file, why)) return nullptr;
    auto archive = std::make_unique<ArchiveLibrary>();
#define ZQ_ARCHIVE_RESOLVE(fn) library.resolve("archive_" #fn, archive->fn);
    ZQ_ARCHIVE_FUNCTIONS(ZQ_ARCHIVE_RESOLVE)
#undef ZQ_ARCHIVE_RESOLVE
    library.resolve("archive_errno", archive->errorNumber);
    if (!library.complete(why)) return nullptr;
    // Its functions are handed out: the library stays for the rest of the process.
    library.keep();
    return archive;
}

const ArchiveLibrary* ArchiveLibrary::get(QString* why) {
    static std::once_flag once;
    static const ArchiveLibrary* loaded = nullptr;
    static QString failure;
    std::call_once(once, [] { loaded = load(QStringLiteral("libarchive.so.13"), failure).release(); });
    if (!loaded && why) *why = failure;
    return loaded;
}

}  // namespace platform
