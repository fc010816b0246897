#include "app/Compatibility.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "db/DbUtil.h"
#include "emulator/GameUtil.h"
#include "platform/WinePath.h"
#include "platform/WineRegistry.h"
#include "platform/WineRunner.h"
#include "base/StringUtil.h"
#include "base/AppConfig.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/TimeUtil.h"

namespace {

// The previous generation's setup program registered itself here (HKEY_LOCAL_MACHINE).
const QString kUninstallKey = QStringLiteral(
    "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{7C2D3A81-95B0-4F6E-8D14-2A5B9E07C3F6}_is1");
constexpr int kNotFound = 2;  // the system's "file not found", as the registry reports a missing key

constexpr int kFirstRunDone = 3;

// Reads the old install folder; without a prefix, registry file, key or value it logs which (no
// failure: most machines never had the previous installation) and gives false.
bool queryInstallLocation(const QString& prefix, QString* location) {
    platform::WineRegistry registry;
    if (prefix.isEmpty() || !registry.load(prefix + QStringLiteral("/system.reg")) ||
        !registry.hasKey(kUninstallKey)) {
        LOG_INFO("Failed to open registry key.");
        return false;
    }
    const std::optional<QString> value =
        registry.stringValue(kUninstallKey, QStringLiteral("InstallLocation"));
    if (!value) {
        LOG_INFO("Failed to RegQueryValueEx.");
        return false;
    }
    *location = *value;
    return true;
}

// A column of the old database as text; SQL NULL reads as empty.
std::string text(SQLite::Statement& q, int column) {
    const SQLite::Column c = q.getColumn(column);
    return c.isNull() ? std::string() : c.getString();
}

struct OldStoreGame {
    std::string gameId, icon, size, gameName, filePath, emulatorId;
};

struct OldLocalGame {
    std::string filePath, emulatorId;
};

// The old folder of a store game without one trailing separator.
std::string withoutTrailingSeparator(std::string path) {
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// The old database keeps Windows paths as the old program saw them inside the prefix.
QString mapped(const std::string& windowsPath, const QString& prefix) {
    return platform::WinePath::toUnix(QString::fromStdString(windowsPath), prefix);
}

// The rows of one block in one transaction: one disk sync for the whole block instead of one per
// game. Committed however the block ends, so the rows written before a failing row stay written.
class Batch {
public:
    ~Batch() { m_transaction.commit(); }

private:
    DbUtil::Transaction m_transaction;
};

void migrateStoreGames(SQLite::Database& old, const QString& prefix) {
    std::vector<OldStoreGame> rows;
    SQLite::Statement q(old, "SELECT GameId, Icon, Size, GameName, FilePath, EmulatorId FROM Gameinfo");
    while (q.executeStep())
        rows.push_back({text(q, 0), text(q, 1), text(q, 2), text(q, 3), text(q, 4), text(q, 5)});
    LOG_INFO("compatibility. Gameinfo {} items", rows.size());

    Batch batch;
    for (const OldStoreGame& r : rows) {
        db::Game game;
        game.id = int64_t(std::stoull(r.gameId));
        game.icon = r.icon;
        game.size = r.size;
        game.name = r.gameName;
        game.save_menu = StringUtil::toUtf8(mapped(withoutTrailingSeparator(r.filePath), prefix));
        game.emu_type = std::stoi(r.emulatorId);
        game.type = 1;
        game.update_time = TimeUtil::nowSeconds();
        game.installed = true;
        GameUtil::fillGameNames(game);
        if (game.filenames.empty()) {
            LOG_WARN("compatibility. game {} filenames is empty", game.id);
            continue;
        }
        LOG_INFO("compatibility. insert game {}", game.id);
        DbUtil::replace(game);
    }
}

void migrateLocalGames(SQLite::Database& old, const QString& prefix) {
    std::vector<OldLocalGame> rows;
    SQLite::Statement q(old, "SELECT FilePath, EmulatorId FROM LocalGame");
    while (q.executeStep()) {
        OldLocalGame r{StringUtil::toUtf8(mapped(text(q, 0), prefix)), text(q, 1)};
        if (!r.filePath.empty() && FileUtil::exists(QString::fromStdString(r.filePath))) rows.push_back(r);
    }
    LOG_INFO("compatibility. LocalGame {} items", rows.size());

    std::vector<GameUtil::Import> imports;
    try {
        for (const OldLocalGame& r : rows)
            imports.push_back({{QString::fromStdString(r.filePath)}, std::stoi(r.emulatorId), 0});
    } catch (...) {
        // A row that can't be read ends the block there; the rows before it are still imported.
        GameUtil::importGames(imports);
        throw;
    }
    GameUtil::importGames(imports);
}

}  // namespace

void compatibility() {
    LOG_INFO("compatibility...");
    AppConfig* config = AppConfig::instance;
    if (!config) {
        LOG_WARN("compatibility. no settings");
        return;
    }
    if (config->get().FirstRun == kFirstRunDone) {
        LOG_INFO("compatibility ok");
        return;
    }

    const QString prefix = platform::WineRunner::prefix();
    QString location;
    if (!queryInstallLocation(prefix, &location)) {
        LOG_INFO("compatibility. queryValue fail. {}", kNotFound);
        return;
    }
    LOG_INFO("compatibility. last version install location: {}", location);

    // The file names are appended to the location as the old setup wrote it (with its trailing
    // backslash), and only then is the whole Windows path mapped into the prefix.
    const QString oldConfig = platform::WinePath::toUnix(location + QStringLiteral("zoqari.cfg"), prefix);
    const QString oldDb =
        platform::WinePath::toUnix(location + QStringLiteral("database\\zoqari.db"), prefix);

    const QString currentRomPath = config->get().RomPath;
    if (!oldConfig.isEmpty()) FileUtil::copy(oldConfig, config->filePath(), true);
    config->load();
    config->update([&](AppConfig::Values& v) {
        if (v.RomPath.endsWith(QLatin1Char('\\'))) v.RomPath.chop(1);
        // The old download folder is a Windows path; it is only of use where the prefix reaches it.
        if (v.RomPath != currentRomPath) {
            const QString romPath = platform::WinePath::toUnix(v.RomPath, prefix);
            if (!romPath.isEmpty() && FileUtil::exists(romPath)) {
                v.RomPath = romPath;
            } else {
                LOG_WARN("compatibility. old download folder {} not reachable, keeping {}", v.RomPath,
                         currentRomPath);
                v.RomPath = currentRomPath;
            }
        }
        v.FirstRun = kFirstRunDone;
    });
    config->save();

    if (oldDb.isEmpty() || !FileUtil::exists(oldDb)) {
        LOG_WARN("compatibility. dbPath not exist");
        return;
    }

    try {
        SQLite::Database old(StringUtil::toUtf8(oldDb), SQLite::OPEN_READONLY);
        migrateStoreGames(old, prefix);
    } catch (const std::exception& e) {
        LOG_WARN("compatibility. database fail. {}", e.what());
    }
    try {
        SQLite::Database old(StringUtil::toUtf8(oldDb), SQLite::OPEN_READONLY);
        migrateLocalGames(old, prefix);
    } catch (const std::exception& e) {
        LOG_WARN("compatibility. database fail. {}", e.what());
    }
    LOG_INFO("compatibility. success");
}
