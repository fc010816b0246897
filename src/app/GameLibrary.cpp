#include "app/GameLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <set>

#include "base/AppConfig.h"
#include "base/FileUtil.h"
#include "base/LocalGamePath.h"
#include "base/Log.h"
#include "base/StringUtil.h"
#include "base/TimeUtil.h"
#include "db/DbConvert.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "emulator/GameUtil.h"
#include "platform/MountPoints.h"
#include "records/EmuType.h"
#include "webapi/ZQHttp.h"

namespace {

int currentLang() {
    return AppConfig::instance ? AppConfig::instance->get().Lang : 0;
}

bool stopNow(const GameLibrary::Hooks& hooks) {
    return hooks.stopped && hooks.stopped();
}

bool liveNow(const GameLibrary::Hooks& hooks, int64_t id) {
    return hooks.isLive && hooks.isLive(id);
}

// Every stored column: a row that compares equal was not touched by anyone in between.
bool sameRow(const db::Game& a, const db::Game& b) {
    return a.id == b.id && a.name == b.name && a.size == b.size && a.icon == b.icon &&
           a.save_menu == b.save_menu && a.filenames == b.filenames && a.emu_type == b.emu_type &&
           a.type == b.type && a.update_time == b.update_time && a.installed == b.installed &&
           a.lang == b.lang;
}

// The catalogue's record of the game as a library row. A reply about another game than the one
// asked for is refused: it would overwrite that other game's row.
bool fetchGame(int64_t id, db::Game& out) {
    if (id <= 0 || id > INT32_MAX) return false;
    apifox::Game record;
    if (!ZQHttp::statusOf(ZQHttp::getGameInfo(record, int32_t(id), ErrorText()), ErrorText())) return false;
    db::Game row = out;
    if (!toDbGame(record, row)) {
        LOG_WARN("catalogue record of game {} not usable", id);
        return false;
    }
    if (row.id != id) {
        LOG_WARN("catalogue answered game {} for game {}", row.id, id);
        return false;
    }
    out = row;
    return true;
}

// The row's listed files are all on disk (a row listing none has none).
bool filesExist(const db::Game& row) {
    const QStringList paths = GameUtil::getRomPaths(row);
    if (paths.isEmpty()) return false;
    return std::all_of(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo(p).isFile(); });
}

// A folder name that is the game's id in decimal (leading zeros allowed, as imports write them).
bool namedAfterId(const QString& name, int64_t id) {
    if (name.isEmpty() || id <= 0) return false;
    for (const QChar c : name)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    bool ok = false;
    const qulonglong value = name.toULongLong(&ok);
    return ok && value == qulonglong(id);
}

using RowsById = std::map<int64_t, const db::Game*>;

// Points into `rows`, which must outlive the map.
RowsById indexById(const std::vector<db::Game>& rows) {
    RowsById byId;
    for (const db::Game& row : rows) byId[row.id] = &row;
    return byId;
}

// New local ids come above every stored id and every id a local folder already carries, so an
// imported folder never takes the id another folder of this scan will claim.
int64_t lastLocalId(const std::vector<db::Game>& oldRows, const std::vector<GameLibrary::Found>& found) {
    int64_t lastLocal = DbUtil::getLocalGameLastId();
    for (const db::Game& row : oldRows)
        if (row.id < GameLibrary::kFirstStoreId) lastLocal = std::max(lastLocal, row.id);
    for (const GameLibrary::Found& f : found)
        if (f.type == 2) lastLocal = std::max(lastLocal, f.id);
    return lastLocal;
}

// Settles the id the folder's row will carry. A store id found twice is skipped (false); a local
// folder whose id is taken, or that has none, gets the next one above `lastLocal`.
bool claimId(GameLibrary::Found& f, std::set<int64_t>& taken, int64_t& lastLocal) {
    if (taken.count(f.id)) {
        if (f.type == 1) {
            LOG_WARN("scan. game {} found twice, {} skipped", f.id, f.folder);
            return false;
        }
        f.id = 0;
    }
    if (f.type == 2 && f.id == 0) f.id = ++lastLocal;
    taken.insert(f.id);
    return true;
}

