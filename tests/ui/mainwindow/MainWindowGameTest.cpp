// The window's get and start paths against the stand-in service, a private library and a download
// manager whose worker stays off; dialogs are answered through ModalRunner, the launch runs a small
// PC program made by the test.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "db/DbConvert.h"
#include "db/DbUtil.h"
#include "dialogs/InputDialog.h"
#include "dialogs/ModalRunner.h"
#include "dialogs/TipDialog.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "download/DownloadTaskBuilder.h"
#include "emulator/EmulatorUtil.h"
#include "platform/WineEnvironment.h"
#include "records/Game.h"
#include "support/FakeWindowOps.h"
#include "support/GameItemScope.h"
#include "support/LogCapture.h"
#include "support/ModalDriver.h"
#include "support/RecordingModal.h"
#include "support/RecordingOpener.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/gameitem/GameItem.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/gameitem/SourceDialog.h"
#include "ui/mainwindow/LaunchFailureDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/setting/EmuItemWidget.h"
#include "ui/setting/SettingDialog.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget.h"
#include "widgets/LoadingWidget2.h"

namespace {

using standin::Endpoint;
using standin::Fault;

constexpr int kFc = 125;  // a platform with an emulator row
constexpr int kPc = 138;
constexpr int kUnlisted = 9990;  // a platform the service's catalogue has no emulator for

class MainWindowGame : public ::testing::Test {
protected:
    void SetUp() override {
        const auto [uid, ticket] = standin::StandIn::issueUser(31);
        AppConfig::instance->update([u = uid, t = ticket, roms = m_roms](AppConfig::Values& v) {
            v.Uid = QString::fromStdString(u);
            v.Ticket = QString::fromStdString(t);
            v.RomPath = roms;
            v.NoTipModuleDownloadOfPc = false;
        });
        // The start-up's tidy-up, a second after the window starts, marks an emulator without its
        // program as not installed (the next start would fetch it instead of running it): the set-up
        // waits until it has begun ("tidyDb" in the log) and then for its end, so it runs before the
        // test stores its emulators, whatever the machine's load.
        testenv::LogCapture tidy;
        m_window.emplace();
        // The start-up task (the emulator catalogue among it) has filled the library first.
        ASSERT_TRUE(testenv::waitFor([this] { return m_window->loadingPage()->isDone(); }));
        ASSERT_TRUE(testenv::waitFor([&tidy] {
            const std::vector<std::string> lines = tidy.lines("debug");
            return std::find(lines.begin(), lines.end(), "tidyDb") != lines.end();
        }));
        testenv::drainPool(THREAD_POOL);
        // After the window: it installs its own presenter.
        m_presenter.emplace(AppUtil2::presenterSeam(),
                            AppUtil2::Presenter([list = m_toasts](AppUtil2::Kind, const QString& text,
                                                                  QObject*) { list->push_back(text); }));
    }
    void TearDown() override {
        m_presenter.reset();
        m_window.reset();
    }

    MainWindow& window() { return *m_window; }
    const std::vector<QString>& toasts() const { return *m_toasts; }
    std::vector<std::shared_ptr<DownloadTask>> tasks() { return m_scope.tasks(); }

    // The n-th single-file store game of the catalogue, as the library would hold it. Each case of a
    // table takes its own game: the address reply is cached per game.
    db::Game storeGame(int n = 0) {
        const standin::CatalogueGame* picked = nullptr;
        for (const auto& g : gameitemtest::service().catalogue().games())
            if (g.volumes == 0 && g.platform->code != kPc && n-- == 0) {
                picked = &g;
                break;
            }
        EXPECT_NE(picked, nullptr);
        apifox::Game record;
        EXPECT_EQ(ZQHttp::getGameInfo(record, int32_t(picked->id), nullptr), 1);
        db::Game game;
        EXPECT_TRUE(toDbGame(record, game));
        return game;
    }

    // A library game of the platform whose files are `names` in a fresh folder.
    static db::Game libraryGame(int emuType, const std::vector<std::string>& names) {
        db::Game game;
        game.id = 1000001;
        game.name = "Demo";
        game.emu_type = emuType;
        game.type = 1;
        game.installed = true;
        game.save_menu = testenv::freshDir(QStringLiteral("game")).toStdString();
        game.filenames = names;
        return game;
    }

    static void storeEmulator(int emuType, bool installed) {
        db::Emulator row;
        row.id = 7;
        row.name = "demoemu";
        row.emu_type = emuType;
        row.installed = installed;
        row.download_url = gameitemtest::service().baseUrl() + "/files/emu.zip";
        ASSERT_TRUE(DbUtil::replace(row));
    }

    // A PC game whose program writes "<program>.ran" and then waits for "<program>.go" when `hold`.
    static db::Game pcGame(bool hold) {
        db::Game game = libraryGame(kPc, {});
        const QString program = QString::fromStdString(game.save_menu) + QStringLiteral("/play");
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ntouch \"$0.ran\"\n");
        if (hold) file.write("while [ ! -e \"$0.go\" ]; do sleep 0.02; done\n");
        file.close();
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        game.filenames = {"play"};
        return game;
    }
    static QString programOf(const db::Game& game) {
        return QString::fromStdString(game.save_menu) + QStringLiteral("/play");
    }

