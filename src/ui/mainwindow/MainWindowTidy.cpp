// The tidy-up of the library against the disk that the window runs once shortly after start-up,
// and the word to the user about rows of the library that could not be read.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <string>
#include <vector>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "db/DbUtil.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "emulator/EmulatorUtil.h"
#include "emulator/GameUtil.h"
#include "ui/mainwindow/LeftNavWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mygame/MyGameWidget.h"
#include "ui_MainWindow.h"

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
    const QPointer<MainWindow> window(instance);
    threadPool()->start([window] {
        tidyDb();
        // Every row of the library is read here once: the pages read them too, but only when shown
        // and only their own, and a row they skip would otherwise go unsaid.
        const DbUtil::UnreadableRows unreadable = DbUtil::checkRows();
        if (unreadable.total() == 0) return;
        Handler::runInMain([window, unreadable] {
            if (window) window->tellUnreadableRows(unreadable);
        });
    });
}

void MainWindow::tellUnreadableRows(const DbUtil::UnreadableRows& rows) {
    ModalRunner::later(this, [self = QPointer<MainWindow>(this), rows] {
        if (!self) return;
        const QString found = tr("游戏库中有 %1 条记录无法读取，已跳过（其中游戏 %2 个），其余内容照常显示。")
                                  .arg(rows.total())
                                  .arg(rows.games);
        if (rows.games == 0) {
            LOG_WARN("db: the user was told of {} rows that cannot be read", rows.total());
            MessageBox2::showMessage(self, tr("部分记录无法读取"), found, QMessageBox::Warning,
                                     QMessageBox::Ok, QMessageBox::NoButton);
            return;
        }
        // What the skipped rows said is lost to the library, not the games' files to the disk: the
        // scan finds the games whose folders are still there.
        const QString text = found + QStringLiteral("\n\n") +
                             tr("游戏文件仍在下载文件夹中的游戏，可以通过扫描重新加入游戏库。\n现在扫描吗？");
        const bool scan = MessageBox2::showMessage(self, tr("部分记录无法读取"), text, QMessageBox::Warning,
                                                   QMessageBox::Yes | QMessageBox::No,
                                                   QMessageBox::Yes) == QMessageBox::Yes;
        LOG_WARN("db: the user was told of {} rows that cannot be read ({} games) and {} the library scan",
                 rows.total(), rows.games, scan ? "asked for" : "declined");
        if (!scan || !self) return;
        self->ui->wigLeftNav->bgItem()->button(2)->click();
        self->myGamePage()->on_btnScan_clicked();
    });
}