// A stored row that stays as it is, except that it becomes installed once its listed files exist
// and no download holds it.
db::Game keptRow(const db::Game& stored, const GameLibrary::Hooks& hooks) {
    db::Game row = stored;
    if (!row.installed) {
        db::Game listed = row;
        if (listed.filenames.empty()) GameUtil::fillGameNames(listed);
        if (filesExist(listed) && !liveNow(hooks, row.id)) {
            row = listed;
            row.installed = true;
        }
    }
    return row;
}

// The store game's row made or renewed from the catalogue; false (logged) when the catalogue has
// no usable record of it or the record lists no files.
bool fetchedRow(int64_t id, const db::Game* stored, const GameLibrary::Hooks& hooks, db::Game& out) {
    db::Game row;
    if (stored) row = *stored;
    row.filenames.clear();
    if (!fetchGame(id, row)) {
        LOG_WARN("scan game fail. getGameInfo not ok,  id {}", id);
        return false;
    }
    if (!stored) row.update_time = TimeUtil::nowSeconds();
    GameUtil::fillGameNames(row);
    if (row.filenames.empty()) {
        LOG_WARN("scan game fail. file names empty,  id {}", id);
        return false;
    }
    if (!row.installed && !liveNow(hooks, row.id)) row.installed = true;
    out = row;
    return true;
}

// The new set of rows, built aside: stored rows kept, store games fetched from the catalogue (a
// failed fetch keeps the stored row), and the local folders without a row to import. False when
// stopped.
bool buildRows(const std::vector<GameLibrary::Found>& found, const RowsById& oldById, int64_t lastLocal,
               const GameLibrary::Hooks& hooks, GameLibrary::ScanResult& result, std::vector<db::Game>& rows,
               std::vector<GameUtil::Import>& imports) {
    const int lang = currentLang();
    std::set<int64_t> taken;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (stopNow(hooks)) return false;
        if (hooks.progress) hooks.progress(int(i), result.total);
        GameLibrary::Found f = found[i];
        if (!claimId(f, taken, lastLocal)) continue;

        const auto it = oldById.find(f.id);
        const db::Game* stored = it == oldById.end() ? nullptr : it->second;
        if (stored && (stored->type == 2 || (stored->type == 1 && stored->lang == lang))) {
            rows.push_back(keptRow(*stored, hooks));
            ++result.kept;
        } else if (f.type == 1) {
            db::Game row;
            if (fetchedRow(f.id, stored, hooks, row)) {
                rows.push_back(row);
                ++result.fetched;
            } else if (stored) {
                rows.push_back(*stored);
                ++result.kept;
            }
        } else {
            imports.push_back({FileUtil::listPlainFiles(f.folder), f.emuType, uint64_t(f.id)});
        }
    }
    return true;
}

// Imports move files below the local-games root into their numbered folder and write their row
// into the scan's transaction; a stop no longer counts once they begin.
void importFolders(const std::vector<GameUtil::Import>& imports, GameLibrary::ScanResult& result,
                   std::set<int64_t>& importedIds) {
    for (const GameUtil::Import& import : imports) {
        if (GameUtil::importGame(import.files, import.emuType, import.id)) {
            importedIds.insert(int64_t(import.id));
            ++result.imported;
        }
    }
}

// Inside the scan's transaction, against the table as it is now: rows that someone added, changed
// or removed while the scan ran keep that newer state.
void writeRows(const std::vector<db::Game>& rows, const RowsById& oldById,
               const std::set<int64_t>& importedIds, const GameLibrary::Hooks& hooks,
               GameLibrary::ScanResult& result) {
    std::vector<db::Game> current;
    DbUtil::getAll(current);
    const RowsById currentById = indexById(current);
    std::set<int64_t> newIds;
    for (const db::Game& row : rows) {
        newIds.insert(row.id);
        const auto now = currentById.find(row.id);
        const auto before = oldById.find(row.id);
        if (now == currentById.end()) {
            if (before != oldById.end()) continue;  // removed by the user meanwhile
            DbUtil::replace(row);
            continue;
        }
        if (before != oldById.end() && !sameRow(*now->second, *before->second)) continue;
        if (!sameRow(*now->second, row)) DbUtil::replace(row);
    }
    for (const db::Game& row : current) {
        if (newIds.count(row.id) || importedIds.count(row.id)) continue;
        const auto before = oldById.find(row.id);
        if (before == oldById.end() || !sameRow(row, *before->second)) continue;
        // A download under way may not have put a file into its folder yet.
        if (liveNow(hooks, row.id)) continue;
        DbUtil::remove<db::Game>(row.id);
        ++result.removed;
    }
}