    // The program's data folder, which holds the emulators' folders.
    ScopedSeam m_appDir{APP_DIR, testenv::freshDir(QStringLiteral("app"))};
    gameitemtest::Scope m_scope;
    const QString m_roms = testenv::freshDir(QStringLiteral("roms"));

protected:
    std::optional<MainWindow> m_window;
    std::shared_ptr<std::vector<QString>> m_toasts = std::make_shared<std::vector<QString>>();
    std::optional<ScopedSeam> m_presenter;
};

// A reply whose mirrors are all empty.
Fault noAddress() {
    Fault f;
    f.set = {{"/filelist", nlohmann::json::array({""})},
             {"/fileurl", ""},
             {"/filelist2", nlohmann::json::array()},
             {"/fileurl2", ""}};
    return f;
}

ProgressButton* button(QWidget& owner, ProgressButton::Offer offer) {
    auto* b = new ProgressButton(&owner);
    b->setOffer(offer);
    return b;
}

}  // namespace

// Get: the source dialog's answer and the reply decide whether the game's task is queued on the
// button; the row is stored and a task id taken in every case. A failed request shows the request's
// error without asking. The overlay is gone in every case.
TEST_F(MainWindowGame, GetQueuesTheConfirmedGameOnItsButton) {
    const char* const kAnyText = "*";  // some text, whichever the failure gives
    const struct {
        const char* name;
        int answer;
        std::optional<Fault> fault;
        bool asked;
        bool queued;
        const char* toast;
    } cases[] = {
        {"accepted", QDialog::Accepted, std::nullopt, true, true, ""},
        {"rejected", QDialog::Rejected, std::nullopt, true, false, ""},
        {"no address", QDialog::Accepted, noAddress(), true, false, "获取下载地址失败"},
        {"failed request", QDialog::Accepted, Fault::status(500), false, false, kAnyText},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const db::Game game = storeGame(n++);
        gameitemtest::service().clearFaults();
        if (c.fault) gameitemtest::service().setFault(Endpoint::DownFile, *c.fault);
        m_scope.clearTasks();
        const int64_t before = m_scope.manager().lastTaskId();
        RecordingModal modal(c.answer);
        QWidget owner;
        ProgressButton* b = button(owner, ProgressButton::Offer::Fetch);
        const size_t toastsBefore = toasts().size();

        MainWindow::onGameButtonClicked(game, b);

        EXPECT_EQ(modal.classNames(),
                  c.asked ? std::vector<QString>{QStringLiteral("SourceDialog")} : std::vector<QString>{});
        db::Game row;
        EXPECT_TRUE(DbUtil::getById(game.id, row));
        EXPECT_FALSE(row.installed);
        EXPECT_EQ(m_scope.manager().lastTaskId(), before + 1);
        const auto listed = tasks();
        ASSERT_EQ(listed.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            EXPECT_EQ(listed.front()->id, before + 1);
            EXPECT_EQ(b->taskId(), before + 1);
            // The game first; the emulator the catalogue lists for it follows as a prerequisite.
            ASSERT_FALSE(listed.front()->items.empty());
            EXPECT_EQ(listed.front()->items.front()->type, ITEM_GAME);
            EXPECT_EQ(listed.front()->items.front()->sourceId, game.id);
            for (std::size_t i = 1; i < listed.front()->items.size(); ++i)
                EXPECT_NE(listed.front()->items[i]->type, ITEM_GAME);
            EXPECT_FALSE(listed.front()->items.front()->urls.empty());
        } else {
            EXPECT_EQ(b->taskId(), 0);
        }
        const QString toast = toasts().size() > toastsBefore ? toasts().back() : QString();
        if (c.toast == kAnyText) {
            EXPECT_FALSE(toast.isEmpty());
        } else {
            EXPECT_EQ(toast, QString::fromUtf8(c.toast));
        }
        EXPECT_TRUE(window().findChildren<LoadingWidget2*>().isEmpty());
    }
}

