// Rows of the library that cannot be read, as the window meets them: a library the program wrote,
// two of its games then damaged. The window says once how many rows it skipped and offers the scan;
// the my-games page, built after that, shows every other game, and the scan brings the damaged ones
// back from their folders. A second process on the same data (a restart) says it again.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/AppConfig.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "records/EmuType.h"
#include "support/ChildEntry.h"
#include "support/DbFile.h"
#include "support/GameItemScope.h"
#include "support/HelperProgram.h"
#include "support/LogCapture.h"
#include "support/ModalDriver.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mygame/MyGameWidget.h"

namespace {

const char* const kDataVar = "ZQ_UNREADABLE_DATA";
// A process of the test program starts with nothing built: on a loaded machine that takes long.
constexpr int kChildMs = 180000;

// Six imported games below data/roms, each in its own folder with its file; then the list of game 2
// made no JSON and the name of game 5 given a NUL byte, through another connection.
void writeDamagedLibrary(const QString& data) {
    ASSERT_TRUE(DbUtil::init(data + QStringLiteral("/zoqari.db")));
    for (int64_t id = 1; id <= 6; ++id) {
        const QString folder =
            data + QStringLiteral("/roms/LocalGame/FC/%1").arg(id, 7, 10, QLatin1Char('0'));
        const std::string file = "g" + std::to_string(id) + ".nes";
        testenv::writeFile(folder + QLatin1Char('/') + QString::fromStdString(file), QByteArray(64, 'n'));
        db::Game g;
        g.id = id;
        g.name = "game " + std::to_string(id);
        g.save_menu = folder.toStdString();
        g.filenames = {file};
        g.emu_type = EmuType::FC;
        g.type = 2;
        g.installed = true;
        g.update_time = 1700000000 + id;
        ASSERT_TRUE(DbUtil::replace(g));
    }
    const QString path = data + QStringLiteral("/zoqari.db");
    dbfile::exec(path, "UPDATE Game SET filenames = 'g2.nes' WHERE id = 2");
    dbfile::exec(path, "UPDATE Game SET name = CAST(X'67616d650035' AS TEXT) WHERE id = 5");
}

std::vector<int64_t> sorted(std::vector<int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The my-games page, made now, once it has read the library.
MyGameWidget* loadedPage(MainWindow& window) {
    MyGameWidget* page = window.myGamePage();
    page->loadGames();
    EXPECT_TRUE(testenv::waitFor([&] { return !page->busy(); }));
    return page;
}

}  // namespace

// A start on the data the parent names: the window as the program runs it, the user's answers given
// by a responder (No to the scan). Once the tidy-up has run it writes what the window said
// ("told <n>: <first text>") and what the my-games page, built afterwards, shows ("shown: <ids>").
ZQ_CHILD_ENTRY(MainWindowTellsOfUnreadableRows) {
    const QString data = qEnvironmentVariable(kDataVar);
    if (data.isEmpty()) return 2;
    gameitemtest::Scope scope;
    if (!DbUtil::init(data + QStringLiteral("/zoqari.db"))) return 3;
    AppConfig::instance->update(
        [&data](AppConfig::Values& v) { v.RomPath = data + QStringLiteral("/roms"); });
    std::vector<QString> told;
    ScopedSeam answer(MessageBox2::responderSeam(),
                      MessageBox2::Responder([&told](const MessageBox2::Request& r) {
                          told.push_back(r.text);
                          return QMessageBox::No;
                      }));
    testenv::LogCapture log;
    {
        MainWindow window;
        window.show();
        // The tidy-up begins a second after the window, and counts the rows on the pool when it is
        // done; the word comes after that.
        if (!testenv::waitFor(
                [&] {
                    const std::vector<std::string> lines = log.lines("debug");
                    return std::find(lines.begin(), lines.end(), "tidyDb") != lines.end();
                },
                kChildMs))
            return 4;
        testenv::drainPool(THREAD_POOL);
        testenv::waitFor([&] { return !told.empty(); });
        MyGameWidget* page = loadedPage(window);
        // Nothing more is said in this run.
        testenv::pumpFor(1000);
        std::cout << "told " << told.size() << ": " << (told.empty() ? QString() : told.front()).toStdString()
                  << "\nshown:";
        for (const int64_t id : sorted(page->shownGameIds())) std::cout << ' ' << id;
        std::cout << std::endl;
    }
    testenv::drainPool(THREAD_POOL);
    DbUtil::close();
    return 0;
}

// With the real message box: the question comes once the window is up; the my-games page made
// while it is open shows the four games that can be read; "Yes" scans the library on that page,
// which then shows all six, and nothing is said again.
TEST(MainWindow, UnreadableRowsAreToldOnceAndTheScanBringsTheirGamesBack) {
    gameitemtest::Scope scope;
    const QString data = testenv::freshDir(QStringLiteral("unreadable"));
    writeDamagedLibrary(data);
    if (HasFatalFailure()) return;
    AppConfig::instance->update(
        [&data](AppConfig::Values& v) { v.RomPath = data + QStringLiteral("/roms"); });

    std::optional<MainWindow> window;
    QString title, text;
    std::vector<int64_t> shownMeanwhile;
    ModalDriver driver(
        [&](QWidget* modal) {
            auto* box = qobject_cast<MessageBox2*>(modal);
            if (!box) return false;
            title = box->windowTitle();
            text = box->messageBox()->text();
            shownMeanwhile = sorted(loadedPage(*window)->shownGameIds());
            box->messageBox()->button(QMessageBox::Yes)->click();
            return true;
        },
        60000);
    window.emplace();
    window->show();
    ASSERT_TRUE(testenv::waitFor([&] { return driver.done(); }, 60000));
    EXPECT_EQ(title, QStringLiteral("部分记录无法读取"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("游戏库中有 2 条记录无法读取，已跳过（其中游戏 2 个）")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("现在扫描吗？"))) << text.toStdString();
    EXPECT_EQ(shownMeanwhile, (std::vector<int64_t>{1, 3, 4, 6}));

    MyGameWidget* page = window->myGamePage();
    EXPECT_TRUE(page->isVisible()) << "the scan runs on the my-games page";
    ASSERT_TRUE(testenv::waitFor([&] {
        return !page->busy() && sorted(page->shownGameIds()) == std::vector<int64_t>{1, 2, 3, 4, 5, 6};
    }));
    EXPECT_EQ(DbUtil::checkRows().total(), 0);

    int askedAgain = 0;
    {
        ModalDriver more(
            [&](QWidget* modal) {
                if (modal) {
                    ++askedAgain;
                    modal->close();
                }
                return false;
            },
            1000);
        testenv::pumpFor(1500);
    }
    EXPECT_EQ(askedAgain, 0);
    window.reset();
    testenv::drainPool(THREAD_POOL);
}

// Two starts, each a process of its own, on the same damaged data: each says it once, and its page
// shows the games that can be read.
TEST(MainWindow, UnreadableRowsAreToldAgainAfterARestart) {
    const QString data = testenv::freshDir(QStringLiteral("unreadable"));
    {
        gameitemtest::Scope scope;
        writeDamagedLibrary(data);
        if (HasFatalFailure()) return;
        DbUtil::close();
    }
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        testenv::HelperProgram child(testenv::childCommand("MainWindowTellsOfUnreadableRows"),
                                     {testenv::HelperProgram::Output::Read,
                                      testenv::HelperProgram::Errors::Forward,
                                      {{kDataVar, data}}});
        ASSERT_TRUE(child.started());
        const QByteArray told = child.waitForLineStarting("told ", kChildMs);
        const QByteArray shown = child.waitForLineStarting("shown:", kChildMs);
        ASSERT_TRUE(child.wait(kChildMs));
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(told.startsWith(
            "told 1: " + QStringLiteral("游戏库中有 2 条记录无法读取，已跳过（其中游戏 2 个）").toUtf8()))
            << told.constData();
        EXPECT_EQ(shown.toStdString(), "shown: 1 3 4 6");
    }
}
