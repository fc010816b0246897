// The staging folders: made and recorded for an unpacking, deleted after it, and recovered after a
// kill or a power cut, by the next unpacking into their target or by the next start.

#include <QDir>
#include <QFile>
#include <mutex>
#include <set>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/RandomUtil.h"
#include "download/ZipUtil.h"
#include "download/ZipUtilParts.h"
#include "platform/TreeWriter.h"

namespace zipunpack {

// The staging folders in use by this process, by name: a call unpacking into the same target at the
// same time must not take another's folder for a stale one. Held while stale ones are recovered.
std::mutex g_stagingMutex;
std::set<QString> g_liveStaging;

// Where the unpackings under way are recorded (a file named as the staging folder, holding the
// target's path), so that the start after a kill finds the folders to recover. None without APP_DIR.
QString recordsFolder() {
    return APP_DIR.isEmpty() ? QString() : APP_DIR + QStringLiteral("/unpacking");
}

namespace {

// A record only helps the start: the next unpacking into the folder finds its staging folder anyway.
// So failing to write one is logged, never a failure.
void writeRecord(const QString& stagingName, const QString& root) {
    const QString folder = recordsFolder();
    if (folder.isEmpty()) return;
    if (!FileUtil::createPrivateDirs(folder) ||
        !platform::TreeWriter(folder).writeDurably(stagingName, QFile::encodeName(root)))
        LOG_WARN("cannot record the unpacking into {} in {}", root, folder);
}

}  // namespace

void removeRecord(const QString& stagingName) {
    const QString folder = recordsFolder();
    if (!folder.isEmpty()) QFile::remove(folder + QLatin1Char('/') + stagingName);
}

// A fresh hidden folder inside the target: the entries are unpacked there first, so a damaged or
// refused archive leaves the target as it was, and moving them into place is a rename on the same
// file system. Reading the archive once (instead of a test pass and then an unpacking pass) halves
// the inflating and checksumming.
QString makeStaging(const QString& root) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = kStagingPrefix + QString::fromLatin1(RandomUtil::randomString(12).c_str());
        const QString dir = root + QLatin1Char('/') + name;
        std::lock_guard<std::mutex> lock(g_stagingMutex);
        // Recorded first: a kill right after the folder is made leaves it where the start looks.
        writeRecord(name, root);
        if (QDir().mkdir(dir, FileUtil::USER_ONLY_DIR)) {
            g_liveStaging.insert(name);
            return dir;
        }
        removeRecord(name);
    }
    LOG_ERROR("cannot create a staging folder in {}", root);
    return QString();
}

// Deletes a staging folder that holds nothing of the target's any more. The journal goes first: once
// staged entries are gone, a journal left by a kill meanwhile would take what is in their places for
// their being moved there.
bool discardStaging(const QString& root, const QString& staging) {
    const QString journal = staging + QLatin1Char('/') + kJournalName;
    if (present(QFileInfo(journal)) && !QFile::remove(journal)) {
        LOG_ERROR("cannot remove {}: the unpacking's folder {} stays", journal, staging);
        return false;
    }
    return FileUtil::removeInside(root, staging);
}

// Deletes the staging folder of a move that is complete, with what waits aside. The done mark goes
// last: while it is there, a kill meanwhile finishes this again instead of undoing.
bool finishStaging(const QString& root, const QString& staging) {
    const QString journal = staging + QLatin1Char('/') + kJournalName;
    if (present(QFileInfo(journal)) && !QFile::remove(journal)) {
        LOG_ERROR("cannot remove {}: the unpacking's folder {} stays", journal, staging);
        return false;
    }
    const QString aside = staging + QLatin1Char('/') + kAsideName;
    if (present(QFileInfo(aside))) FileUtil::removeInside(root, aside);
    const QStringList names =
        QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (name != kDoneName) FileUtil::removeInside(root, staging + QLatin1Char('/') + name);
    return FileUtil::removeInside(root, staging);
}