// A library row that cannot be written stops the get before anything is asked or queued: the game
// would download and never show in the library.
TEST_F(MainWindowGame, GetStopsWhenTheLibraryRowCannotBeWritten) {
    const db::Game game = storeGame();
    {
        SQLite::Database db(DbUtil::path().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON \"Game\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    RecordingModal modal(QDialog::Accepted);
    QWidget owner;
    ProgressButton* b = button(owner, ProgressButton::Offer::Fetch);
    gameitemtest::service().clearRequests();
    MainWindow::onGameButtonClicked(game, b);
    {
        SQLite::Database db(DbUtil::path().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("DROP TRIGGER refuse");
    }
    EXPECT_TRUE(gameitemtest::service().requests(Endpoint::DownFile).empty());
    EXPECT_TRUE(modal.runs().empty());
    EXPECT_TRUE(tasks().empty());
    EXPECT_EQ(b->taskId(), 0);
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), QStringLiteral("写入游戏库失败"));
    EXPECT_TRUE(window().findChildren<LoadingWidget2*>().isEmpty());
}

// A download folder that cannot take the game is named at once, before anything is asked or queued,
// instead of failing later on a file that cannot be opened.
TEST_F(MainWindowGame, GetWithAnUnusableDownloadFolderSaysWhichAndWhere) {
    const QString file = testenv::freshDir(QStringLiteral("blocked")) + QStringLiteral("/file");
    testenv::writeFile(file);
    const QString unusable = file + QStringLiteral("/Games");
    AppConfig::instance->update([&unusable](AppConfig::Values& v) { v.RomPath = unusable; });
    const db::Game game = storeGame(3);
    RecordingModal modal(QDialog::Accepted);
    QWidget owner;
    MainWindow::onGameButtonClicked(game, button(owner, ProgressButton::Offer::Fetch));
    EXPECT_TRUE(modal.runs().empty());
    EXPECT_TRUE(tasks().empty());
    ASSERT_FALSE(toasts().empty());
    EXPECT_TRUE(toasts().back().contains(QDir::toNativeSeparators(unusable)))
        << toasts().back().toStdString();
    EXPECT_TRUE(toasts().back().contains(QStringLiteral("设置"))) << toasts().back().toStdString();
}

// A game that already has a live task gets no second one: no request, the button adopts the task.
TEST_F(MainWindowGame, GetRefusesASecondTaskForTheGame) {
    const db::Game game = storeGame();
    RecordingModal modal(QDialog::Accepted);
    QWidget owner;
    // A button bound before the task was listed, which has not seen the task yet.
    ProgressButton* b = button(owner, ProgressButton::Offer::Fetch);
    b->bindItem(int32_t(game.id), ITEM_GAME);
    m_scope.listTask(m_scope.gameTask(5, int32_t(game.id), PAUSE));
    gameitemtest::service().clearRequests();
    MainWindow::onGameButtonClicked(game, b);
    EXPECT_TRUE(gameitemtest::service().requests(Endpoint::DownFile).empty());
    EXPECT_TRUE(modal.runs().empty());
    EXPECT_EQ(tasks().size(), 1u);
    EXPECT_EQ(b->taskId(), 5);
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), QStringLiteral("该游戏已在下载列表中"));
}

// A tile's get button: the get flow starts only after the button's click has returned, and a reload
// that deletes the tile while the real source dialog is open still queues the confirmed game.
TEST_F(MainWindowGame, TileGetOutlivesTheTileGoingWhileTheSourceDialogIsOpen) {
    const db::Game game = storeGame(5);
    auto* page = new QWidget();  // a page's list: a reload deletes its tiles
    auto* tile = new GameItem();
    tile->setParent(page);
    tile->setDbGame(game);
    page->show();
    ASSERT_EQ(tile->progressButton()->text(), QStringLiteral("获取"));

    bool clickReturned = false;
    bool returnedBeforeDialog = false;
    QPointer<QWidget> pageGuard(page);
    ModalDriver driver([&](QWidget* modal) {
        auto* source = qobject_cast<SourceDialog*>(modal);
        if (!source) return false;
        if (pageGuard) {
            returnedBeforeDialog = clickReturned;
            delete page;
            return false;
        }
        source->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        return true;
    });
    QTest::mouseClick(tile->progressButton(), Qt::LeftButton);
    clickReturned = true;
    ASSERT_TRUE(testenv::waitFor([&] { return driver.done(); }));
    ASSERT_TRUE(testenv::waitFor([&] { return tasks().size() == 1; }));
    EXPECT_TRUE(returnedBeforeDialog);
    EXPECT_EQ(tasks().front()->items.front()->sourceId, game.id);
    delete pageGuard.data();
}

// The window goes while the address request waits: the get flow touches nothing of it afterwards
// and opens no dialog.
TEST_F(MainWindowGame, GetStopsWhenTheWindowWentDuringTheRequest) {
    const db::Game game = storeGame(6);
    gameitemtest::service().setFault(Endpoint::DownFile, Fault::slowBody(300));
    RecordingModal modal(QDialog::Accepted);
    QWidget owner;
    ProgressButton* b = button(owner, ProgressButton::Offer::Fetch);
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (window().findChildren<LoadingWidget2*>().isEmpty()) return;
        closer.stop();
        m_presenter.reset();
        m_window.reset();
    });
    closer.start();
    MainWindow::onGameButtonClicked(game, b);
    EXPECT_FALSE(m_window.has_value());
    EXPECT_TRUE(modal.runs().empty());
    EXPECT_TRUE(tasks().empty());
    EXPECT_EQ(b->taskId(), 0);
}

// Start without the emulator queues the emulator's task on the button; a second start while it is
// live only reports it; a platform with no emulator row shows an error and queues nothing.
TEST_F(MainWindowGame, StartWithoutEmulatorQueuesItsDownloadOnce) {
    storeEmulator(kFc, false);
    const db::Game game = libraryGame(kFc, {"Game.nes"});
    QWidget owner;
    ProgressButton* first = button(owner, ProgressButton::Offer::Start);
    window().onLaunchGame(game, first);
    auto listed = tasks();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->items.front()->id, kFc + kEmulatorItemIdBase);
    EXPECT_FALSE(listed.front()->items.front()->finished);
    EXPECT_EQ(first->taskId(), listed.front()->id);
    EXPECT_EQ(toasts().back(), QStringLiteral("下载模拟器中"));

    window().onLaunchGame(game, nullptr);
    EXPECT_EQ(tasks().size(), 1u);
    EXPECT_EQ(toasts().back(), QStringLiteral("已存在模拟器下载任务"));

    // Once that task failed, the next start queues a new one, without a button too; a start after
    // that sees the new live task behind the failed one and queues nothing more.
    DownloadMgrProbe::locked(m_scope.manager(), [&] { listed.front()->status = FAILED; });
    window().onLaunchGame(game, nullptr);
    EXPECT_EQ(tasks().size(), 2u);
    EXPECT_EQ(toasts().back(), QStringLiteral("下载模拟器中"));
    window().onLaunchGame(game, nullptr);
    EXPECT_EQ(tasks().size(), 2u);
    EXPECT_EQ(toasts().back(), QStringLiteral("已存在模拟器下载任务"));

    const db::Game orphan = libraryGame(kUnlisted, {"Game.gba"});
    window().onLaunchGame(orphan, nullptr);
    EXPECT_EQ(tasks().size(), 2u);
    EXPECT_EQ(toasts().back(), QStringLiteral("未找到该平台的模拟器"));
}