// Deletes the folder depth first, entries in name order, never through a link; stops at the first
// entry that stays and names it in *stoppedAt. *deleted is set once anything went.
bool removeTree(const QString& dir, QString* stoppedAt, bool* deleted) {
    const QStringList names = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            if (!removeTree(path, stoppedAt, deleted)) return false;
            continue;
        }
        if (!QFile::remove(path)) {
            *stoppedAt = path;
            return false;
        }
        *deleted = true;
    }
    if (!QDir().rmdir(dir)) {
        *stoppedAt = dir;
        return false;
    }
    *deleted = true;
    return true;
}

// The deletion stopped at `where`: Failed when something went before it, else Refused.
Status stoppedAt(const QString& where, bool deletedAny) {
    return Status::cause(deletedAny ? Status::Code::Failed : Status::Code::Refused, {where});
}

// The game's own folder, unless another file system is mounted in it: its files are not the game's.

Result<GameLibrary::Deleted> removeOwnFolder(const db::Game& game, const QString& folder) {
    const std::optional<QString> mount = platform::mountPointAtOrBelow(folder);
    if (!mount) {
        // Without the mount table nothing tells whether another file system lies inside.
        LOG_WARN("remove game {}: the mount points below {} cannot be read, files kept", game.id, folder);
        return stoppedAt(folder, false);
    }
    if (!mount->isEmpty()) {
        LOG_WARN("remove game {}: {} is a mount point, files kept", game.id, *mount);
        return stoppedAt(*mount, false);
    }
    bool deleted = false;
    QString stuck;
    if (removeTree(folder, &stuck, &deleted)) return GameLibrary::Deleted::Folder;
    LOG_WARN("remove game {}: stopped at {}, which could not be deleted", game.id, stuck);
    return stoppedAt(stuck, deleted);
}

}  // namespace

Result<GameLibrary::Deleted> GameLibrary::removeFiles(const db::Game& game) {
    const Result<QString> downloads = downloadRoot();
    if (!downloads) {
        LOG_WARN("remove game {}: files kept. {}", game.id, downloads.status().logText());
        return stoppedAt(QString(), false);
    }
    const QString& root = downloads.value();
    const QString folder = QDir::cleanPath(StringUtil::fromUtf8(game.save_menu));
    const QString cleanRoot = QDir::cleanPath(root);
    const QString prefix = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    QString inside;
    if (game.save_menu.empty() || !folder.startsWith(prefix) ||
        !FileUtil::resolveInside(cleanRoot, folder.mid(prefix.size()), &inside)) {
        LOG_WARN("remove game {}: folder {} is not inside the download folder, files kept", game.id, folder);
        return stoppedAt(QString(), false);
    }

    const QStringList parts = folder.mid(prefix.size()).split(QLatin1Char('/'));
    const QString platform = EmuType::name(game.emu_type);
    const bool ownShape =
        game.emu_type != EmuType::ALLEMULATOR && !platform.isEmpty() && namedAfterId(parts.last(), game.id) &&
        ((parts.size() == 2 && parts[0] == platform) ||
         (parts.size() == 3 && parts[0] == QLatin1String("LocalGame") && parts[1] == platform));
    const QFileInfo info(inside);
    if (ownShape && info.isDir() && !info.isSymLink()) return removeOwnFolder(game, inside);
    LOG_WARN("remove game {}: folder {} is not the game's own folder, only its files go", game.id, inside);

    bool any = false;
    for (const std::string& name : game.filenames) {
        QString path;
        if (!FileUtil::resolveInside(inside, StringUtil::fromUtf8(name), &path)) continue;
        if (QFileInfo(path).isDir()) continue;  // a listed name is a file; a folder is not the game's to drop
        // Checked against the game's folder, so a file on another file system mounted inside it stays.
        if (!FileUtil::removeInside(inside, path)) return stoppedAt(path, any);
        any = true;
    }
    if (!any) return stoppedAt(QString(), false);
    return Deleted::Files;
}

