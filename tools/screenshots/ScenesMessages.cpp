// The long messages, whole at any length: the two the start-up shows before the window exists (a
// damaged library, an unreadable settings file), each on its own on the desktop, the update's
// package to install by hand over the window, and the window's word about rows of the library it
// could not read. Then a stock file dialog (the feedback's picture chooser) in the program's
// language and look.

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QWindow>
#include <string>

#include "ScreenshotKit.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "records/EmuType.h"
#include "ui/mainwindow/MainWindow.h"

namespace {

using namespace shots;

// Shows the message as the program does and saves it from inside its modal run, once it is up:
// over `window` when it has one, else alone on the desktop.
void grabMessage(const QString& name, QWidget* window, const QString& title, const QString& text,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    bool grabbed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        settle(300);
        // Alone on the desktop nothing lies over the box: it draws itself (the screen's copy of a
        // box just mapped can still be black).
        save(window ? grabOver(window, dialog) : dialog->grab(), name);
        grabbed = true;
        dialog->close();
    });
    poll.start(20);
    MessageBox2::showMessage(window, title, text, QMessageBox::Warning, buttons, defaultButton);
    if (!grabbed) fail(name + QStringLiteral(": no message opened"));
}

void longMessages(const QString& suffix) {
    auto tr = [](const char* context, const char* text) {
        return QCoreApplication::translate(context, text);
    };
    const QString data = QStringLiteral("/home/player/.local/share/Zoqari");
    const QString config = QStringLiteral("/home/player/.config/Zoqari/zoqari.cfg");
    // The start-up's two, before the window exists.
    grabMessage(
        QStringLiteral("message-damaged-library-") + suffix, nullptr, tr("ZqUtil", "游戏库已损坏"),
        tr("ZqUtil",
           "游戏库数据库 %1 已损坏（%2）。\n损坏的文件已原样保存为 %3。\n\n"
           "选择“是”继续使用其中仍能读取的内容，选择“否”新建一个空的游戏库。")
            .arg(data + QStringLiteral("/zoqari.db"), QStringLiteral("database disk image is malformed"),
                 data + QStringLiteral("/zoqari.db.damaged-20261216-101500")),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    grabMessage(QStringLiteral("message-settings-unreadable-") + suffix, nullptr, tr("ZQ", "提示"),
                tr("ZqUtil", "设置文件 %1 无法读取，已恢复全部默认设置。原文件已保存为 %2。")
                    .arg(config, config + QStringLiteral(".unreadable-20261216-101500")),
                QMessageBox::Ok, QMessageBox::NoButton);
    // The update's package, over the window.
    MainWindow* window = mainWindow();
    if (!window) return;
    grabMessage(QStringLiteral("message-update-package-") + suffix, window, tr("UpdateDialog", "提示"),
                tr("UpdateDialog", "无法打开更新包，请手动安装：%1")
                    .arg(data + QStringLiteral("/temp/update-packages/zoqari-1.0.8-x86_64-installer.run")),
                QMessageBox::Open | QMessageBox::Close, QMessageBox::Open);
}

// The window's tidy-up over a library the program wrote and that was then damaged: hundreds of its
// rows cannot be read, games among them, and the window says so and offers the scan as the program
// does (its own flow, through MainWindow::startTidyDb).
void unreadableRows(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    if (!useLibrary(QStringLiteral("unreadable-") + suffix)) return;
    {
        DbUtil::Transaction batch;
        for (int64_t id = 1; id <= 1280; ++id) {
            db::Game g;
            g.id = id;
            g.type = 2;
            g.emu_type = EmuType::FC;
            g.name = "Game " + std::to_string(id);
            g.filenames = {"game.nes"};
            DbUtil::replace(g);
        }
        batch.commit();
    }
    try {
        SQLite::Database db(DbUtil::path().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE Game SET filenames = 'game.nes' WHERE id % 5 = 0");
    } catch (const std::exception& e) {
        fail(QStringLiteral("unreadable rows: ") + QString::fromUtf8(e.what()));
        return;
    }
    bool grabbed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        settle(300);
        save(grabOver(window, dialog), QStringLiteral("message-unreadable-rows-") + suffix);
        grabbed = true;
        dialog->close();
    });
    poll.start(20);
    MainWindow::startTidyDb();
    waitFor([&] { return grabbed; }, 15000);
    poll.stop();
    if (!grabbed)
        fail(QStringLiteral("message-unreadable-rows-") + suffix + QStringLiteral(": no message opened"));
    useLibrary();
}

// The feedback's picture chooser as Qt shows it on a desktop without a file dialog of its own, in a
// folder holding a few pictures.
void fileDialog(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    const QString folder = store().dir.filePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    for (const char* name : {"screenshot-2026-12-16.png", "controller settings.jpg", "error message.bmp"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(2048, 'x'));
    }
    QFileDialog dialog(window, QCoreApplication::translate("FeedbackDialog", "选择图片"), folder,
                       QCoreApplication::translate("FeedbackDialog", "图片文件 (%1)")
                           .arg(QStringLiteral("*.png *.bmp *.jpg")));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    settle(800);
    save(grabOver(window, &dialog), QStringLiteral("file-dialog-") + suffix);
    dialog.hide();
    settle(100);
}

}  // namespace

ZQ_SCENE("basics-4-long-messages", [](const QString& suffix, int) { longMessages(suffix); });
ZQ_SCENE("message-unreadable-rows", [](const QString& suffix, int) { unreadableRows(suffix); });
ZQ_SCENE("message-unreadable-rows-least",
         [](const QString& suffix, int) { atLeastSize(suffix, unreadableRows); });
ZQ_SCENE("file-dialog", [](const QString& suffix, int) { fileDialog(suffix); });