// Several files: the user picks a disc labelled after the last "_" piece of each base name; turning
// the choice down launches nothing.
TEST_F(MainWindowGame, DiscChoiceLabelsEachFile) {
    storeEmulator(kFc, true);
    const struct {
        std::vector<std::string> files;
        QStringList labels;
    } cases[] = {
        {{"Game_1.bin", "Game_2.bin", "Game_3.bin"},
         {QStringLiteral("盘 1"), QStringLiteral("盘 2"), QStringLiteral("盘 3")}},
        {{"Game.iso", "Game_B.iso"}, {QStringLiteral("盘 Game"), QStringLiteral("盘 B")}},
    };
    for (const auto& c : cases) {
        QStringList seen;
        QString prompt, title;
        ScopedSeam answer(ModalRunner::seam(), ModalRunner::Runner([&](QDialog& dialog) {
                              auto* input = qobject_cast<InputDialog*>(&dialog);
                              EXPECT_NE(input, nullptr);
                              if (!input) return int(QDialog::Rejected);
                              title = input->windowTitle();
                              for (int i = 0; i < input->listWidget()->count(); ++i)
                                  seen << input->listWidget()->item(i)->text();
                              EXPECT_EQ(input->currentRow(), 0);
                              return int(QDialog::Rejected);
                          }));
        window().onLaunchGame(libraryGame(kFc, c.files), nullptr);
        EXPECT_EQ(seen, c.labels);
        EXPECT_EQ(title, QStringLiteral("提示"));
        EXPECT_FALSE(MainWindow::launchAccepted());
    }
}

// A PC game shows the tip until it is left with "不再提示" ticked; the choice is saved at once, and
// the chosen program runs.
TEST_F(MainWindowGame, PcTipShowsUntilTurnedOffAndTheGameRuns) {
    const db::Game game = pcGame(false);
    int tips = 0;
    ScopedSeam answer(ModalRunner::seam(), ModalRunner::Runner([&](QDialog& dialog) {
                          auto* tip = qobject_cast<TipDialog*>(&dialog);
                          EXPECT_NE(tip, nullptr);
                          if (tip) {
                              ++tips;
                              tip->noTipBox()->setChecked(true);
                          }
                          return int(QDialog::Rejected);  // closed without "OK": the box counts all the same
                      }));
    window().onLaunchGame(game, nullptr);
    EXPECT_EQ(tips, 1);
    ASSERT_TRUE(testenv::waitFor([] { return !MainWindow::launchAccepted(); }));
    EXPECT_TRUE(QFile::exists(programOf(game) + QStringLiteral(".ran")));
    EXPECT_TRUE(AppConfig(AppConfig::instance->filePath()).get().NoTipModuleDownloadOfPc);

    QFile::remove(programOf(game) + QStringLiteral(".ran"));
    window().onLaunchGame(game, nullptr);
    EXPECT_EQ(tips, 1);
    ASSERT_TRUE(testenv::waitFor([] { return !MainWindow::launchAccepted(); }));
    EXPECT_TRUE(QFile::exists(programOf(game) + QStringLiteral(".ran")));
}

// A second start is refused from the moment the first is accepted: while the first waits in the
// disc choice and while its game runs.
TEST_F(MainWindowGame, SecondStartIsRefusedWhileTheFirstIsUnderWay) {
    AppConfig::instance->update([](AppConfig::Values& v) { v.NoTipModuleDownloadOfPc = true; });
    db::Game first = pcGame(true);
    const QString program = programOf(first);
    first.filenames.push_back("play_2");
    const db::Game second = pcGame(false);
    const QString refused = QStringLiteral("请先关闭上个游戏");

    std::vector<QString> toastsDuringChoice;
    ScopedSeam answer(ModalRunner::seam(), ModalRunner::Runner([&](QDialog&) {
                          window().onLaunchGame(second, nullptr);
                          toastsDuringChoice = toasts();
                          return int(QDialog::Accepted);  // the first row: `program`
                      }));
    bool refusedWhileRunning = false;
    bool polled = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QFile::exists(program + QStringLiteral(".ran"))) return;
        poll.stop();
        window().onLaunchGame(second, nullptr);
        refusedWhileRunning = !toasts().empty() && toasts().back() == refused;
        QFile go(program + QStringLiteral(".go"));
        EXPECT_TRUE(go.open(QIODevice::WriteOnly));
        polled = true;
    });
    poll.start();
    window().onLaunchGame(first, nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return polled && !MainWindow::launchAccepted(); }));

    ASSERT_FALSE(toastsDuringChoice.empty());
    EXPECT_EQ(toastsDuringChoice.back(), refused);
    EXPECT_TRUE(refusedWhileRunning);
    EXPECT_FALSE(QFile::exists(programOf(second) + QStringLiteral(".ran")));
    EXPECT_FALSE(MainWindow::launchAccepted());
    // Once the first has ended, the next start goes ahead.
    ScopedSeam none(ModalRunner::seam(),
                    ModalRunner::Runner([](QDialog&) { return int(QDialog::Rejected); }));
    window().onLaunchGame(second, nullptr);
    ASSERT_TRUE(testenv::waitFor([] { return !MainWindow::launchAccepted(); }));
    EXPECT_TRUE(QFile::exists(programOf(second) + QStringLiteral(".ran")));
}

