#include "db/DbConvert.h"

#include <QDir>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/AppConfig.h"
#include "base/Log.h"
#include "records/ConfigItem.h"
#include "records/EmuType.h"

namespace {

AppConfig::Values settings() {
    return AppConfig::instance ? AppConfig::instance->get() : AppConfig::defaults();
}

// The catalogue's numbers come as text, read as std::stoi does (leading blanks and trailing
// characters allowed); none when the text holds no 32-bit decimal number. The library's exceptions
// end here.
std::optional<int> number(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

Status badRecord(const std::string& id, const char* field, const std::string& value) {
    LOG_WARN("catalogue record {}: {} \"{}\" is no number", id, field, value);
    return Status::cause(Status::Code::BadRecord, {QString::fromStdString(id)});
}

}  // namespace

Status toDbGame(const apifox::Game& source, db::Game& target) {
    const std::optional<int> id = number(source.gameid);
    if (!id) return badRecord(source.gameid, "gameid", source.gameid);
    const std::optional<int> emuType = number(source.emulatorid);
    if (!emuType) return badRecord(source.gameid, "emulatorid", source.emulatorid);
    const AppConfig::Values config = settings();
    // The game's folder is where its download lands: never below the working folder or at the top
    // of the file system.
    if (config.RomPath.isEmpty() || !QDir::isAbsolutePath(config.RomPath)) {
        LOG_WARN("the download folder \"{}\" is not an absolute path", config.RomPath);
        return Status::cause(Status::Code::BadDownloadFolder, {config.RomPath});
    }
    target.id = *id;
    target.icon = source.icon;
    target.size = source.size;
    target.name = source.gamename;
    target.type = 1;
    target.lang = config.Lang;
    target.emu_type = *emuType;
    const QString platform = EmuType::name(target.emu_type);
    target.save_menu =
        (config.RomPath + QLatin1Char('/') + platform + QLatin1Char('/') + QString::number(target.id))
            .toUtf8()
            .toStdString();
    if (target.emu_type == EmuType::PC && source.playurl && !source.playurl->empty())
        target.filenames = {*source.playurl};
    target.filename = source.filename.value_or(std::string());
    return Status::success();
}

Status toDbEmulator(const apifox::EmulatorBase& source, db::Emulator& target) {
    const std::optional<int> bit = number(source.system);
    if (!bit) return badRecord(std::to_string(source.emulatorid), "system", source.system);
    target.id = source.emulatorid;
    target.name = source.name;
    target.version = source.version;
    target.download_url = source.downloadurl;
    target.update_time = source.updatetime;
    target.desc = source.description;
    target.emu_type = source.emulatortype;
    target.bit = *bit;
    target.executes = source.execute;
    target.execute_param = source.executeparam;
    target.config_type = source.configtype;
    target.key_configs = nlohmann::json(source.keyconfig).dump();
    target.set_configs = nlohmann::json(source.setconfig).dump();
    if (source.dependencies) target.dependencies = *source.dependencies;
    return Status::success();
}
