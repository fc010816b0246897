// The journalled move of a staged tree into its target, and its undo.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "download/ZipUtil.h"
#include "download/ZipUtilParts.h"
#include "platform/TreeWriter.h"

namespace zipunpack {

namespace {

const QByteArray kJournalHead = QByteArrayLiteral("zq-unpack-journal 1\n");
const QByteArray kJournalEnd = QByteArrayLiteral("end");

}  // namespace

// Something at the path, a dangling link included.
bool present(const QFileInfo& info) {
    return info.isSymLink() || info.exists();
}

namespace {

bool isEmptyFolder(const QString& path) {
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

}  // namespace

// Whether the aside folder holds anything: then a staging folder holds something of the target's.
bool holdsAside(const QString& staging) {
    const QFileInfo aside(staging + QLatin1Char('/') + kAsideName);
    return present(aside) && (!aside.isDir() || aside.isSymLink() || !isEmptyFolder(aside.filePath()));
}

namespace {

// `base` followed by the relative path; `base` itself for an empty one. Either may be empty.
QString joined(const QString& base, const QString& relative) {
    if (relative.isEmpty()) return base;
    return base.isEmpty() ? relative : base + QLatin1Char('/') + relative;
}

QString sourceOf(const MoveStep& step, const QString& root, const QString& staging) {
    return joined(step.aside ? root : staging, step.from);
}

QString destinationOf(const MoveStep& step, const QString& root, const QString& staging) {
    return joined(step.aside ? staging : root, step.to);
}

// A relative path as the move writes them: '/'-joined names, none empty, "." or "..".
bool isPlainRelative(const QString& path) {
    if (path.isEmpty()) return false;
    for (const QString& piece : path.split(QLatin1Char('/')))
        if (piece.isEmpty() || piece == QStringLiteral(".") || piece == QStringLiteral("..")) return false;
    return true;
}

QByteArray encodeJournal(const std::vector<MoveStep>& steps) {
    QByteArray out = kJournalHead;
    for (const MoveStep& step : steps) {
        out += step.aside ? 'A' : 'P';
        out += '\0';
        out += QFile::encodeName(step.from);
        out += '\0';
        out += QFile::encodeName(step.to);
        out += '\0';
    }
    out += kJournalEnd;
    return out;
}

}  // namespace

// The steps of a journal; false for one that is cut short or was not written by the move (its paths
// must stay inside their folders, an aside step must end in the aside folder).
bool readJournal(const QString& path, std::vector<MoveStep>* steps) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith(kJournalHead) || !bytes.endsWith(kJournalEnd)) return false;
    const QList<QByteArray> fields =
        bytes.mid(kJournalHead.size(), bytes.size() - kJournalHead.size() - kJournalEnd.size()).split('\0');
    // Every step ends with a separator: the last field is the empty rest before the end mark.
    if (fields.size() % 3 != 1 || !fields.back().isEmpty()) return false;
    const QString asidePrefix = kAsideName + QLatin1Char('/');
    for (qsizetype i = 0; i + 3 <= fields.size(); i += 3) {
        MoveStep step;
        if (fields[i] != "A" && fields[i] != "P") return false;
        step.aside = fields[i] == "A";
        step.from = QFile::decodeName(fields[i + 1]);
        step.to = QFile::decodeName(fields[i + 2]);
        const QString& staged = step.aside ? step.to : step.from;
        if (!isPlainRelative(step.from) || !isPlainRelative(step.to) ||
            (step.aside ? !staged.startsWith(asidePrefix) : staged.startsWith(kStagingPrefix)))
            return false;
        steps->push_back(std::move(step));
    }
    return true;
}

namespace {

// Whether the folder of the target-relative path is a real folder below the target, reached through
// no link: a journal read after a kill must not move anything through a link made meanwhile.
class FolderCheck {
public:
    explicit FolderCheck(const QString& root)
        : m_root(root), m_realRoot(QFileInfo(root).canonicalFilePath()) {}

    bool holds(const QString& relative) {
        const qsizetype cut = relative.lastIndexOf(QLatin1Char('/'));
        if (cut < 0) return !m_realRoot.isEmpty();
        const QString folder = relative.left(cut);
        const auto known = m_known.constFind(folder);
        if (known != m_known.constEnd()) return *known;
        const QString real = QFileInfo(joined(m_root, folder)).canonicalFilePath();
        const bool ok = !m_realRoot.isEmpty() && real == joined(m_realRoot, folder);
        m_known.insert(folder, ok);
        return ok;
    }

private:
    QString m_root;
    QString m_realRoot;
    QHash<QString, bool> m_known;
};

}  // namespace

// Puts back what the steps moved, newest first. A step counts as made when its destination is there
// and its source is not (renames are atomic, so a kill leaves each step made or not), so undoing is
// idempotent: steps never made and steps already undone are passed over, and a kill while undoing
// only leaves less to undo. True when no step stands made and nothing waits aside.
bool undoSteps(const std::vector<MoveStep>& steps, const QString& root, const QString& staging) {
    FolderCheck inside(root);
    bool complete = true;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const QString from = sourceOf(*step, root, staging);
        const QString to = destinationOf(*step, root, staging);
        if (!present(QFileInfo(to)) || present(QFileInfo(from))) continue;
        const QString& inTarget = step->aside ? step->from : step->to;
        if (!inside.holds(inTarget)) {
            LOG_ERROR("cannot put {} back to {}: a link or no folder is on the way", to, from);
            complete = false;
            continue;
        }
        if (std::rename(QFile::encodeName(to).constData(), QFile::encodeName(from).constData()) == 0)
            continue;
        LOG_ERROR("cannot put {} back to {}: {}", to, from, std::strerror(errno));
        complete = false;
    }
    return complete && !holdsAside(staging);
}