// The start returns at once: the window waits for no game. The start stays accepted while the game
// runs, and its end is logged and lets the next start go ahead.
TEST_F(MainWindowGame, StartReturnsWhileTheGameRuns) {
    AppConfig::instance->update([](AppConfig::Values& v) { v.NoTipModuleDownloadOfPc = true; });
    const db::Game game = pcGame(true);
    const QString program = programOf(game);
    const auto release = [&program] {
        QFile go(program + QStringLiteral(".go"));
        return go.open(QIODevice::WriteOnly);
    };
    // A start that waited for its game would wait for ever: this ends it.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, release);
    fallback.start(10000);
    testenv::LogCapture log;

    window().onLaunchGame(game, nullptr);
    const bool returnedWhileRunning = fallback.isActive();
    fallback.stop();
    EXPECT_TRUE(returnedWhileRunning);
    EXPECT_TRUE(MainWindow::launchAccepted());
    ASSERT_TRUE(testenv::waitFor([&] { return QFile::exists(program + QStringLiteral(".ran")); }));
    EXPECT_TRUE(MainWindow::launchAccepted());

    ASSERT_TRUE(release());
    ASSERT_TRUE(testenv::waitFor([&] {
        const auto info = log.lines("info");
        return !MainWindow::launchAccepted() &&
               std::find(info.begin(), info.end(), "game Demo over") != info.end();
    }));
}

// The first start of a Windows program makes the Wine prefix, which takes a while: meanwhile the
// window shows a busy note and stays usable; the note goes once the prefix is made.
TEST_F(MainWindowGame, FirstWindowsStartShowsABusyNoteWhileThePrefixIsMade) {
    AppConfig::instance->update([](AppConfig::Values& v) { v.NoTipModuleDownloadOfPc = true; });
    const QString dir = testenv::freshDir(QStringLiteral("fakewine"));
    const QString prefix = dir + QStringLiteral("/prefix");
    const QString gate = dir + QStringLiteral("/gate");
    // A stand-in for Wine: "wineboot" makes the prefix once the test opens the gate; a program run
    // leaves "<program>.ran".
    const QString wine = dir + QStringLiteral("/wine");
    testenv::writeFile(
        wine, QStringLiteral("#!/bin/sh\n"
                             "if [ \"$1\" = wineboot ]; then\n"
                             "  touch \"$WINEPREFIX/booting\"\n"
                             "  while [ ! -e '%1' ]; do sleep 0.02; done\n"
                             "  mkdir -p \"$WINEPREFIX/drive_c\" && touch \"$WINEPREFIX/system.reg\"\n"
                             "  exit 0\n"
                             "fi\n"
                             "case \"$1\" in *cmd.exe) exit \"$4\";; esac\n"
                             "touch \"$1.ran\"\n")
                  .arg(gate)
                  .toUtf8());
    QFile::setPermissions(wine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScopedSeam probe(platform::WineEnvironment::probeSeam(), winetest::reporting({wine, QString(), false}));
    ScopedSeam ownPrefix(platform::WineEnvironment::prefixSeam(), prefix);
    db::Game game = libraryGame(kPc, {"game.exe"});
    const QString program = QString::fromStdString(game.save_menu) + QStringLiteral("/game.exe");
    ASSERT_TRUE(winetest::writePeHeader(program, 0x8664));

    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    const QString text = QStringLiteral("正在准备 Windows 环境，首次启动需要一些时间");
    const auto note = [&]() -> LoadingWidget2* {
        for (auto* w : window().findChildren<LoadingWidget2*>())
            if (w->text() == text) return w;
        return nullptr;
    };
    auto* stack = window().findChild<QStackedWidget*>(QStringLiteral("stack"));
    bool seen = false;
    bool usable = false;
    bool checked = false;
    int ticksWhileBooting = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QFile::exists(prefix + QStringLiteral("/booting"))) return;
        // The note comes from the thread that makes the prefix; it is given a few seconds.
        if (!note() && ++ticksWhileBooting < 300) return;
        poll.stop();
        seen = note() && note()->isVisible();
        // A real click on the navigation reaches it.
        auto* myGames = window().findChild<QToolButton*>(QStringLiteral("btnMyGame"));
        QTest::mouseClick(window().windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          myGames->mapTo(&window(), myGames->rect().center()));
        usable = stack->currentIndex() == 2;
        testenv::writeFile(gate);
        checked = true;
    });
    poll.start();
    window().onLaunchGame(game, nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return checked && !MainWindow::launchAccepted(); }, 30000));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(usable);
    EXPECT_TRUE(QFile::exists(program + QStringLiteral(".ran")));
    EXPECT_TRUE(testenv::waitFor([&] { return note() == nullptr; }));
}

