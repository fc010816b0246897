// The tidy-up of the library against the disk that the window runs once shortly after start-up.

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <string>
#include <vector>

#include "db/DbUtil.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "emulator/EmulatorUtil.h"
#include "emulator/GameUtil.h"
#include "ui/mainwindow/MainWindow.h"
#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"

namespace {

// The main program of an installed emulator; empty when the row names none, or names one that
// would lie outside the emulator's folder (it could not be started either).
QString mainProgramOf(const db::Emulator& row) {
    if (row.executes.empty()) return QString();
    const QString folder = EmulatorUtil::getEmulatorDir(int(row.emu_type), row.name);
    if (folder.isEmpty()) return QString();
    const QString entry = QString::fromStdString(row.executes.front());
    if (FileUtil::isSafeName(entry)) return folder + QLatin1Char('/') + entry;
    QString path;
    if (FileUtil::resolveInside(folder, entry, &path)) return path;
    LOG_WARN("tidyDb. emulator {}: executable '{}' leaves its folder", row.id, entry);
    return QString();
}

// The download folder a game's folder was made in: <root>/<platform>/<id> for a store game,
// <root>/LocalGame/<platform>/<id> for an imported one. Empty for a folder that is not absolute.
QString downloadFolderOf(const db::Game& game) {
    const QString folder = QDir::cleanPath(QString::fromStdString(game.save_menu));
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return QString();
    QString root = QFileInfo(QFileInfo(folder).path()).path();
    if (QFileInfo(root).fileName() == QLatin1String("LocalGame")) root = QFileInfo(root).path();
    return root;
}

void tidyEmulators() {
    std::vector<db::Emulator> rows;
    if (!DbUtil::getAll(rows)) return;
    DbUtil::Transaction batch;
    for (db::Emulator& row : rows) {
        if (!row.installed) continue;
        const QString program = mainProgramOf(row);
        if (!program.isEmpty() && FileUtil::exists(program)) continue;
        if (program.isEmpty())
            LOG_INFO("tidyDb. emulator {} has no usable executable: not installed", row.id);
        else
            LOG_INFO("tidyDb. emulator {} lost its program {}: not installed", row.id, program);
        row.installed = false;
        DbUtil::replace(row);
    }
    batch.commit();
}

void tidyGames() {
    std::vector<db::Game> rows;
    if (!DbUtil::getAll(rows)) return;
    DbUtil::Transaction batch;
    for (const db::Game& game : rows) {
        // A game whose download has not finished has no files yet.
        if (!game.installed) continue;
        // A download folder that is not there (an unplugged or unmounted drive) says nothing about
        // the games in it: they come back with the drive.
        const QString root = downloadFolderOf(game);
        if (root.isEmpty() || !QFileInfo(root).isDir()) {
            LOG_INFO("tidyDb. game {} kept: its download folder {} is not there", game.id, root);
            continue;
        }
        const QStringList paths = GameUtil::getRomPaths(game);
        if (paths.isEmpty()) {
            LOG_INFO("removed {}. because filenames is empty.", game.id);
            DbUtil::remove<db::Game>(game.id);
            continue;
        }
        // The first missing file decides; the row goes once.
        for (const QString& path : paths) {
            if (FileUtil::exists(path)) continue;
            LOG_INFO("removed {}. because not exist game. {}", game.id, path);
            DbUtil::remove<db::Game>(game.id);
            break;
        }
    }
    batch.commit();
}

}  // namespace

void MainWindow::tidyDb() {
    LOG_DEBUG("tidyDb");
    tidyEmulators();
    tidyGames();
}

void MainWindow::startTidyDb() {
    threadPool()->start([] { tidyDb(); });
}
