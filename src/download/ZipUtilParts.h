#pragma once
// What the parts of ZipUtil share, for its own files only: ZipUtilArchive (the archive library, the
// volumes and the entries' names and checks), ZipUtilStage (the header pass, the space check and the
// unpacking into a staging folder), ZipUtilMove (the journalled move into place and its undo),
// ZipUtilRecovery (the staging folders, their records, and the recovery after a kill) and ZipUtil
// (the entry points).
// Threads: as ZipUtil, any thread, each call on its own data; the staging folders in use
// (`g_liveStaging`) only under `g_stagingMutex`.

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/WriteFailure.h"
#include "platform/ArchiveLibrary.h"

namespace zipunpack {

// The staging folders' names start with this; the name is reserved for them inside a target.
inline const QString kStagingPrefix = QStringLiteral(".zq-unpack-");
// Inside the staging folder: what the entries replace waits here until the move is complete. An
// entry can't have the name, the prefix is refused.
inline const QString kAsideName = kStagingPrefix + QStringLiteral("aside");
// Inside a staging folder, beside the staged tree (an entry can't have these names, the prefix is
// refused): the journal lists the move's renames before the first one is made; the done mark says
// that all of them were made, so what waits aside is no longer needed.
inline const QString kJournalName = kStagingPrefix + QStringLiteral("journal");
inline const QString kDoneName = kStagingPrefix + QStringLiteral("done");

enum class Failure {
    None,
    Open,     // the archive's files cannot be opened: nothing to delete
    Data,     // the archive is damaged or no zip: delete it so it is fetched again
    Unsafe,   // an entry would leave the folder, is no plain file or folder, or has no readable name
    Space,    // the entries do not fit into the free space: the archive is fine, keep it
    Files,    // the file system cannot make as many files as the entries: keep the archive
    Volume,   // a volume between others is missing: the others are of no use, delete them
    Stopped,  // the caller stopped it: keep the archive
    Output,   // writing failed (disk full, permission): the archive is fine, keep it
};

// The archive library, once an entry point has found it loaded.
const platform::ArchiveLibrary& arc();

struct ReaderDeleter {
    void operator()(struct archive* a) const { arc().read_free(a); }
};
struct WriterDeleter {
    void operator()(struct archive* a) const { arc().write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;
using Writer = std::unique_ptr<struct archive, WriterDeleter>;

void logArchiveError(struct archive* a);
bool isStopped(const std::function<bool()>& stopped);

// "x.zip.001" brings its siblings "x.zip.002", "x.zip.003", ... as far as they go. `after` gets the
// volumes that lie beyond a missing one ("x.zip.004" when "x.zip.003" is missing), and `missing`
// the first missing one's path when there are such.
QStringList volumesOf(const QString& archive, QStringList* after, QString* missing);

// On failure `failure` tells whether the files could not be read or their content is no zip (the
// format is recognised while opening).
Reader openReader(const QStringList& volumes, size_t block, Failure* failure);

// Where the local header of the entry whose data begins at `dataStart` begins; -1 when none ends
// there.
qint64 localHeaderBefore(const QStringList& volumes, qint64 dataStart);

enum class Verdict { Write, Skip, Refuse };

// Whether the entry may be written, and where: `relative` gets its path below the folder
// ('/'-joined). The names alone decide: the entries are written below a fresh staging folder that
// no link leads out of, and the move into place never writes through a link of the target.
Verdict checkedEntry(struct archive_entry* entry, const QString& name, QString* relative);

// The name of the entry whose header was just read (r: what reading it returned).
Failure entryName(struct archive* a, struct archive_entry* entry, int r, const QStringList& volumes,
                  QString* name);

// One entry as the header pass found it; `skip` marks one that writes nothing ("./").
struct PlannedEntry {
    QString path;  // below the folder, '/'-joined, checked
    bool dir = false;
    bool skip = false;
    la_int64_t size = 0;  // declared
    int mode = 0;
    qint64 atime = 0, mtime = 0;
    long atimeNsec = 0, mtimeNsec = 0;
    qint64 dataStart = 0;  // where its data begins in the volumes read as one file
};

struct Plan {
    std::vector<PlannedEntry> entries;  // in the archive's order
    quint64 fileBytes = 0;
    // Two entries of one path, or a file where another entry has a folder: the archive's order
    // decides what stays, so it is unpacked in that order, on one thread.
    bool overlaps = false;
};

// What an unpacking needed and found, for the user's reason.
struct Shortfall {
    quint64 neededBytes = 0;
    qint64 availableBytes = 0;
    qint64 neededFiles = 0;
    qint64 availableFiles = 0;
    int error = 0;  // the error number of a write that failed
    // Why, told while what the unpacking made is still there: its removal gives the room back.
    WriteFailure::Cause cause = WriteFailure::Cause::None;
};

// Reads every header, checks every entry's name and kind, and notes where each goes; nothing is
// written. Only the headers are read.
Failure planArchive(const QStringList& volumes, const std::function<bool()>& stopped, Plan* plan);
// Compares the files the entries make with what the target's file system can still make, and what
// they declare (each file in whole blocks) with its free space, before anything is written.
Failure checkSpace(const Plan& plan, const QString& root, Shortfall* shortfall);
// Unpacks every planned entry below `staging`, on several threads when the archive is large enough.
Failure stageArchive(const QStringList& volumes, const Plan& plan, const QString& staging,
                     const std::function<bool()>& stopped, int* error);

// The staging folders in use by this process, by name: a call unpacking into the same target at the
// same time must not take another's folder for a stale one. Held while stale ones are recovered.
extern std::mutex g_stagingMutex;
extern std::set<QString> g_liveStaging;

// Where the unpackings under way are recorded (a file named as the staging folder, holding the
// target's path), so that the start after a kill finds the folders to recover. None without APP_DIR.
QString recordsFolder();
void removeRecord(const QString& stagingName);
// A fresh hidden folder inside the target: the entries are unpacked there first, so a damaged or
// refused archive leaves the target as it was, and moving them into place is a rename on the same
// file system. Reading the archive once (instead of a test pass and then an unpacking pass) halves
// the inflating and checksumming.
QString makeStaging(const QString& root);
// Deletes a staging folder that holds nothing of the target's any more.
bool discardStaging(const QString& root, const QString& staging);
// Deletes the staging folder of a move that is complete, with what waits aside.
bool finishStaging(const QString& root, const QString& staging);
// Recovers the staging folders that unpackings stopped by a kill or a power cut left in the target.
void recoverFolder(const QString& root);

// Something at the path, a dangling link included.
bool present(const QFileInfo& info);

enum class Outcome {
    Moved,     // everything is in place; the staging folder may go with what waits aside
    Unmoved,   // the target is as it was; the staging folder may go
    Stranded,  // the move could not be undone completely: the staging folder holds part of the target
};

// The staged tree into place as one transaction. The renames are worked out first and written to a
// journal in the staging folder, on disk before the first of them is made; then they are made, and
// a done mark written once all are. A failure undoes them at once; a kill leaves the journal for the
// next start or the next unpacking into the folder (recoverStaging). Renames keep names, contents,
// modes and links, so undoing leaves the target as it was.
//
// The downloaded files that lie in the target are set aside first, in the same transaction: an entry
// of the same name then takes their place, and their deletion after success can't hit it. Those
// elsewhere go into `removeAfter`.
Failure moveIntoPlace(const QString& staging, const QString& root, const QStringList& downloaded,
                      QStringList* removeAfter, Outcome* outcome);

// One rename of the move. An aside step takes something of the target (`from`, relative to the
// target) into the aside folder (`to`, relative to the staging folder); a placing step takes a
// staged entry (`from`, relative to the staging folder) to its place in the target (`to`).
struct MoveStep {
    bool aside = false;
    QString from;
    QString to;
};

// The steps of a journal; false for one that is cut short or was not written by the move.
bool readJournal(const QString& path, std::vector<MoveStep>* steps);
// Puts back what the steps moved, newest first; true when no step stands made and nothing waits
// aside.
bool undoSteps(const std::vector<MoveStep>& steps, const QString& root, const QString& staging);
// Whether the aside folder holds anything: then a staging folder holds something of the target's.
bool holdsAside(const QString& staging);

}  // namespace zipunpack