// After the prefix is made, Wine's first start in it takes seconds more: the note stays until the
// game shows its window (and goes then, while the game runs on), or until the launch is over.
TEST_F(MainWindowGame, PrefixNoteStaysUntilTheGamesWindowAppearsOrTheStartFails) {
    AppConfig::instance->update([](AppConfig::Values& v) { v.NoTipModuleDownloadOfPc = true; });
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "the game runs" : "the game ends at once");
        const QString dir = testenv::freshDir(QStringLiteral("fakewine"));
        const QString prefix = dir + QStringLiteral("/prefix");
        const QString quit = dir + QStringLiteral("/quit");
        // A stand-in for Wine: wineboot makes the prefix at once; the game runs until the test lets
        // it end, or fails at once.
        const QString wine = dir + QStringLiteral("/wine");
        testenv::writeFile(
            wine, QStringLiteral("#!/bin/sh\n"
                                 "if [ \"$1\" = wineboot ]; then\n"
                                 "  mkdir -p \"$WINEPREFIX/drive_c\" && touch \"$WINEPREFIX/system.reg\"\n"
                                 "  exit 0\n"
                                 "fi\n"
                                 "case \"$1\" in *cmd.exe) exit \"$4\";; esac\n"
                                 "touch \"$1.ran\"\n"
                                 "%1\n")
                      .arg(starts ? QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done").arg(quit)
                                  : QStringLiteral("exit 3"))
                      .toUtf8());
        QFile::setPermissions(wine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ScopedSeam probe(platform::WineEnvironment::probeSeam(),
                         winetest::reporting({wine, QString(), false}));
        ScopedSeam ownPrefix(platform::WineEnvironment::prefixSeam(), prefix);
        auto windows = std::make_shared<FakeWindowOps>();
        // The game's window shows only when the test says so.
        windows->windows.push_back({QStringLiteral("game.exe"), QStringLiteral("Game"), INT64_MAX});
        ScopedSeam windowSeam(platform::WindowOps::seam(), std::shared_ptr<platform::WindowOps>(windows));
        db::Game game = libraryGame(kPc, {"game.exe"});
        const QString program = QString::fromStdString(game.save_menu) + QStringLiteral("/game.exe");
        ASSERT_TRUE(winetest::writePeHeader(program, 0x8664));
        const QString text = QStringLiteral("正在准备 Windows 环境，首次启动需要一些时间");
        const auto note = [&]() -> LoadingWidget2* {
            for (auto* w : window().findChildren<LoadingWidget2*>())
                if (w->text() == text) return w;
            return nullptr;
        };

        // A game that ends at once with an error code did not start: its failure is shown, and read.
        std::optional<ModalDriver> failureRead;
        if (!starts)
            failureRead.emplace(
                [](QWidget* modal) {
                    auto* dialog = qobject_cast<LaunchFailureDialog*>(modal);
                    if (!dialog) return false;
                    dialog->reject();
                    return true;
                },
                60000);
        window().onLaunchGame(game, nullptr);
        if (starts) {
            // The game runs, without a window yet: the note stays after the prefix was made.
            ASSERT_TRUE(
                testenv::waitFor([&] { return QFile::exists(program + QStringLiteral(".ran")); }, 30000));
            ASSERT_TRUE(testenv::waitFor([&] { return GAME_PROCESS.get() != nullptr; }, 30000));
            for (int i = 0; i < 20; ++i) QTest::qWait(25);
            EXPECT_TRUE(note()) << "the note went before the game's window appeared";
            windows->windows.front().appearsAtMs = 0;
            EXPECT_TRUE(testenv::waitFor([&] { return note() == nullptr; }, 10000));
            EXPECT_TRUE(MainWindow::launchAccepted()) << "the game still runs";
            testenv::writeFile(quit);
        }
        ASSERT_TRUE(testenv::waitFor([&] { return !MainWindow::launchAccepted(); }, 30000));
        EXPECT_TRUE(testenv::waitFor([&] { return note() == nullptr; }, 10000));
        EXPECT_TRUE(QFile::exists(program + QStringLiteral(".ran")));
        if (failureRead) {
            EXPECT_TRUE(testenv::waitFor([&] { return failureRead->done(); }, 30000));
        }
    }
}