namespace {

// The renames that move the staged tree into the target as the writer would have written it there: a
// folder the target lacks moves whole, one it has is merged; a file replaces a file, a link (the link
// itself, never what it points to) or an empty folder; a folder replaces a file. A link where a
// folder goes is refused, as the writer refuses to write through links, and so is a folder with
// content where a file goes. Whatever an entry replaces is first set aside. Worked out before any
// rename, so that the journal can list them all and a refusal moves nothing.
class MovePlanner {
public:
    MovePlanner(const QString& root, const QString& staging) : m_root(root), m_staging(staging) {}

    void setAside(const QString& relative) {
        if (m_setAside.contains(relative)) return;  // a downloaded file listed twice
        m_steps.push_back({true, relative, kAsideName + QLatin1Char('/') + QString::number(m_steps.size())});
        m_setAside.insert(relative);
    }

    // `relative`: the folder below both the staging folder and the target; "" for both themselves.
    Failure merge(const QString& relative) {
        const QFileInfoList entries =
            QDir(joined(m_staging, relative))
                .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& from : entries) {
            const QString name = from.fileName();
            // The staging folder's own names: checkedEntry refuses the prefix for entries.
            if (relative.isEmpty() && name.startsWith(kStagingPrefix)) continue;
            const QString path = joined(relative, name);
            const QString to = joined(m_root, path);
            const QFileInfo there(to);
            const bool occupied = !m_setAside.contains(path) && present(there);
            if (from.isDir()) {
                if (occupied && there.isSymLink()) {
                    LOG_ERROR("cannot extract through the link {}", to);
                    return Failure::Output;
                }
                if (occupied && there.isDir()) {
                    const Failure f = merge(path);
                    if (f != Failure::None) return f;
                    continue;
                }
            } else if (occupied && there.isDir() && !there.isSymLink() && !isEmptyBesidesSetAside(path)) {
                LOG_ERROR("cannot replace the folder {}: it is not empty", to);
                return Failure::Output;
            }
            if (occupied) setAside(path);
            m_steps.push_back({false, path, path});
        }
        return Failure::None;
    }

    const std::vector<MoveStep>& steps() const { return m_steps; }

private:
    bool isEmptyBesidesSetAside(const QString& relative) const {
        const QStringList names =
            QDir(joined(m_root, relative))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (!m_setAside.contains(joined(relative, name))) return false;
        return true;
    }

    QString m_root;
    QString m_staging;
    std::vector<MoveStep> m_steps;
    QSet<QString> m_setAside;
};

// Whether the path's folder is `root` or lies below it (links resolved); `relative` gets the path
// below the root.
bool isBelow(const QString& path, const QString& root, QString* relative) {
    const QString dir = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (dir.isEmpty() || realRoot.isEmpty()) return false;
    if (dir != realRoot && !dir.startsWith(realRoot + QLatin1Char('/'))) return false;
    *relative = joined(dir.mid(realRoot.size() + 1), QFileInfo(path).fileName());
    return true;
}

// The renames of one move into place, made in order; the first that fails ends it.
bool makeSteps(const std::vector<MoveStep>& steps, const QString& root, const QString& staging) {
    const ZipUtil::MoveFault fault = ZipUtil::moveFaultSeam().get();
    for (const MoveStep& step : steps) {
        const QString from = sourceOf(step, root, staging);
        const QString to = destinationOf(step, root, staging);
        int error = fault ? fault(from, to) : 0;
        if (error == 0 &&
            std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            error = errno;
        if (error != 0) {
            LOG_ERROR("cannot move {} to {}: {}", from, to, std::strerror(error));
            return false;
        }
    }
    return true;
}

}  // namespace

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
                      QStringList* removeAfter, Outcome* outcome) {
    *outcome = Outcome::Unmoved;
    MovePlanner planner(root, staging);
    for (const QString& path : downloaded) {
        const QFileInfo info(path);
        if (!present(info) || info.isDir()) continue;
        QString relative;
        if (isBelow(path, root, &relative))
            planner.setAside(relative);
        else
            removeAfter->append(path);
    }
    Failure failure = planner.merge(QString());
    if (failure != Failure::None) {
        removeAfter->clear();
        return failure;
    }
    platform::TreeWriter writer(staging);
    const std::vector<MoveStep>& steps = planner.steps();
    if (!QDir().mkdir(staging + QLatin1Char('/') + kAsideName, FileUtil::USER_ONLY_DIR) ||
        !writer.writeDurably(kJournalName, encodeJournal(steps)) ||
        !platform::TreeWriter(root).syncDir(QString())) {
        LOG_ERROR("cannot write the unpacking's journal in {}: {}", staging, writer.errorText());
        removeAfter->clear();
        return Failure::Output;
    }
    if (makeSteps(steps, root, staging) && writer.writeDurably(kDoneName, QByteArray())) {
        *outcome = Outcome::Moved;
        return Failure::None;
    }
    removeAfter->clear();
    *outcome = undoSteps(steps, root, staging) ? Outcome::Unmoved : Outcome::Stranded;
    return Failure::Output;
}

}  // namespace zipunpack

Seam<ZipUtil::MoveFault>& ZipUtil::moveFaultSeam() {
    static auto* slot = new Seam<MoveFault>();
    return *slot;
}
