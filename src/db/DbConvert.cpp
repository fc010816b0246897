#include "db/DbConvert.h"

#include <QDir>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "records/ConfigItem.h"
#include "records/EmuType.h"
#include "base/AppConfig.h"

namespace {

AppConfig::Values settings() {
    return AppConfig::instance ? AppConfig::instance->get() : AppConfig::defaults();
}

}  // namespace

void toDbGame(const apifox::Game& source, db::Game& target) {
    target.id = std::stoi(source.gameid);
    target.icon = source.icon;
    target.size = source.size;
    target.name = source.gamename;
    target.type = 1;
    const AppConfig::Values config = settings();
    target.lang = config.Lang;
    target.emu_type = std::stoi(source.emulatorid);
    // The game's folder is where its download lands: never below the working folder or at the top
    // of the file system.
    if (config.RomPath.isEmpty() || !QDir::isAbsolutePath(config.RomPath))
        throw std::invalid_argument("the download folder \"" + config.RomPath.toStdString() +
                                    "\" is not an absolute path");
    const QString platform = EmuType::name(target.emu_type);
    target.save_menu =
        (config.RomPath + QLatin1Char('/') + platform + QLatin1Char('/') + QString::number(target.id))
            .toUtf8()
            .toStdString();
    if (target.emu_type == EmuType::PC && source.playurl && !source.playurl->empty())
        target.filenames = {*source.playurl};
    target.filename = source.filename.value_or(std::string());
}

void toDbEmulator(const apifox::EmulatorBase& source, db::Emulator& target) {
    target.id = source.emulatorid;
    target.name = source.name;
    target.version = source.version;
    target.download_url = source.downloadurl;
    target.update_time = source.updatetime;
    target.desc = source.description;
    target.emu_type = source.emulatortype;
    target.bit = std::stoi(source.system);
    target.executes = source.execute;
    target.execute_param = source.executeparam;
    target.config_type = source.configtype;
    target.key_configs = nlohmann::json(source.keyconfig).dump();
    target.set_configs = nlohmann::json(source.setconfig).dump();
    if (source.dependencies) target.dependencies = *source.dependencies;
}