// Every start that fails tells the user why, whatever step failed, in a dialog over the window that
// stays until the user closes it (no toast): which game, which emulator, what is wrong in the user's
// words (no path), and only the remedies that apply.
TEST_F(MainWindowGame, FailedStartShowsItsCauseUntilClosed) {
    AppConfig::instance->update([](AppConfig::Values& v) { v.NoTipModuleDownloadOfPc = true; });
    // The start-up's tidy-up, which marks an emulator without its program as not installed (the
    // start would then fetch it instead of failing), has ended in the set-up.
    storeEmulator(kFc, true);
    db::Game notAProgram = pcGame(false);
    QFile::setPermissions(programOf(notAProgram), QFile::ReadOwner | QFile::WriteOwner);
    db::Game missing = pcGame(false);
    missing.filenames = {"absent"};
    // Its program starts and ends at once with an error code: how it ended is the cause.
    db::Game endsAtOnce = pcGame(false);
    {
        QFile program(programOf(endsAtOnce));
        ASSERT_TRUE(program.open(QIODevice::Append));
        program.write("exit 3\n");
    }
    using Cause = LaunchFailure::Cause;
    const QString emuDir = EmulatorUtil::getEmulatorDir(kFc, "demoemu");
    ASSERT_FALSE(emuDir.isEmpty());
    const struct {
        const char* name;
        db::Game game;
        bool emulatorFolder;  // the emulator's folder is there
        Cause cause;
        const char* mentions;  // in the explanation
        bool settings;         // the emulators page is offered
        bool folder;           // a folder is offered
    } cases[] = {
        {"not a program", notAProgram, false, Cause::StartFailed, "游戏程序", false, true},
        {"ends at once", endsAtOnce, false, Cause::StartFailed, "游戏程序启动后很快就退出了，退出码 3。",
         false, true},
        // The folder that should hold the missing file is offered, to put it back.
        {"missing", missing, false, Cause::GameMissing, "找不到游戏文件", false, true},
        {"emulator program missing", libraryGame(kFc, {"Game.nes"}), true, Cause::EmulatorMissing, "demoemu",
         true, true},
        {"emulator folder missing", libraryGame(kFc, {"Game.nes"}), false, Cause::EmulatorMissing, "demoemu",
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.emulatorFolder) {
            ASSERT_TRUE(QDir().mkpath(emuDir));
        } else {
            ASSERT_TRUE(QDir(emuDir).removeRecursively());
        }
        const size_t toastsBefore = toasts().size();
        std::optional<LaunchFailure> seen;
        QString headline, explanation;
        QWidget* parent = nullptr;
        bool settings = false, folder = false;
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<LaunchFailureDialog*>(modal);
            if (!dialog) return false;
            seen = dialog->failure();
            headline = dialog->headline();
            explanation = dialog->explanation();
            parent = dialog->parentWidget();
            settings = !dialog->findChild<QPushButton*>(QStringLiteral("btnSettings"))->isHidden();
            folder = !dialog->findChild<QPushButton*>(QStringLiteral("btnFolder"))->isHidden();
            dialog->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
            return true;
        });
        window().onLaunchGame(c.game, nullptr);
        ASSERT_TRUE(testenv::waitFor([&] { return driver.done(); }));
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(int(seen->cause), int(c.cause));
        EXPECT_EQ(parent, &window());
        EXPECT_EQ(headline, QStringLiteral("《Demo》未能启动"));
        EXPECT_TRUE(explanation.contains(QString::fromUtf8(c.mentions))) << explanation.toStdString();
        EXPECT_FALSE(explanation.contains(QLatin1Char('/'))) << "a path: " << explanation.toStdString();
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(toasts().size(), toastsBefore);
        EXPECT_FALSE(MainWindow::launchAccepted());
    }
}

// A tile's start: from the click until the launch is over every button of the game reads as running
// (also one made meanwhile), and a second click meets the refusal of a second start. A start that
// fails gives the start offer back before its failure shows: while the real dialog is open nothing
// claims the game runs, and the offer stays after it closed.
TEST_F(MainWindowGame, TileShowsItsGameRunningUntilTheLaunchIsOverAndOffersItAgainAfterAFailure) {
    AppConfig::instance->update([](AppConfig::Values& v) { v.NoTipModuleDownloadOfPc = true; });
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "the game runs" : "the game cannot start");
        db::Game game = pcGame(starts);
        if (!starts) QFile::setPermissions(programOf(game), QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(DbUtil::replace(game));
        QWidget page;  // the page that holds the tiles
        auto* tile = new GameItem();
        tile->setParent(&page);
        tile->setDbGame(game);
        page.show();
        ProgressButton* button = tile->progressButton();
        ASSERT_EQ(button->text(), QStringLiteral("启动"));

        std::optional<QString> textWhileFailureShown;
        bool runningWhileFailureShown = true;
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<LaunchFailureDialog*>(modal);
            if (!dialog) return false;
            textWhileFailureShown = button->text();
            runningWhileFailureShown = button->showsRunning() || MainWindow::launchAccepted();
            dialog->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
            return true;
        });
        QTest::mouseClick(button, Qt::LeftButton);
        if (starts) {
            ASSERT_TRUE(
                testenv::waitFor([&] { return QFile::exists(programOf(game) + QStringLiteral(".ran")); }));
            EXPECT_EQ(button->text(), QStringLiteral("运行中"));
            EXPECT_TRUE(button->showsRunning());
            // A tile made while the game runs (a page's reload) shows it too.
            auto* later = new GameItem();
            later->setParent(&page);
            later->setDbGame(game);
            EXPECT_EQ(later->progressButton()->text(), QStringLiteral("运行中"));
            const size_t toastsBefore = toasts().size();
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(testenv::waitFor([&] { return toasts().size() > toastsBefore; }));
            EXPECT_EQ(toasts().back(), QStringLiteral("请先关闭上个游戏"));
            testenv::writeFile(programOf(game) + QStringLiteral(".go"));
            ASSERT_TRUE(testenv::waitFor([&] { return !MainWindow::launchAccepted(); }));
            EXPECT_TRUE(
                testenv::waitFor([&] { return later->progressButton()->text() == QStringLiteral("启动"); }));
        } else {
            ASSERT_TRUE(testenv::waitFor([&] { return driver.done(); }));
            ASSERT_TRUE(textWhileFailureShown.has_value());
            EXPECT_EQ(*textWhileFailureShown, QStringLiteral("启动"));
            EXPECT_FALSE(runningWhileFailureShown);
        }
        EXPECT_TRUE(testenv::waitFor([&] { return button->text() == QStringLiteral("启动"); }));
        EXPECT_FALSE(button->showsRunning());
        EXPECT_EQ(button->offer(), ProgressButton::Offer::Start);
    }
}

