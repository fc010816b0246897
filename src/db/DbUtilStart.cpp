#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <mutex>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/Version.h"
#include "db/DbConnection.h"
#include "db/DbSalvage.h"
#include "db/DbUtil.h"
#include "db/PageReader.h"
#include "db/SchemaSync.h"
#include "db/Storage.h"

using db::Storage;
using namespace db::detail;

namespace {

// Below this many games the planner's defaults do as well as statistics.
constexpr int64_t kStatisticsRows = 1000;

// Takes the "Game" statistics when the table is large and has none yet, or its size moved by more
// than a quarter since they were taken; otherwise start-up pays nothing (ANALYZE is a write).
void refreshStatistics(SQLite::Database& db) {
    const int64_t rows = db.execAndGet("SELECT COUNT(*) FROM \"Game\"").getInt64();
    if (rows < kStatisticsRows) return;
    int64_t analysed = 0;
    if (db::SchemaSync::tableExists(db, "sqlite_stat1")) {
        SQLite::Statement q(db,
                            "SELECT stat FROM sqlite_stat1 WHERE tbl = 'Game' AND idx = 'Game_installed'");
        if (q.executeStep()) analysed = std::atoll(q.getColumn(0).getText());
    }
    if (analysed > 0 && std::llabs(rows - analysed) * 4 <= analysed) return;
    db.exec("ANALYZE \"Game\"");
}

using Report = DbUtil::StartReport;
using Outcome = DbUtil::StartReport::Outcome;

// Corruption, or a file that is no database at all: the user's library is damaged, not unreachable.
bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// SQLite's words for a failure, with what the folder and the file say about it: SQLite itself says
// "unable to open database file" for a missing or read-only folder alike.
QString describe(const QString& message, const QString& file) {
    QString cause = message;
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        cause += QStringLiteral(" (the folder %1 does not exist)").arg(folder.filePath());
    else if (!folder.isWritable())
        cause += QStringLiteral(" (the folder %1 cannot be written)").arg(folder.filePath());
    else if (info.exists() && !info.isWritable())
        cause += QStringLiteral(" (the file cannot be written)");
    return cause;
}

Report failed(Report report, const QString& cause) {
    report.outcome = Outcome::Failed;
    report.cause = cause;
    LOG_ERROR("db start failed. file: {}, cause: {}", report.file, cause);
    return report;
}

// The first fault the check finds; empty when there is none. Throws what reading the file throws.
QString firstFault(SQLite::Database& db) {
    SQLite::Statement q(db, "PRAGMA quick_check(1)");
    if (!q.executeStep()) return QStringLiteral("the integrity check gave no answer");
    const std::string answer = q.getColumn(0).getString();
    return answer == "ok" ? QString() : QString::fromStdString(answer);
}

// A name beside the file that nothing has yet.
QString freeName(const QString& base) {
    QString name = base;
    for (int n = 2; QFileInfo(name).exists() || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// Copies the file, and its write-ahead log (which holds committed pages), to `kept`. Empty on
// success; else why, with nothing left half-copied.
QString copyWithLog(const QString& file, const QString& kept) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        if (!suffix.isEmpty() && !QFileInfo::exists(file + suffix)) continue;
        QFile from(file + suffix);
        if (!from.copy(kept + suffix)) {
            const QString why = from.errorString();
            QFile::remove(kept);
            QFile::remove(kept + QStringLiteral("-wal"));
            return why;
        }
    }
    return QString();
}

// Columns of the file that the program's shape no longer has (a newer version wrote them), as
// "table.column".
QStringList surplusColumns(SQLite::Database& db) {
    QStringList out;
    for (const db::TableSpec* spec : Storage::specs()) {
        if (!db::SchemaSync::tableExists(db, spec->name)) continue;
        for (const std::string& name : db::SchemaSync::surplusColumns(db, *spec))
            out.append(QString::fromStdString(spec->name + "." + name));
    }
    return out;
}

// Before the schema sync drops columns a newer version added, the whole file is copied aside (as
// one consistent file, log included), once per version of this program: going back to the newer
// version then loses nothing. Throws when the copy cannot be made, so nothing is dropped.
void keepBeforeDropping(SQLite::Database& db, const QString& file) {
    const QStringList surplus = surplusColumns(db);
    if (surplus.isEmpty()) return;
    const QString kept = file + QStringLiteral(".before-") + QLatin1String(zq::kVersion);
    if (QFileInfo(kept).exists() || QFileInfo(kept).isSymLink()) {
        LOG_WARN(
            "db {} has columns of a newer version ({}); they are dropped. The copy made before, {}, is kept",
            file, surplus.join(QStringLiteral(", ")), kept);
        return;
    }
    SQLite::Statement copy(db, "VACUUM INTO ?");
    copy.bind(1, kept.toUtf8().toStdString());
    try {
        copy.exec();
    } catch (const SQLite::Exception& e) {
        QFile::remove(kept);
        throw SQLite::Exception(
            std::string("the file holds columns of a newer version, and a copy could not be "
                        "kept before they are dropped: ") +
            e.what());
    }
    LOG_WARN("db {} has columns of a newer version ({}); they are dropped, the file as it was is kept at {}",
             file, surplus.join(QStringLiteral(", ")), kept);
}

// True when SQLite finds nothing wrong with the file (opened on its own, so only for copies).
bool sound(const QString& file) {
    try {
        SQLite::Database db(file.toUtf8().toStdString(), SQLite::OPEN_READWRITE);
        return firstFault(db).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

// Whether replaying the log beside `file` spoils a file that is sound without it: a log of the file
// holds whole committed pages, so its replay cannot, and one of another file mixes its pages with
// the file's. Tried on copies in a folder beside the file; empty when the replay may be the file's.
QString spoiledByLog(const QString& file) {
    QTemporaryDir probe(file + QStringLiteral(".probe-XXXXXX"));
    if (!probe.isValid()) return QString();
    const QString alone = probe.filePath(QStringLiteral("alone.db"));
    const QString replayed = probe.filePath(QStringLiteral("replayed.db"));
    if (!QFile::copy(file, alone) || !QFile::copy(file, replayed) ||
        !QFile::copy(file + QStringLiteral("-wal"), replayed + QStringLiteral("-wal")))
        return QString();
    if (!sound(alone) || sound(replayed)) return QString();
    return QStringLiteral("the file is sound without it and damaged with it");
}

// What start found beside the file before its first open.
struct LogAside {
    QString keptAs;
    QString leftOut;
    QString error;  // the copy could not be made, or a foreign log not left out: nothing was opened
};

// A write-ahead log or shared index beside the file is a kill's leftover or another file's (a
// restored backup, a copied file); the first open replays the log into the file. So the file is
// first copied aside with them, as they are: whatever the replay does, what the user had stays.
// A log that cannot belong to the file is then left out (it is in the copy); any other holds
// committed rows and is replayed by the open.
LogAside keepLogAside(const QString& file) {
    LogAside aside;
    const QString suffixes[] = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    if (!QFileInfo::exists(file + suffixes[1]) && !QFileInfo::exists(file + suffixes[2])) return aside;
    const QString kept = freeName(file + QStringLiteral(".with-log-") +
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    for (const QString& suffix : suffixes) {
        if (!QFileInfo::exists(file + suffix)) continue;
        QFile from(file + suffix);
        if (!from.copy(kept + suffix)) {
            aside.error = QStringLiteral(
                              "a write-ahead log lies beside the file, and the file could not be "
                              "copied aside with it to %1 before it is opened: %2")
                              .arg(kept, from.errorString());
            for (const QString& made : suffixes) QFile::remove(kept + made);
            return aside;
        }
    }
    aside.keptAs = kept;
    const db::PageReader::LogCheck check = db::PageReader::checkLog(file);
    if (check.replays) aside.leftOut = check.foreign.isEmpty() ? spoiledByLog(file) : check.foreign;
    if (aside.leftOut.isEmpty()) {
        LOG_INFO("db {}: {}; the file was first copied with what lay beside it to {}", file,
                 check.replays ? "the write-ahead log beside it is replayed" : "nothing beside it to replay",
                 kept);
        return aside;
    }
    for (const QString& suffix : {suffixes[1], suffixes[2]}) {
        if (QFileInfo::exists(file + suffix) && !QFile::remove(file + suffix)) {
            aside.error = QStringLiteral(
                              "the write-ahead log beside the file is another file's (%1), and %2 "
                              "could not be moved out of the way; the file and the log are kept at %3")
                              .arg(aside.leftOut, file + suffix, kept);
            return aside;
        }
    }
    LOG_WARN(
        "db {}: the write-ahead log beside it is another file's ({}); the file goes on without it. "
        "The file with that log is kept at {} (its rows without the log are the file's own)",
        file, aside.leftOut, kept);
    return aside;
}

// Checks the file the operations point at and brings it to shape (see DbUtil::start).
Report checkAndPrepare() {
    Report report;
    report.file = DbUtil::path();
    QString fault;
    try {
        Session session;
        fault = firstFault(session.db());
    } catch (const SQLite::Exception& e) {
        if (!isDamage(e.getErrorCode()))
            return failed(report, describe(QString::fromUtf8(e.what()), report.file));
        fault = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return failed(report, describe(QString::fromUtf8(e.what()), report.file));
    }
    if (!fault.isEmpty()) {
        // Copied as it is, write-ahead log included: closing the connections first would fold the
        // log into the damaged file.
        const QString kept =
            freeName(report.file + QStringLiteral(".damaged-") +
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        const QString why = copyWithLog(report.file, kept);
        if (!why.isEmpty())
            return failed(
                report,
                QStringLiteral("%1; the damaged file could not be copied to %2: %3").arg(fault, kept, why));
        DbUtil::close();
        report.outcome = Outcome::Damaged;
        report.cause = fault;
        report.keptAs = kept;
        LOG_ERROR("db {} is damaged ({}); a copy is kept at {}", report.file, fault, kept);
        return report;
    }
    try {
        Session session;
        SQLite::Database& db = session.db();
        // Readers on other threads go on reading while one connection writes; persistent in the file.
        db.exec("PRAGMA journal_mode = WAL");
        keepBeforeDropping(db, report.file);
        for (const db::TableSpec* spec : Storage::specs()) db::SchemaSync::sync(db, *spec);
        // The library page asks for the installed games at every start.
        db.exec("CREATE INDEX IF NOT EXISTS \"Game_installed\" ON \"Game\" (\"installed\")");
        // Statistics let the planner scan the table instead when nearly every game is installed (a
        // row lookup per index entry costs several times the scan); they matter only at scale.
        refreshStatistics(db);
    } catch (const std::exception& e) {
        return failed(report, describe(QString::fromUtf8(e.what()), report.file));
    }
    report.outcome = Outcome::Ready;
    return report;
}

}  // namespace

DbUtil::StartReport DbUtil::start(const QString& path) {
    LOG_DEBUG("db init");
    // The last of this process's own connections folds its log into its file: a log left beside the
    // file then is from outside.
    close();
    {
        Config& c = config();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.path = path;
        ++c.generation;
    }
    const QString file = DbUtil::path();
    const LogAside aside = keepLogAside(file);
    if (!aside.error.isEmpty()) {
        Report report;
        report.file = file;
        return failed(report, aside.error);
    }
    Report report = checkAndPrepare();
    report.logKeptAs = aside.keptAs;
    report.logLeftOut = aside.leftOut;
    return report;
}

DbUtil::StartReport DbUtil::recover(const StartReport& damaged, bool salvage) {
    if (damaged.outcome != Outcome::Damaged) return damaged;
    const QString file = damaged.file;
    close();
    // Built beside the damaged file, then put in its place: until then the damaged file is there as
    // it was (a copy of it is kept aside in any case).
    const QString fresh = file + QStringLiteral(".new");
    for (const QString& suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(fresh + suffix);
    Salvaged rows;
    try {
        SQLite::Database db(fresh.toUtf8().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const db::TableSpec* spec : Storage::specs()) db::SchemaSync::sync(db, *spec);
        if (salvage) rows = salvageRows(db, file);
    } catch (const std::exception& e) {
        QFile::remove(fresh);
        return failed(damaged, describe(QString::fromUtf8(e.what()), fresh));
    }
    // The damaged file's log and shared index go with it, or SQLite would apply them to the new file.
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    if (!FileUtil::rename(fresh, file)) {
        QFile::remove(fresh);
        return failed(
            damaged,
            describe(QStringLiteral("the new library file could not take the damaged one's place"), file));
    }
    LOG_WARN("db {} started again {}; {} rows taken over ({} games). The damaged file is kept at {}", file,
             salvage ? "from what could be read" : "empty", rows.rows, rows.games, damaged.keptAs);
    {
        Config& c = config();
        std::lock_guard<std::mutex> lock(c.mutex);
        ++c.generation;
    }
    Report report = checkAndPrepare();
    if (report.outcome == Outcome::Damaged)
        report = failed(report, QStringLiteral("the new file is damaged too: ") + report.cause);
    report.keptAs = damaged.keptAs;
    report.rowsSalvaged = rows.rows;
    report.gamesSalvaged = rows.games;
    report.logKeptAs = damaged.logKeptAs;
    report.logLeftOut = damaged.logLeftOut;
    return report;
}

Status DbUtil::init(const QString& path) {
    const StartReport report = start(path);
    if (report.outcome == Outcome::Ready) return Status::success();
    return Status::cause(Status::Code::Failed)
        .withLogWords(report.cause + QStringLiteral(" [") + report.file + QLatin1Char(']'));
}
