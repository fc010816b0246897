#pragma once
// The program's three tables as static descriptions, built once on first use (not during static
// initialisation) and read-only afterwards.
// Threads: any thread (built once under a function-local static, only read afterwards).

#include <vector>

#include "db/DownloadTask.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "db/Table.h"

namespace db {

class Storage {
public:
    static const Table<Game>& games();
    static const Table<Emulator>& emulators();
    static const Table<DownloadTask>& downloadTasks();

    template <class T>
    static const Table<T>& table();

    // Shapes in the order schema synchronisation visits them: "Emulator", "DownloadTask", "Game".
    static std::vector<const TableSpec*> specs();
};

template <>
inline const Table<Game>& Storage::table<Game>() {
    return games();
}
template <>
inline const Table<Emulator>& Storage::table<Emulator>() {
    return emulators();
}
template <>
inline const Table<DownloadTask>& Storage::table<DownloadTask>() {
    return downloadTasks();
}

}  // namespace db
