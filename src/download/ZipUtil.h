#pragma once
// Zip archives: unpacking the downloaded ones into their folders and writing the ones the program
// uploads. Static and stateless; any thread may call it, each call blocks until it is done.
// The process must run with a UTF-8 locale (setlocale(LC_ALL, "C.UTF-8")): the archive library
// refuses entry names marked as UTF-8 otherwise.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "base/Seam.h"
#include "base/Status.h"

class ZipUtil {
public:
    // Asked between entries and between blocks of an entry; true stops the unpacking.
    using StopCheck = std::function<bool()>;

    // Unpacks the archive into `folder` (created when missing), replacing files that are there.
    //
    // All or nothing: the entries are unpacked first into a hidden user-only staging folder
    // ".zq-unpack-<random>" inside `folder`, and moved into place only once the whole archive has
    // read without fault. The move is one transaction: its renames are worked out first (whatever an
    // entry replaces is set aside into the staging folder until every entry is in place) and written
    // to a journal in the staging folder, flushed to disk, before the first of them is made. A move
    // that fails part-way is undone at once; one stopped by a kill is finished or undone from the
    // journal by the next start (recoverInterrupted) or the next unpacking into `folder`. So a
    // damaged, refused, stopped, failed or killed unpacking leaves `folder` wholly as it was, or
    // wholly unpacked, and nothing that was set aside is deleted before every entry is in place. The
    // staging folder is deleted once it holds nothing of the target's; one that does (a move that
    // could not be undone, a journal that can't be read) is kept and named in the log. Across a
    // power cut the journal holds as well, though the unpacked files' data is not flushed.
    //
    // A path ending in ".001" is the first of split volumes (".002", ".003", ... beside it) that are
    // read as one archive. When a volume is missing between others (".001" and ".003" without
    // ".002"), nothing is unpacked and every volume of it is deleted, as they are of no use. Entries must be
    // plain files and folders whose names stay inside `folder` (and do not start with the staging prefix);
    // "." components are dropped, and an entry for the folder itself ("./") is skipped. A link in `folder`
    // where the archive has a folder is not written through, and a folder with content is not replaced by a
    // file. Names flagged as UTF-8 that are not UTF-8 are read in the Chinese legacy code page, as unflagged
    // names are.
    //
    // Bounds: before anything is written, the sizes the entries declare must fit into the free space
    // of the folder's file system, and the files and folders they make into the files it can still
    // make; an entry that holds more than it declared fails the archive.
    //
    // Which archives are deleted: a damaged one (data, checksum or format error, an entry larger
    // than declared) or one missing a volume, every volume of it, so that it is fetched again. One
    // that failed otherwise (refused entry or name, no space, writing failed, stopped) is kept.
    //
    // A large archive of many entries is unpacked on a few threads of the call's own (no more than
    // the processors the calling thread may run on), each taking a run of entries and reading only
    // those: the first from the archive's start, the others from their run's first local header on.
    // An archive where two entries share a path goes in its own order on one.
    //
    // `stopped`, when given, is asked between entries and between blocks of a large entry, by one
    // of the unpacking's threads at a time, and not again once it answered true. The
    // files of `downloaded` (the archive's own volumes, typically) are deleted when the unpacking
    // succeeded and kept otherwise; an entry unpacked to the same path is content and stays.
    //
    // A failure the user can act on has its cause: not enough free space or files for the entries
    // (NoRoom, NoMoreFiles: the folder, what they need and what is left), a write refused for room
    // (NoWrite, with the file system's cause in detail), a missing volume (MissingVolume, named), the
    // archive library missing from the system (MissingLibrary). A stop is Cancelled; any other
    // failure (a damaged archive, a refused entry) is Failed.
    //
    // Failed when empty arguments are given, without a log line.
    static Status extract(const QString& archive, const QString& folder, const StopCheck& stopped = {},
                          const QStringList& downloaded = {});

    // Finishes or undoes the unpackings that a kill or a power cut stopped, in every folder where one
    // of this profile was under way (recorded below APP_DIR), as the next unpacking into the folder
    // would. The program calls it at start, before anything reads the library's folders or a download
    // resumes; it blocks until done. A folder on a drive that is not there waits for a later start.
    static void recoverInterrupted();

    // Writes a new zip archive of the listed files, each under its file name. A failure leaves no
    // archive behind: NotFound (a file that cannot be read), NoWrite (the archive), MissingLibrary;
    // an empty list is Failed.
    static Status compress(const QStringList& files, const QString& archive);

    // While the slot holds a function (tests), the final move asks it before each of its renames
    // (never those that undo it) with the source and the destination; a non-zero answer fails that
    // rename with it as the error number. Empty is the normal state.
    using MoveFault = std::function<int(const QString& from, const QString& to)>;
    static Seam<MoveFault>& moveFaultSeam();

    // While the slot holds a function (tests), each unpacking that staged its entries tells it how
    // many threads unpacked them and how many entry headers those threads read between them: each
    // entry's once. The header pass before them is not counted. `runBytes`: the bytes of the files
    // each thread was given, in the archive's order.
    struct StageCount {
        int threads = 0;
        qint64 headersRead = 0;
        std::vector<qint64> runBytes;
    };
    using StageProbe = std::function<void(const StageCount&)>;
    static Seam<StageProbe>& stageProbeSeam();
};
