#include "emulator/GameUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <map>

#include "db/DbUtil.h"
#include "records/EmuType.h"
#include "base/AppUtil2.h"
#include "base/FileUtil.h"
#include "base/LocalGamePath.h"
#include "base/Log.h"
#include "base/StringUtil.h"
#include "base/TimeUtil.h"

namespace {

QStringList list(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out.append(QString::fromLatin1(n));
    return out;
}

const std::map<int64_t, QStringList>& extensionTable() {
    // A function-local static: built once, and safely when two threads get here first together.
    static const std::map<int64_t, QStringList> table = {
        {EmuType::PS, list({"ISO", "IMG", "BIN", "PBP"})},
        {EmuType::GBA, list({"GBA", "AGB", "BIN", "ELF", "MB", "ZIP", "7Z", "Z", "GZ", "GB", "DMG", "SGB"})},
        {EmuType::SFC, list({"SMC", "SFC", "ZIP", "7Z", "RAR", "GZ", "SNES"})},
        {EmuType::MD, list({"SMS", "SG", "SC", "MV", "ZIP", "GG", "BIN", "GEN", "SMD", "MD"})},
        {EmuType::GBC, list({"GBC", "CGB", "ZIP", "7Z", "Z", "GZ", "GB", "DMG", "SGB"})},
        {EmuType::FC, list({"NES", "NSF", "FDS", "UNF", "ZIP", "RAR", "7Z", "GZ"})},
        {EmuType::NDS, list({"NDS", "DS", "GBA", "SRL", "ZIP", "7Z", "RAR", "GZ"})},
        {EmuType::PSP, list({"ISO", "CSO", "PBP", "ELF", "PRX"})},
        {EmuType::N64, list({"ZIP", "N64", "ROM", "USA", "JAP", "PAL", "BIN", "V64"})},
        {EmuType::WSC, list({"WS", "WSC", "ZIP"})},
        {EmuType::DC, list({"CDI", "MDS", "NRG", "GDI", "CHD"})},
        {EmuType::PC, list({"EXE"})},
        {EmuType::WII, list({"ELF", "DOL", "GCM", "ISO", "WBFS", "CISO", "GCZ", "WAD"})},
        {EmuType::PS2, list({"ISO", "MDF", "NRG", "BIN", "IMG", "DUMP", "GZ", "CSO"})},
        {EmuType::PCE, list({"ZIP", "PCE", "HES"})},
    };
    return table;
}

// True when a folder of `path` below `root` (the root itself not counted) is a link, or when `path`
// is not below `root` at all; folders that don't exist yet are no link.
bool linkBelow(const QString& root, const QString& path) {
    if (root.isEmpty() || path.isEmpty()) return true;
    const QString base = QDir::cleanPath(FileUtil::absolutePath(root));
    const QString full = QDir::cleanPath(FileUtil::absolutePath(path));
    if (full == base) return false;
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!full.startsWith(prefix)) return true;
    QString cur = base;
    for (const QString& part : full.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        cur += QLatin1Char('/') + part;
        const QFileInfo info(cur);
        if (info.isSymLink()) return true;
        if (!info.exists()) return false;
    }
    return false;
}

// Both spellings name one file on disk: "already in place" must never copy a file onto itself
// (the copy would delete the target first, and with it the source).
bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists()) return false;
    const QString ca = fa.canonicalFilePath();
    return !ca.isEmpty() && ca == fb.canonicalFilePath();
}

// A character-wise prefix test of the cleaned texts that stops at a separator, so that a sibling
// such as ".../LocalGame2" is not taken for the root.
bool liesUnder(const QString& path, const QString& root) {
    const QString p = QDir::cleanPath(FileUtil::absolutePath(path));
    const QString r = QDir::cleanPath(FileUtil::absolutePath(root));
    return p.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}

}  // namespace

QStringList GameUtil::getExtensions(int64_t emuType) {
    const auto& table = extensionTable();
    const auto it = table.find(emuType);
    return it == table.end() ? QStringList{QStringLiteral("ZIP")} : it->second;
}

bool GameUtil::isNotGameFile(const QStringList& extensions, const QString& path) {
    if (!FileUtil::exists(path)) return true;
    const QString ext = StringUtil::toUpperW(FileUtil::extension(path));
    if (ext.isEmpty()) return true;
    return !extensions.contains(ext, Qt::CaseSensitive);
}

std::vector<std::string> GameUtil::filterGameFiles(const QStringList& paths, int64_t emuType) {
    const QStringList extensions = getExtensions(emuType);
    std::vector<std::string> names;
    for (const QString& path : paths) {
        if (!isNotGameFile(extensions, path)) names.push_back(StringUtil::toUtf8(FileUtil::fileName(path)));
    }
    return names;
}

QStringList GameUtil::getRomPaths(const db::Game& game) {
    const QString folder = StringUtil::fromUtf8(game.save_menu);
    QStringList paths;
    for (const std::string& entry : game.filenames) {
        const QString name = StringUtil::fromUtf8(entry);
        QString inside;
        if (FileUtil::isSafeName(name)) {
            paths.append(folder + QLatin1Char('/') + name);
        } else if (FileUtil::resolveInside(folder, name, &inside)) {
            paths.append(inside);
        } else {
            LOG_WARN("getRomPaths. game {}: file name {} leaves its folder, skipped", game.id, entry);
        }
    }
    return paths;
}

bool GameUtil::fillGameNames(db::Game& game) {
    if (!game.filenames.empty() || game.id == 0) return false;
    const QStringList files = FileUtil::listFiles(StringUtil::fromUtf8(game.save_menu));
    if (files.isEmpty()) {
        LOG_WARN("fillGameNames. menu {} is empty", game.save_menu);
        return false;
    }
    const std::vector<std::string> names = filterGameFiles(files, game.emu_type);
    game.filenames.insert(game.filenames.end(), names.begin(), names.end());
    return true;
}