std::vector<GameLibrary::Found> GameLibrary::collect(const QString& root) {
    std::vector<Found> out;
    if (root.isEmpty()) return out;
    // A link at any level below the download folder could lead the import, which moves files, out
    // of it: only real folders count.
    const auto isLink = [](const QString& path) {
        if (!QFileInfo(path).isSymLink()) return false;
        LOG_WARN("scan. {} is a link, not followed", path);
        return true;
    };
    const auto walk = [&out, &isLink](const QString& base, int32_t type) {
        if (type == 2 && isLink(base)) return;
        for (std::size_t i = 0; i < EmuType::kCodes.size(); ++i) {
            const int code = EmuType::kCodes[i];
            if (code == EmuType::ALLEMULATOR) continue;
            const QString platformPath = base + QLatin1Char('/') + QLatin1String(EmuType::kNames[i]);
            if (isLink(platformPath)) continue;
            const QDir platformDir(platformPath);
            const QFileInfoList subs =
                platformDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
            for (const QFileInfo& sub : subs) {
                bool ok = false;
                int64_t id = int64_t(sub.fileName().toUInt(&ok));
                if (!ok) id = 0;
                if (type == 1 && id < kFirstStoreId) continue;
                if (type == 2 && id >= kFirstStoreId) continue;
                if (QDir(sub.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) continue;
                out.push_back({id, type, int32_t(code), sub.filePath()});
            }
        }
    };
    walk(root, 1);
    walk(root + QStringLiteral("/LocalGame"), 2);
    return out;
}

GameLibrary::ScanResult GameLibrary::scan(const Hooks& hooks) {
    ScanResult result;
    const Result<QString> downloads = downloadRoot();
    if (!downloads) {
        LOG_WARN("scan skipped. {}", downloads.status().logText());
        return result;
    }
    const QString& root = downloads.value();
    const std::vector<Found> found = collect(root);
    result.total = int(found.size());

    std::vector<db::Game> oldRows;
    DbUtil::getAll(oldRows);
    const RowsById oldById = indexById(oldRows);

    std::vector<db::Game> rows;
    std::vector<GameUtil::Import> imports;
    std::set<int64_t> importedIds;
    if (!buildRows(found, oldById, lastLocalId(oldRows, found), hooks, result, rows, imports) ||
        stopNow(hooks)) {
        result.stopped = true;
        return result;
    }

    // The last point at which a stop counts: the imports and the rows go in one transaction.
    DbUtil::Transaction batch;
    importFolders(imports, result, importedIds);
    writeRows(rows, oldById, importedIds, hooks, result);
    result.written = batch.commit();
    if (hooks.progress) hooks.progress(result.total, result.total);
    LOG_INFO("scan done. {} folders, {} kept, {} from the catalogue, {} imported, {} removed", result.total,
             result.kept, result.fetched, result.imported, result.removed);
    return result;
}

int GameLibrary::refreshNames(const Hooks& hooks) {
    std::vector<db::Game> games;
    DbUtil::getInstalledGames(games);
    const int lang = currentLang();
    std::vector<db::Game> fetched;
    for (std::size_t i = 0; i < games.size(); ++i) {
        if (stopNow(hooks)) return 0;
        if (hooks.progress) hooks.progress(int(i), int(games.size()));
        const db::Game& game = games[i];
        if (game.type != 1 || game.lang == lang) continue;
        db::Game fresh = game;
        if (fetchGame(game.id, fresh)) fetched.push_back(fresh);
    }
    if (stopNow(hooks)) return 0;
    if (hooks.progress) hooks.progress(int(games.size()), int(games.size()));

    int renamed = 0;
    DbUtil::Transaction batch;
    for (const db::Game& fresh : fetched) {
        // Read again: only the catalogue's part changes, whatever happened to the row meanwhile.
        db::Game row;
        if (!DbUtil::getById(fresh.id, row)) continue;
        const std::string oldName = row.name;
        row.name = fresh.name;
        row.icon = fresh.icon;
        row.size = fresh.size;
        row.lang = fresh.lang;
        if (DbUtil::replace(row)) {
            ++renamed;
            LOG_INFO("update game name [{}]->[{}]", oldName, row.name);
        }
    }
    return batch.commit() ? renamed : 0;
}

bool GameLibrary::isLive(int64_t gameId) {
    return DownloadMgr::holdsGame(gameId);
}