namespace {

// Finishes or undoes what an unpacking stopped by a kill or a power cut left in `staging`: a move
// that was complete is finished, one under way is undone from its journal, and a staging folder
// whose move never began is deleted. Nothing of the target's that waits aside is ever deleted
// unless the move was complete: a staging folder whose journal can't be read keeps it, and says so.
// True when the staging folder is gone.
bool recoverStaging(const QString& root, const QString& staging) {
    if (present(QFileInfo(staging + QLatin1Char('/') + kDoneName))) {
        LOG_WARN("finishing the unpacking that was interrupted in {}", staging);
        return finishStaging(root, staging);
    }
    const QString journal = staging + QLatin1Char('/') + kJournalName;
    if (present(QFileInfo(journal))) {
        std::vector<MoveStep> steps;
        if (!readJournal(journal, &steps)) {
            if (holdsAside(staging)) {
                LOG_ERROR("cannot read {}: what the unpacking replaced is kept in {}", journal, staging);
                return false;
            }
        } else {
            LOG_WARN("undoing the unpacking that was interrupted in {}", staging);
            if (!undoSteps(steps, root, staging)) {
                LOG_ERROR("the unpacking could not be undone completely; what is missing is in {}", staging);
                return false;
            }
        }
    } else if (holdsAside(staging)) {
        LOG_ERROR("{} holds what an unpacking replaced, with no record of where it was: kept", staging);
        return false;
    } else {
        LOG_WARN("removing the unpacking left over in {}", staging);
    }
    return discardStaging(root, staging);
}

}  // namespace

// Recovers the staging folders that unpackings stopped by a kill or a power cut left in the target
// (see recoverStaging). Real folders only: a link with such a name is nothing this class made.
void recoverFolder(const QString& root) {
    const QFileInfoList entries = QDir(root).entryInfoList({kStagingPrefix + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    std::lock_guard<std::mutex> lock(g_stagingMutex);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The wildcard filter ignores case.
        if (!name.startsWith(kStagingPrefix) || entry.isSymLink() || !entry.isDir()) continue;
        if (g_liveStaging.count(name)) continue;
        if (recoverStaging(root, entry.filePath())) removeRecord(name);
    }
    // Records of this folder whose staging folder is not there: a kill came before it was made.
    const QString records = recordsFolder();
    if (records.isEmpty()) return;
    for (const QString& name :
         QDir(records).entryList({kStagingPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        // A record cut short while it was written (records are written whole under the lock held
        // here): its unpacking never began, whichever folder it was for.
        if (name.endsWith(QStringLiteral(".tmp"))) {
            QFile::remove(records + QLatin1Char('/') + name);
            continue;
        }
        if (g_liveStaging.count(name) || present(QFileInfo(root + QLatin1Char('/') + name))) continue;
        QFile record(records + QLatin1Char('/') + name);
        if (record.open(QIODevice::ReadOnly) && QFile::decodeName(record.readAll()) == root)
            removeRecord(name);
    }
}

}  // namespace zipunpack

using namespace zipunpack;

void ZipUtil::recoverInterrupted() {
    const QString folder = recordsFolder();
    if (folder.isEmpty()) return;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString record = folder + QLatin1Char('/') + name;
        // Cut short while it was written: its unpacking had not begun.
        if (!name.startsWith(kStagingPrefix) || name.endsWith(QStringLiteral(".tmp"))) {
            QFile::remove(record);
            continue;
        }
        QFile file(record);
        const QString root = file.open(QIODevice::ReadOnly) ? QFile::decodeName(file.readAll()) : QString();
        const QFileInfo rootInfo(root);
        if (!root.isEmpty() && QDir::isAbsolutePath(root) && rootInfo.isDir()) {
            recoverFolder(root);
            // Recovered, or gone before this start; one that could not be recovered is tried again.
            if (present(QFileInfo(root + QLatin1Char('/') + name))) continue;
        } else if (!root.isEmpty() && QDir::isAbsolutePath(root) &&
                   !QFileInfo(rootInfo.absolutePath()).isDir()) {
            // A folder on a drive that is not there now: its turn comes when it is back.
            LOG_INFO("the unpacking into {} waits for its folder", root);
            continue;
        }
        QFile::remove(record);
    }
}