QString GameUtil::getDownloadFileName(const db::Game& game) {
    switch (game.emu_type) {
        case EmuType::MAME:
        case EmuType::ARCADE:
        case EmuType::MAMEPlus: {
            // The catalogue's name becomes a file in the download folder: one component only.
            const QString name = StringUtil::fromUtf8(game.filename);
            if (!FileUtil::isSafeName(name)) {
                LOG_WARN("getDownloadFileName. game {}: unusable package name {}", game.id, game.filename);
                return QString();
            }
            return name;
        }
        default:
            return QString::number(game.id) + QStringLiteral(".zip");
    }
}

namespace {

// Copies (or, from below root, moves) the picked files into folder, one per name; adds up their
// sizes. False when a game file (one of listed) could not be copied.
bool placeGameFiles(const QStringList& files, const QString& folder, const QString& root,
                    const QSet<QString>& listed, quint64* totalBytes) {
    bool gameCopyFailed = false;
    QSet<QString> taken;
    for (const QString& path : files) {
        if (!FileUtil::exists(path)) continue;
        const QString name = FileUtil::fileName(path);
        if (!FileUtil::isSafeName(name)) {
            LOG_WARN("importGame. {} has no usable file name, skipped", path);
            continue;
        }
        // Two picked files of one name would land on one target: the second would overwrite the
        // first, and a moved first file would be lost for good.
        if (taken.contains(name)) {
            LOG_WARN("importGame. {} skipped: another file named {} is already part of the game", path, name);
            continue;
        }
        taken.insert(name);
        *totalBytes += FileUtil::fileSize(path);

        const QString target = folder + QLatin1Char('/') + name;
        if (sameFile(path, target)) continue;

        FileUtil::createDirs(folder);
        if (FileUtil::copy(path, target, true)) {
            if (liesUnder(path, root)) FileUtil::removeInside(root, path);
        } else {
            AppUtil2::error(GameUtil::tr("复制文件失败"));
            // A missing companion (cue sheet, save) still leaves a playable game; a missing game
            // file does not.
            if (listed.contains(name)) gameCopyFailed = true;
        }
    }
    return !gameCopyFailed;
}

// The library row of an imported game: installed, named after its first game file.
db::Game importedRow(uint64_t id, int emuType, const QString& folder,
                     const std::vector<std::string>& gameNames, quint64 totalBytes) {
    db::Game game;
    game.id = int64_t(id);
    game.icon = ":/icon/zoqari.png";
    game.size = fmt::format("{:.2f}", double(totalBytes) / 1048576.0);
    game.name = StringUtil::toUtf8(FileUtil::baseName(StringUtil::fromUtf8(gameNames.front())));
    game.save_menu = StringUtil::toUtf8(folder);
    QSet<QString> seen;
    for (const std::string& n : gameNames) {
        if (seen.contains(StringUtil::fromUtf8(n))) continue;
        seen.insert(StringUtil::fromUtf8(n));
        game.filenames.push_back(n);
    }
    game.emu_type = emuType;
    game.type = 2;
    game.update_time = TimeUtil::nowSeconds();
    game.installed = true;
    game.lang = 0;
    return game;
}

}  // namespace

bool GameUtil::importGame(const QStringList& picked, int emuType, uint64_t id) {
    // A link's bytes are whatever it points at, maybe a private file far from the game: the import
    // reads only the files themselves.
    QStringList files;
    for (const QString& path : picked) {
        if (QFileInfo(path).isSymLink()) {
            LOG_WARN("importGame. {} is a link, skipped", path);
            continue;
        }
        files.append(path);
    }
    const std::vector<std::string> gameNames = filterGameFiles(files, emuType);
    if (gameNames.empty()) {
        AppUtil2::error(tr("不存在游戏文件"));
        return false;
    }
    const Result<QString> local = localGamePath();
    if (!local) {
        // Never below the working folder or at the top of the file system.
        LOG_ERROR("importGame. {}", local.status().logText());
        AppUtil2::error(local.status().text());
        return false;
    }
    const QString& root = local.value();

    if (id == 0) id = uint64_t(DbUtil::getLocalGameLastId()) + 1;
    const QString idText = QString::number(id).rightJustified(7, QLatin1Char('0'));
    // An unknown code has no platform name; cleaning drops the empty component it leaves.
    const QString folder =
        QDir::cleanPath(root + QLatin1Char('/') + EmuType::name(emuType) + QLatin1Char('/') + idText);

    // A linked local-games or platform folder would carry the files out of the download folder.
    const Result<QString> downloads = downloadRoot();
    if (linkBelow(downloads ? downloads.value() : QString(), folder)) {
        LOG_ERROR("importGame. {} goes through a link, nothing imported", folder);
        AppUtil2::error(tr("游戏目录经过链接，未导入：%1").arg(folder));
        return false;
    }

    QSet<QString> listed;
    for (const std::string& n : gameNames) listed.insert(StringUtil::fromUtf8(n));
    quint64 totalBytes = 0;
    if (!placeGameFiles(files, folder, root, listed, &totalBytes)) return false;
    return DbUtil::replace(importedRow(id, emuType, folder, gameNames, totalBytes));
}

int GameUtil::importGames(const std::vector<Import>& imports) {
    int written = 0;
    DbUtil::Transaction batch;
    for (const Import& i : imports)
        if (importGame(i.files, i.emuType, i.id)) ++written;
    return batch.commit() ? written : 0;
}
