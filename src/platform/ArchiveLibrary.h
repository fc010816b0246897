#pragma once
// libarchive's functions that the archives (ZipUtil) call, looked up in the shared library the first
// time an archive is unpacked or written: the program starts without libarchive and the XML,
// crypto, ACL and bzip2 libraries it pulls in, and most starts unpack nothing. Any thread may call
// get().

#include <archive.h>
#include <archive_entry.h>

#include <QString>
#include <memory>

#include "base/Seam.h"
#include "base/Status.h"

namespace platform {

// Every function the archives call, without its "archive_" prefix (archive_errno, whose name is a
// macro's, is errorNumber below).
#define ZQ_ARCHIVE_FUNCTIONS(X)           \
    X(entry_atime)                        \
    X(entry_atime_is_set)                 \
    X(entry_atime_nsec)                   \
    X(entry_filetype)                     \
    X(entry_free)                         \
    X(entry_hardlink)                     \
    X(entry_mtime)                        \
    X(entry_mtime_is_set)                 \
    X(entry_mtime_nsec)                   \
    X(entry_new)                          \
    X(entry_pathname)                     \
    X(entry_perm)                         \
    X(entry_set_filetype)                 \
    X(entry_set_mtime)                    \
    X(entry_set_perm)                     \
    X(entry_set_size)                     \
    X(entry_size)                         \
    X(entry_size_is_set)                  \
    X(entry_update_pathname_utf8)         \
    X(error_string)                       \
    X(filter_bytes)                       \
    X(read_data_block)                    \
    X(read_free)                          \
    X(read_new)                           \
    X(read_next_header)                   \
    X(read_open)                          \
    X(read_open_filenames)                \
    X(read_support_format_zip_seekable)   \
    X(read_support_format_zip_streamable) \
    X(write_close)                        \
    X(write_data)                         \
    X(write_finish_entry)                 \
    X(write_free)                         \
    X(write_header)                       \
    X(write_new)                          \
    X(write_open_filename)                \
    X(write_set_bytes_in_last_block)      \
    X(write_set_format_zip)               \
    X(write_set_options)                  \
    X(write_zip_set_compression_deflate)

struct ArchiveLibrary {
    // archive_foo is called as foo, with libarchive's own signature.
#define ZQ_ARCHIVE_POINTER(name) decltype(&::archive_##name) name = nullptr;
    ZQ_ARCHIVE_FUNCTIONS(ZQ_ARCHIVE_POINTER)
#undef ZQ_ARCHIVE_POINTER
    decltype(&::archive_errno) errorNumber = nullptr;

    // libarchive's run-time library (the file fileSeam() names), loaded on the first call and kept
    // for the rest of the process; MissingLibrary when it cannot be (the same answer on every later
    // call for that file), with which library or function is missing in the log.
    static Result<const ArchiveLibrary*> get();
    // The file get() loads: libarchive's soname. Tests name one that is not there, as on a system
    // without the library.
    static Seam<QString>& fileSeam();
    // The functions of the library in `file`, every call anew (the library itself stays loaded);
    // MissingLibrary (args: the file), why in its log words, when it cannot be. The program goes
    // through get().
    static Result<std::unique_ptr<ArchiveLibrary>> load(const QString& file);
};

}  // namespace platform