// The remedies the dialog offers act: the emulator's folder opens, and the settings open on their
// emulators page, that page's button the one chosen and the emulator in question in view (below a
// list longer than the page); meanwhile the page behind may reload without harm.
TEST_F(MainWindowGame, LaunchFailureRemediesOpenTheFolderAndTheEmulatorSettings) {
    for (int id = 1; id <= 6; ++id) {
        db::Emulator other;
        other.id = id;
        other.name = "other-" + std::to_string(id);
        other.emu_type = 300 + id;
        ASSERT_TRUE(DbUtil::replace(other));
    }
    storeEmulator(kFc, true);
    db::Emulator row;
    ASSERT_TRUE(DbUtil::getEmulatorByType(kFc, row));
    const QString emuDir = EmulatorUtil::getEmulatorDir(kFc, row.name);
    ASSERT_TRUE(QDir().mkpath(emuDir));
    const db::Game game = libraryGame(kFc, {"Game.nes"});
    RecordingOpener opener;

    for (const char* remedy : {"btnFolder", "btnSettings"}) {
        SCOPED_TRACE(remedy);
        bool settingsOnEmulators = false;
        QStringList chosenPages;
        bool emulatorInView = false;
        ModalDriver driver([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<LaunchFailureDialog*>(modal)) {
                emit m_scope.manager().dbGameFinished(1000099);  // a reload of the library meanwhile
                dialog->findChild<QPushButton*>(QLatin1String(remedy))->click();
                return QLatin1String(remedy) == QLatin1String("btnFolder");
            }
            if (auto* settings = qobject_cast<SettingDialog*>(modal)) {
                auto* stack = settings->findChild<QStackedWidget*>(QStringLiteral("stack"));
                settingsOnEmulators =
                    stack && stack->currentWidget() &&
                    stack->currentWidget()->findChild<QListWidget*>(QStringLiteral("lstEmu"));
                for (auto* page :
                     settings->findChild<QWidget*>(QStringLiteral("wigLeft"))->findChildren<QPushButton*>())
                    if (page->isChecked()) chosenPages << page->objectName();
                auto* list = settings->findChild<QListWidget*>(QStringLiteral("lstEmu"));
                const auto rowOfDemo = [list]() -> QWidget* {
                    for (auto* row : list->findChildren<EmuItemWidget*>())
                        if (row->emulator().name == "demoemu") return row;
                    return nullptr;
                };
                EXPECT_TRUE(testenv::waitFor([&] { return rowOfDemo() != nullptr; }, 60000));
                // The rows take their places in the list's next layout.
                emulatorInView = testenv::waitFor([&] {
                    QWidget* row = rowOfDemo();
                    const int top = row->mapTo(list->viewport(), QPoint(0, 0)).y();
                    return top >= 0 && top + row->height() <= list->viewport()->height();
                });
                settings->reject();
                return true;
            }
            return false;
        });
        window().onLaunchGame(game, nullptr);
        // The settings dialog is built and filled before the driver sees it: on a loaded machine
        // that can take longer than the usual bound.
        ASSERT_TRUE(testenv::waitFor([&] { return driver.done(); }, 60000));
        if (QLatin1String(remedy) == QLatin1String("btnFolder")) {
            ASSERT_EQ(opener.opened().size(), 1);
            EXPECT_EQ(opener.opened().front(), QUrl::fromLocalFile(emuDir));
        } else {
            EXPECT_TRUE(settingsOnEmulators);
            EXPECT_EQ(chosenPages, QStringList{QStringLiteral("btnEmu")});
            EXPECT_TRUE(emulatorInView);
        }
    }
}

// The game-id prompt opens the store game's details.
TEST_F(MainWindowGame, GameIdPromptOpensTheDetails) {
    const auto& game = gameitemtest::service().catalogue().games().front();
    ScopedSeam prompt(MainWindow::promptSeam(),
                      MainWindow::Prompt([id = game.id](QWidget*, const QString&, const QString&) {
                          return QString::number(id);
                      }));
    QStringList opened;
    ScopedSeam runner(
        ModalRunner::seam(), ModalRunner::Runner([&](QDialog& d) {
            opened << QString::fromLatin1(d.metaObject()->className());
            // No picture fetch may outlive the dialog.
            if (auto* info = qobject_cast<GameInfoDialog*>(&d)) {
                EXPECT_TRUE(testenv::waitFor([&] { return info->pictures().size() == game.screenshots; }));
            }
            return int(QDialog::Rejected);
        }));
    QShortcut* ask = nullptr;
    for (QShortcut* s : window().findChildren<QShortcut*>())
        if (s->key() == QKeySequence(QStringLiteral("Ctrl+Alt+Shift+F"))) ask = s;
    ASSERT_NE(ask, nullptr);
    emit ask->activated();
    ASSERT_TRUE(testenv::waitFor([&opened] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("GameInfoDialog")});
}
