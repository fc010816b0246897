#include "db/Storage.h"

namespace db {

const Table<Game>& Storage::games() {
    static const Table<Game> table("Game", {
                                               column("id", &Game::id, primaryKey()),
                                               column("name", &Game::name),
                                               column("size", &Game::size),
                                               column("icon", &Game::icon),
                                               column("save_menu", &Game::save_menu),
                                               column("filenames", &Game::filenames),
                                               column("emu_type", &Game::emu_type),
                                               column("type", &Game::type),
                                               column("update_time", &Game::update_time),
                                               // Rows that predate the column belong to the library.
                                               column("installed", &Game::installed, defaultValue("1")),
                                               column("lang", &Game::lang),
                                           });
    return table;
}

const Table<Emulator>& Storage::emulators() {
    static const Table<Emulator> table("Emulator",
                                       {
                                           column("id", &Emulator::id, primaryKey()),
                                           column("name", &Emulator::name),
                                           column("version", &Emulator::version),
                                           column("download_url", &Emulator::download_url),
                                           column("update_time", &Emulator::update_time),
                                           column("desc", &Emulator::desc),
                                           column("installed", &Emulator::installed),
                                           column("emu_type", &Emulator::emu_type),
                                           column("bit", &Emulator::bit),
                                           column("executes", &Emulator::executes),
                                           column("execute_param", &Emulator::execute_param),
                                           column("config_type", &Emulator::config_type),
                                           column("key_configs", &Emulator::key_configs, jsonArrayText()),
                                           column("set_configs", &Emulator::set_configs, jsonArrayText()),
                                           column("dependencies", &Emulator::dependencies),
                                       });
    return table;
}

const Table<DownloadTask>& Storage::downloadTasks() {
    static const Table<DownloadTask> table("DownloadTask",
                                           {
                                               column("id", &DownloadTask::id, primaryKey()),
                                               column("name", &DownloadTask::name),
                                               column("downloaded_size", &DownloadTask::downloaded_size),
                                               column("total_size", &DownloadTask::total_size),
                                               column("status", &DownloadTask::status),
                                               column("ico", &DownloadTask::ico),
                                               column("item_type", &DownloadTask::item_type),
                                               column("tid", &DownloadTask::tid),
                                               // Added later: older files gain it in place.
                                               column("reason", &DownloadTask::reason, defaultValue("''")),
                                               column("parts", &DownloadTask::parts, defaultValue("''")),
                                           });
    return table;
}

std::vector<const TableSpec*> Storage::specs() {
    return {&emulators().spec(), &downloadTasks().spec(), &games().spec()};
}

}  // namespace db
