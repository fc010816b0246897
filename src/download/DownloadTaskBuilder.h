#pragma once
// Builds download items and tasks from the library's records (a game, an emulator, a runtime
// component, a stored download-history row) and for the program's update package. GUI thread only: the
// builders read the database and look up items the manager already lists, so that an emulator or component
// two tasks need is fetched once.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/DownloadTask.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "download/DownloadTask.h"
#include "records/ModuleResp.h"

// An emulator's item id is its platform code plus this.
constexpr int32_t kEmulatorItemIdBase = 1000;
// A runtime component's item id is its id plus this.
constexpr int32_t kModuleItemIdBase = 10000;
// The program's update package has this item id.
constexpr int32_t kUpdateItemId = 1;

// A new game item; never one the list already holds.
std::shared_ptr<tagDownloadTaskItem> createGameItem(const db::Game& game);
// The listed item of the emulator, else a new one.
std::shared_ptr<tagDownloadTaskItem> createEmulatorItem(const db::Emulator& emulator);
// The listed item of the component, else a new one.
std::shared_ptr<tagDownloadTaskItem> createModuleItem(const apifox::Module& module);
// Gives a component item its address, file name and unpacking from the component's record.
void fillModuleItem(tagDownloadTaskItem& item, const apifox::Module& module);
// A new task with the emulator's item.
std::shared_ptr<DownloadTask> createEmulatorTask(const db::Emulator& emulator);
// A new task (next task id of the manager) with the component's item, the listed one when another
// task already fetches it.
std::shared_ptr<DownloadTask> createModuleTask(const apifox::Module& module);
// A new task that fetches the program's update package from `url` as `fileName` (one safe name, else
// none, which the run refuses) into the task's own folder (updatePackageDir); a ".zip" package (any
// case) is unpacked there.
std::shared_ptr<DownloadTask> createUpdateTask(const QString& name, const QString& url,
                                               const QString& fileName);
// The update task's folder below TMP_DIR; empty without TMP_DIR or for id 0.
QString updatePackageDir(int64_t taskId);
// Rebuilds a task from its download-history row (its failure reason included) with the parts the
// row keeps, in their order (a row of an older version keeps none: its requested item alone), and
// adds no prerequisites. A game or emulator is finished as the library says; an item of the task's
// own shows its stored size and the bytes of it on disk until a run measures it. A part whose game
// or emulator the library lost is left out; without the requested item the task has no items. A
// component part that the component list does not hold yet keeps its place without an address.
std::shared_ptr<DownloadTask> toDownloadTask(const db::DownloadTask& row);
