// A new user's first game, end to end in one process against a stand-in service of its own: the
// real main window starts up (registration, catalogue, pages), the featured page's tile opens the
// game's details, "获取" there queues the game with its emulator and the component the emulator
// needs, the real download worker fetches and unpacks them while the navigation's badge counts the
// task, and "启动" on the tile then runs the emulator the service packaged, whose configuration
// change is copied back to the user's configuration folder.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/TaskWait.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "download/DownloadTaskBuilder.h"
#include "download/ModuleList.h"
#include "emulator/EmulatorUtil.h"
#include "emulator/GameUtil.h"
#include "picturecache/DownloadItemMgr.h"
#include "records/EmuType.h"
#include "support/ChildEntry.h"
#include "support/DownloadMgrProbe.h"
#include "support/DownloadPageFixture.h"
#include "support/FakeComponentLookup.h"
#include "support/FakeInstaller.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/download/DownloadWidget.h"
#include "ui/downloadmgr/DownloadMgrWidget.h"
#include "ui/featured/FeaturedWidget.h"
#include "ui/gameitem/AbstractItem.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mygame/MyGameItem.h"
#include "ui/mygame/MyGameWidget.h"
#include "webapi/ZQHttp.h"
#include "webapi/ZQHttpStandIn.h"
#include "widgets/LoadingWidget.h"
#include "widgets/QtFcLabel.h"
#include "widgets/QtToolButtonRedDot.h"

using standin::Endpoint;
using standin::Fault;

namespace {

constexpr int kPc = 138;
constexpr int kNds = 147;

// The emulator the service packages: it notes the game it was given in its configuration file,
// which sits beside it while it runs.
const char kEmulatorScript[] =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "echo \"played=$(basename \"$1\")\" >> \"$dir/options.ini\"\n"
    "exit 0\n";

// The notes the service's emulator wrote into the users' configuration folders.
QByteArray savedNotes() {
    QByteArray saved;
    QDirIterator it(APP_DIR + QStringLiteral("/Emulator"), {QStringLiteral("options.ini")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("Cfg/"))) saved += testenv::readFile(path);
    }
    return saved;
}

// Starts the tile's game and waits for the emulator's note and for the game's end.
void startAndWaitForItsNote(AbstractItem* tile) {
    tile->progressButton()->click();
    EXPECT_TRUE(testenv::waitFor([] { return savedNotes().contains("played="); }, 60000))
        << savedNotes().toStdString();
    ASSERT_TRUE(testenv::waitFor([] { return !MainWindow::launchAccepted(); }));
}

void click(QWidget* widget) {
    const QPoint centre = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

// The first tile of the list whose game is an emulator game that the generic emulator class runs,
// in one package, and that `also` accepts.
AbstractItem* pickTileOf(QListWidget* list, const standin::Catalogue& catalogue,
                         const std::function<bool(const db::Game&)>& also = {}) {
    for (int i = 0; i < list->count(); ++i) {
        auto* tile = qobject_cast<AbstractItem*>(list->itemWidget(list->item(i)));
        if (!tile || !tile->dbGame()) continue;
        const int type = int(tile->dbGame()->emu_type);
        if (type == kPc || type == kNds) continue;
        if (also && !also(*tile->dbGame())) continue;
        for (const auto& g : catalogue.games())
            if (g.id == tile->dbGame()->id && g.volumes == 0) return tile;
    }
    return nullptr;
}

// "获取" in the tile's details, the source accepted: the game's task is queued when this returns.
void getThroughDetails(AbstractItem* tile) {
    bool detailsAnswered = false;
    ScopedSeam runner(
        ModalRunner::seam(), ModalRunner::Runner([&](QDialog& dialog) {
            if (QLatin1String(dialog.metaObject()->className()) == QLatin1String("GameInfoDialog")) {
                dialog.findChild<ProgressButton*>(QStringLiteral("btnStart"))->click();
                detailsAnswered = true;
                return int(QDialog::Rejected);
            }
            return int(QDialog::Accepted);
        }));
    click(tile);
    // The details open once the click's own handling has returned.
    ASSERT_TRUE(testenv::waitFor([&] { return detailsAnswered; }));
}

// The task the manager lists for the game, 0 when none.
int64_t taskOfGame(int64_t gameId) {
    for (const DownloadInfo& info : DownloadMgr::instance->snapshots())
        if (info.itemType == ITEM_GAME && info.sourceId == gameId) return int64_t(info.id);
    return 0;
}

// The partial files below the folder that a resume can go on from (with their record), in bytes.
int64_t partialBytes(const QString& folder) {
    int64_t bytes = 0;
    QDirIterator it(folder, {QStringLiteral("*.cache")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo::exists(path + QStringLiteral(".info"))) bytes += QFileInfo(path).size();
    }
    return bytes;
}

QString sizeText(int64_t bytes) {
    return QString::fromStdString(ZqUtil::formatSize(uint64_t(bytes)));
}

class MainWindowEndToEnd : public dlpage::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        const QString scripts = testenv::freshDir(QStringLiteral("emulator-program"));
        m_program = scripts + QStringLiteral("/zq-demo-emulator");
        testenv::writeFile(m_program, kEmulatorScript);
        standin::StandIn::Options options;
        options.emulatorProgram = m_program;
        m_service = std::make_unique<standin::StandIn>(options);
        ASSERT_TRUE(m_service->start());
        const std::string base = m_service->baseUrl();
        for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
            setenv(variable, base.c_str(), 1);
        ZQHttp::initHosts();
        DownloadItemMgr::init();
        m_settings.config().update([](AppConfig::Values& v) {
            v.Lang = 1;
            v.RomPath = testenv::freshDir(QStringLiteral("games"));
        });
    }
    void TearDown() override {
        m_window.reset();
        // The download worker leaves first; then nothing else may still talk to this service.
        PageTest::TearDown();
        testenv::drainPool(THREAD_POOL);
        DownloadItemMgr::waitForFetches(15000);
        m_service->stop();
        // The other tests' stand-in again.
        zqhttptest::Scope restore;
    }

    // The first newest-list tile of an emulator game that the generic emulator class runs.
    AbstractItem* pickTile(QListWidget* list, const std::function<bool(const db::Game&)>& also = {}) {
        return pickTileOf(list, m_service->catalogue(), also);
    }

    // The window up with its start-up done, and its featured page's newest games listed.
    QListWidget* showWindow() {
        m_window.emplace();
        m_window->show();
        EXPECT_TRUE(testenv::waitFor([&] { return m_window->loadingPage()->isDone(); }));
        auto* fresh =
            m_window->findChild<FeaturedWidget*>()->findChild<QListWidget*>(QStringLiteral("lstNew"));
        EXPECT_TRUE(testenv::waitFor([&] { return fresh->count() > 0; }));
        return fresh;
    }
    // The downloads page through the navigation, as the user opens it.
    DownloadMgrWidget* openDownloads() {
        m_window->findChild<QToolButton*>(QStringLiteral("btnDownloadMgr"))->click();
        return m_window->findChild<DownloadMgrWidget*>(QStringLiteral("pageDownloadMgr"));
    }
    // The page's row of the task, once the page shows it; null after the bound.
    static DownloadWidget* rowOf(DownloadMgrWidget* page, int64_t taskId) {
        DownloadWidget* found = nullptr;
        testenv::waitFor([&] {
            for (DownloadWidget* row : page->rows())
                if (int64_t(row->downloadInfo().id) == taskId) found = row;
            return found != nullptr;
        });
        return found;
    }
    static QString textOf(QWidget* row, const char* label) {
        return row->findChild<QLabel*>(QLatin1String(label))->text();
    }
    static QPushButton* buttonOf(QWidget* row, const char* name) {
        return row->findChild<QPushButton*>(QLatin1String(name));
    }
    // The my-games page through the navigation, showing the library as it is now.
    MyGameWidget* openMyGames() {
        m_window->findChild<QToolButton*>(QStringLiteral("btnMyGame"))->click();
        auto* page = m_window->myGamePage();
        page->loadGames();
        EXPECT_TRUE(testenv::waitFor([&] { return !page->busy(); }));
        return page;
    }
    // Removes the game in my games, answering its question as the user would.
    void removeInMyGames(int64_t gameId) {
        ScopedSeam answer(
            MessageBox2::responderSeam(),
            MessageBox2::Responder([](const MessageBox2::Request&) { return QMessageBox::Ok; }));
        auto* page = openMyGames();
        MyGameItem* mine = nullptr;
        ASSERT_TRUE(testenv::waitFor([&] {
            const auto ids = page->shownGameIds();
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == gameId) mine = page->tile(int(i));
            return mine != nullptr;
        }));
        mine->findChild<QToolButton*>(QStringLiteral("btnRemove"))->click();
        db::Game row;
        ASSERT_TRUE(testenv::waitFor([&] { return !DbUtil::getById(gameId, row); }));
        settle();
    }

    // The first run of a restart on a data folder of its own, in a process of its own, ended as
    // `end` says ("quit" or "kill") once bytes of the game's file have come; then the next run in
    // this process, on the same folder.
    void restartAfter(const char* end);

    QString m_program;
    std::unique_ptr<standin::StandIn> m_service;
    testenv::ScopedSettings m_settings;
    ScopedSeam m_appDir{APP_DIR, testenv::freshDir(QStringLiteral("app"))};
    std::optional<MainWindow> m_window;
};

}  // namespace

TEST_F(MainWindowEndToEnd, FromTheFeaturedPageToAPlayedGame) {
    // The service's emulators need its first runtime component, which the fake installer puts into
    // the fake system's list of installed programs.
    Fault needsComponent;
    for (const auto& p : standin::Catalogue::platforms())
        if (p.code != kPc)
            needsComponent.set.push_back({"/data/" + std::string(p.name) + "/0/dependencies", {"1"}});
    m_service->setFault(Endpoint::Emulators, needsComponent);
    installer->installInto(lookup, QStringLiteral("Zoqari Demo Runtime A 1.0"));
    // The game's package comes slowly enough for the badge to be seen counting its task.
    Fault slowGame;
    slowGame.pathContains = "/game/";
    slowGame.delayMs = 100;
    slowGame.chunkBytes = 4096;
    m_service->setFault(Endpoint::File, slowGame);

    m_window.emplace();
    m_window->show();
    LoadingWidget* loading = m_window->loadingPage();
    ASSERT_TRUE(testenv::waitFor([&] { return loading->isDone() && moduleList.size() == 2; }));
    EXPECT_EQ(m_service->requests(Endpoint::Register).size(), 1u);

    auto* featured = m_window->findChild<FeaturedWidget*>();
    auto* fresh = featured->findChild<QListWidget*>(QStringLiteral("lstNew"));
    ASSERT_TRUE(testenv::waitFor([&] { return fresh->count() > 0; }));
    AbstractItem* tile = pickTile(fresh);
    ASSERT_NE(tile, nullptr);
    const db::Game picked = *tile->dbGame();
    EXPECT_EQ(tile->progressButton()->text(), QStringLiteral("获取"));

    // The tile opens the details; "获取" there asks for the source, which the user accepts.
    std::vector<QString> dialogs;
    {
        ScopedSeam runner(ModalRunner::seam(), ModalRunner::Runner([&](QDialog& dialog) {
                              const QString name = QString::fromLatin1(dialog.metaObject()->className());
                              dialogs.push_back(name);
                              if (name == QLatin1String("GameInfoDialog")) {
                                  dialog.findChild<ProgressButton*>(QStringLiteral("btnStart"))->click();
                                  return int(QDialog::Rejected);
                              }
                              return int(QDialog::Accepted);
                          }));
        click(tile);
        ASSERT_TRUE(testenv::waitFor([&] { return dialogs.size() == 2; }));
    }
    ASSERT_EQ(dialogs,
              (std::vector<QString>{QStringLiteral("GameInfoDialog"), QStringLiteral("SourceDialog")}));
    {
        const auto listed = DownloadMgrProbe::tasks(*mgr);
        ASSERT_EQ(listed.size(), 1u);
        // The game, then what it needs: its emulator and the emulator's component.
        std::vector<int> types;
        DownloadMgrProbe::locked(*mgr, [&] {
            for (const auto& item : listed.front()->items) types.push_back(item->type);
        });
        EXPECT_EQ(types, (std::vector<int>{ITEM_GAME, ITEM_EMULATOR, ITEM_MODULE}));
    }
    // The request for the addresses carried the registration the start-up made.
    const auto asked = m_service->requests(Endpoint::DownFile);
    ASSERT_EQ(asked.size(), 1u);
    bool registered = false;
    for (const auto& [key, value] : asked.front().form)
        registered = registered || (key == "ticket" && !value.empty() &&
                                    value == m_settings.config().get().Ticket.toStdString());
    EXPECT_TRUE(registered);

    // The badge counts the task while it runs and clears when it is done.
    auto* badge = m_window->findChild<QtToolButtonRedDot*>(QStringLiteral("btnDownloadMgr"));
    int most = 0;
    ASSERT_TRUE(testenv::waitFor(
        [&] {
            most = std::max(most, badge->count());
            // The button and the badge follow different signals of the manager: either may come first.
            return tile->progressButton()->text() == QStringLiteral("启动") && badge->count() == 0;
        },
        60000));
    EXPECT_EQ(most, 1);
    EXPECT_EQ(badge->count(), 0);
    db::Game stored;
    ASSERT_TRUE(DbUtil::getById(picked.id, stored));
    EXPECT_TRUE(stored.installed);
    db::Emulator emulator;
    ASSERT_TRUE(DbUtil::getEmulatorByType(int32_t(picked.emu_type), emulator));
    EXPECT_TRUE(emulator.installed);
    EXPECT_EQ(installer->calls().size(), 1u);

    // "启动" runs the service's emulator on the game; its note comes back into the user's folder.
    startAndWaitForItsNote(tile);
}

// `./zq.sh run` starts the service on a new port each time: the second run, within the response
// cache's twelve hours, must still get a game whose emulator is missing, and start it.
TEST_F(MainWindowEndToEnd, ASecondRunWithTheServiceOnANewPortGetsAndStartsAGame) {
    // The replies are kept on disk as the program keeps them, from one run to the next.
    ScopedSeam cache(ResponseCache::cacheDirSeam(), testenv::freshDir(QStringLiteral("response-cache")));

    // The first run only starts: the catalogue and the pages are asked for, and kept.
    m_window.emplace();
    m_window->show();
    ASSERT_TRUE(testenv::waitFor([&] { return m_window->loadingPage()->isDone(); }));
    ASSERT_EQ(m_service->requests(Endpoint::Emulators).size(), 1u);
    m_window.reset();
    settle();

    // The next run: the same profile, the service on another port.
    standin::StandIn::Options options;
    options.emulatorProgram = m_program;
    auto next = std::make_unique<standin::StandIn>(options);
    ASSERT_TRUE(next->start());
    ASSERT_NE(next->port(), m_service->port());
    m_service = std::move(next);
    const std::string base = m_service->baseUrl();
    for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
        setenv(variable, base.c_str(), 1);
    ZQHttp::initHosts();

    m_window.emplace();
    m_window->show();
    ASSERT_TRUE(testenv::waitFor([&] { return m_window->loadingPage()->isDone(); }));
    auto* fresh = m_window->findChild<FeaturedWidget*>()->findChild<QListWidget*>(QStringLiteral("lstNew"));
    ASSERT_TRUE(testenv::waitFor([&] { return fresh->count() > 0; }));
    AbstractItem* tile = pickTile(fresh);
    ASSERT_NE(tile, nullptr);
    const db::Game picked = *tile->dbGame();
    db::Emulator before;
    ASSERT_TRUE(DbUtil::getEmulatorByType(int32_t(picked.emu_type), before));
    EXPECT_FALSE(before.installed);
    getThroughDetails(tile);
    if (HasFatalFailure()) return;
    const auto failure = [&] {
        for (const auto& t : toasts)
            if (t.first == AppUtil2::Kind::Error) return t.second;
        return QString();
    };
    ASSERT_TRUE(testenv::waitFor(
        [&] { return tile->progressButton()->text() == QStringLiteral("启动") || !failure().isEmpty(); },
        60000));
    ASSERT_EQ(tile->progressButton()->text(), QStringLiteral("启动")) << failure().toStdString();
    db::Emulator emulator;
    ASSERT_TRUE(DbUtil::getEmulatorByType(int32_t(picked.emu_type), emulator));
    EXPECT_TRUE(emulator.installed);
    // Everything came from the service of this run.
    bool emulatorFetched = false;
    for (const auto& r : m_service->requests(Endpoint::File))
        emulatorFetched = emulatorFetched || (r.method == "GET" && r.path.find("/emu/") != std::string::npos);
    EXPECT_TRUE(emulatorFetched);

    // The start runs once the click's own handling has returned: the game's note tells it has run.
    startAndWaitForItsNote(tile);
}

namespace {

// The forms a secret may take in a log line: as it is, in another case, percent-encoded, as JSON
// escapes, and in base64.
std::vector<std::string> formsOf(const std::string& secret) {
    std::string upper, lower, percent, escaped;
    for (const char c : secret) {
        upper += char(std::toupper(static_cast<unsigned char>(c)));
        lower += char(std::tolower(static_cast<unsigned char>(c)));
        percent += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        escaped += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    }
    return {secret,  upper,   lower,
            percent, escaped, QByteArray::fromStdString(secret).toBase64().toStdString()};
}

}  // namespace

// A full run with the debug log on: the start-up registers the user, the replies of the service then
// carry the user's uid and ticket under other names, in other spellings and inside other values; the
// user gets a game, starts it and removes it. The log holds none of the secrets in any form.
TEST_F(MainWindowEndToEnd, GettingStartingAndRemovingAGameLeavesNoPlantedSecretInTheDebugLog) {
    testenv::LogCapture log;
    m_window.emplace();
    m_window->show();
    ASSERT_TRUE(testenv::waitFor([&] { return m_window->loadingPage()->isDone(); }));
    ASSERT_EQ(m_service->requests(Endpoint::Register).size(), 1u);
    const std::string password = m_service->requests(Endpoint::Register).back().field("password");
    const std::string uid = m_settings.config().get().Uid.toStdString();
    const std::string ticket = m_settings.config().get().Ticket.toStdString();
    ASSERT_FALSE(password.empty());
    ASSERT_FALSE(uid.empty());
    ASSERT_FALSE(ticket.empty());

    // From here on the replies the get and the start read carry the secrets.
    Fault details;
    details.set = {{"/gameinfo/accessToken", ticket},
                   {"/gameinfo/owner", "游客" + uid},
                   {"/gameinfo/next", "/login?t%69cket=" + ticket}};
    m_service->setFault(Endpoint::GameInfo, details);
    Fault addresses;
    addresses.set = {{"/TICKET", ticket}, {"/user_uid", uid}, {"/nickname", "游客" + uid}};
    m_service->setFault(Endpoint::DownFile, addresses);

    auto* fresh = m_window->findChild<FeaturedWidget*>()->findChild<QListWidget*>(QStringLiteral("lstNew"));
    ASSERT_TRUE(testenv::waitFor([&] { return fresh->count() > 0; }));
    AbstractItem* tile = pickTile(fresh);
    ASSERT_NE(tile, nullptr);
    const db::Game picked = *tile->dbGame();
    getThroughDetails(tile);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        testenv::waitFor([&] { return tile->progressButton()->text() == QStringLiteral("启动"); }, 60000));
    startAndWaitForItsNote(tile);

    // The removal from the my-games page, answered as the user would.
    ScopedSeam answer(MessageBox2::responderSeam(),
                      MessageBox2::Responder([](const MessageBox2::Request&) { return QMessageBox::Ok; }));
    m_window->findChild<QToolButton*>(QStringLiteral("btnMyGame"))->click();
    auto* page = m_window->myGamePage();
    ASSERT_NE(page, nullptr);
    page->loadGames();
    ASSERT_TRUE(testenv::waitFor([&] {
        const auto ids = page->shownGameIds();
        return !page->busy() && std::find(ids.begin(), ids.end(), picked.id) != ids.end();
    }));
    MyGameItem* mine = nullptr;
    const auto ids = page->shownGameIds();
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == picked.id) mine = page->tile(int(i));
    ASSERT_NE(mine, nullptr);
    mine->findChild<QToolButton*>(QStringLiteral("btnRemove"))->click();
    db::Game row;
    ASSERT_TRUE(testenv::waitFor([&] { return !DbUtil::getById(picked.id, row); }));
    settle();

    std::string all;
    for (const std::string& line : log.lines()) all += line + "\n";
    ASSERT_NE(all.find("debug|"), std::string::npos) << "the debug lines are captured";
    ASSERT_NE(all.find("response Ok"), std::string::npos) << "the replies are logged";
    for (const std::string& secret : {password, uid, ticket})
        for (const std::string& form : formsOf(secret))
            EXPECT_EQ(all.find(form), std::string::npos) << form << " in the log";
}

// A game got while the service answered; the next run cannot reach the service, whose hosts now
// name an address where nothing answers (another mirror, or the local service on another port).
// The my-games page shows the game's cover from the picture cache all the same.
TEST_F(MainWindowEndToEnd, OfflineTheNextRunShowsTheCachedCoversOfTheGamesGot) {
    m_window.emplace();
    m_window->show();
    ASSERT_TRUE(testenv::waitFor([&] { return m_window->loadingPage()->isDone(); }));
    auto* fresh = m_window->findChild<FeaturedWidget*>()->findChild<QListWidget*>(QStringLiteral("lstNew"));
    ASSERT_TRUE(testenv::waitFor([&] { return fresh->count() > 0; }));
    AbstractItem* tile = pickTile(fresh);
    ASSERT_NE(tile, nullptr);
    const db::Game picked = *tile->dbGame();
    getThroughDetails(tile);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        testenv::waitFor([&] { return tile->progressButton()->text() == QStringLiteral("启动"); }, 60000));
    // The my-games page shows the cover while the service answers: the picture is in the cache.
    const auto coverShown = [&] {
        m_window->findChild<QToolButton*>(QStringLiteral("btnMyGame"))->click();
        auto* page = m_window->myGamePage();
        return testenv::waitFor([&] {
            const auto ids = page->shownGameIds();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (ids[i] != picked.id) continue;
                MyGameItem* mine = page->tile(int(i));
                return mine && mine->coverLabel() && mine->coverLabel()->hasPicture();
            }
            return false;
        });
    };
    ASSERT_TRUE(coverShown());
    m_window.reset();
    // The pictures of the first run are all in the cache before the next run begins.
    ASSERT_TRUE(DownloadItemMgr::waitForFetches(15000));
    settle();

    // The next run: nothing answers where the service's hosts point now.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    m_service->stop();
    for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
        setenv(variable, nowhere.c_str(), 1);
    ZQHttp::initHosts();
    DownloadItemMgr::init();
    m_window.emplace();
    m_window->show();
    EXPECT_TRUE(coverShown()) << "a blank cover";
}

// A game got without opening the downloads page, then removed in my games: the downloads page,
// built only after the removal, shows the game's download as removed, with no run to offer, and so
// does the history it reads.
TEST_F(MainWindowEndToEnd, AGameRemovedBeforeTheDownloadsPageIsBuiltShowsThereAsRemoved) {
    QListWidget* fresh = showWindow();
    AbstractItem* tile = pickTile(fresh);
    ASSERT_NE(tile, nullptr);
    const db::Game picked = *tile->dbGame();
    getThroughDetails(tile);
    ASSERT_TRUE(
        testenv::waitFor([&] { return tile->progressButton()->text() == QStringLiteral("启动"); }, 60000));
    const int64_t taskId = taskOfGame(picked.id);
    ASSERT_NE(taskId, 0);
    EXPECT_EQ(m_window->findChild<DownloadMgrWidget*>(), nullptr) << "no page is built before it is shown";

    removeInMyGames(picked.id);

    DownloadMgrWidget* page = openDownloads();
    ASSERT_NE(page, nullptr);
    DownloadWidget* row = rowOf(page, taskId);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(textOf(row, "lblSpeed"), QStringLiteral("已删除"));
    EXPECT_TRUE(buttonOf(row, "btnRun")->isHidden());
    EXPECT_EQ(storedStatus(taskId), REMOVED);
}

// The user removes a download at the moment its game file is in place, before the game is in the
// library: the file goes with the download, and the library's scan finds no game to mark installed.
TEST_F(MainWindowEndToEnd, ADownloadRemovedOnceItsFileIsInPlaceLeavesNoGameForTheScan) {
    QListWidget* fresh = showWindow();
    // A game stored as the file it downloads (no unpacking).
    AbstractItem* tile = pickTile(fresh, [](const db::Game& game) {
        for (const int packed : {EmuType::PS, EmuType::PSP, EmuType::DC, EmuType::WII, EmuType::PS2})
            if (game.emu_type == packed) return false;
        return true;
    });
    ASSERT_NE(tile, nullptr);
    const db::Game picked = *tile->dbGame();
    // The game's file is held back until the downloads page shows its row.
    const auto released = std::make_shared<std::atomic<bool>>(false);
    Fault held;
    held.pathContains = "/game/";
    held.method = "GET";
    held.holdUntil = [released] { return released->load(); };
    m_service->setFault(Endpoint::File, held);
    getThroughDetails(tile);
    const int64_t taskId = taskOfGame(picked.id);
    ASSERT_NE(taskId, 0);
    DownloadMgrWidget* page = openDownloads();
    ASSERT_NE(page, nullptr);
    DownloadWidget* row = rowOf(page, taskId);
    ASSERT_NE(row, nullptr);
    db::Game stored;
    ASSERT_TRUE(DbUtil::getById(picked.id, stored));
    const QString target =
        QString::fromStdString(stored.save_menu) + QLatin1Char('/') + GameUtil::getDownloadFileName(stored);
    ASSERT_FALSE(QFileInfo::exists(target));

    // Watched from another thread while this one, the GUI thread, delivers no events: once the file
    // is in place, the game cannot be written into the library before the removal.
    *released = true;
    const bool inPlace = std::async(std::launch::async, [&target] {
                             return testenv::waitFor([&target] { return QFileInfo::exists(target); }, 60000);
                         }).get();
    ASSERT_TRUE(inPlace);
    buttonOf(row, "btnRemove")->click();
    ASSERT_TRUE(testenv::waitFor([&] { return listedCount(taskId) == 0; }, 30000));
    m_service->clearFaults();

    EXPECT_FALSE(QFileInfo::exists(target));
    auto* library = openMyGames();
    library->findChild<QPushButton*>(QStringLiteral("btnScan"))->click();
    ASSERT_TRUE(testenv::waitFor([&] { return !library->busy(); }, 60000));
    const auto ids = library->shownGameIds();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), picked.id), ids.end()) << "the scan made it a game";
    EXPECT_FALSE(DbUtil::getById(picked.id, stored) && stored.installed);
}

// "运行" on a finished game whose emulator has gone since: the emulator is fetched, and the game the
// user asked for starts once it is in.
TEST_F(MainWindowEndToEnd, ARunThatHasToFetchTheEmulatorStartsTheGameOnceItIsIn) {
    QListWidget* fresh = showWindow();
    AbstractItem* tile = pickTile(fresh);
    ASSERT_NE(tile, nullptr);
    const db::Game picked = *tile->dbGame();
    getThroughDetails(tile);
    ASSERT_TRUE(
        testenv::waitFor([&] { return tile->progressButton()->text() == QStringLiteral("启动"); }, 60000));
    const int64_t taskId = taskOfGame(picked.id);
    ASSERT_NE(taskId, 0);

    // The emulator removed as the settings remove it: not installed, its folder emptied, its listed
    // item to be fetched again.
    db::Emulator emulator;
    ASSERT_TRUE(DbUtil::getEmulatorByType(int32_t(picked.emu_type), emulator));
    ASSERT_TRUE(emulator.installed);
    emulator.installed = false;
    ASSERT_TRUE(DbUtil::replace(emulator));
    ASSERT_TRUE(FileUtil::clearDir(EmulatorUtil::getEmulatorDir(int(emulator.emu_type), emulator.name)));
    if (const auto item = DownloadMgr::findTaskItem(int32_t(emulator.emu_type) + kEmulatorItemIdBase))
        DownloadMgr::setItemFinished(item, false);

    DownloadMgrWidget* page = openDownloads();
    ASSERT_NE(page, nullptr);
    DownloadWidget* row = rowOf(page, taskId);
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(buttonOf(row, "btnRun")->isHidden());
    buttonOf(row, "btnRun")->click();

    EXPECT_TRUE(testenv::waitFor([] { return savedNotes().contains("played="); }, 60000))
        << "the game did not start once its emulator was in";
    ASSERT_TRUE(DbUtil::getEmulatorByType(int32_t(picked.emu_type), emulator));
    EXPECT_TRUE(emulator.installed);
    ASSERT_TRUE(testenv::waitFor([] { return !MainWindow::launchAccepted(); }));
}

namespace {

const char kRestartBase[] = "ZQ_RESTART_BASE";
const char kRestartData[] = "ZQ_RESTART_DATA";
const char kRestartEnd[] = "ZQ_RESTART_END";
// A process of the test program starts with nothing built: on a loaded machine a start, the
// window's start-up and the first bytes of a slow file take long.
constexpr int kChildMs = 180000;

QString markOf(const QString& data) {
    return data + QStringLiteral("/mark");
}

}  // namespace

// The first run of a restart: the real window on the data folder the parent names (the stand-in
// the parent serves) gets the first suitable game of the featured page, with its emulator. Once
// bytes of the game's file have come (the transfer keeps them in memory up to its write chunk: a
// quit writes them, a kill loses them) it writes "<game id> <task id>" into the mark file, then
// ends the run: "quit" as the program does once its event loop is over, "kill" by waiting for the
// parent to kill it.
ZQ_CHILD_ENTRY(MainWindowGetsAGameAndEnds) {
    const QString base = qEnvironmentVariable(kRestartBase);
    const QString data = qEnvironmentVariable(kRestartData);
    const QString end = qEnvironmentVariable(kRestartEnd);
    if (base.isEmpty() || data.isEmpty() || end.isEmpty()) return 2;
    for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
        setenv(variable, base.toUtf8().constData(), 1);
    ZQHttp::initHosts();
    APP_DIR = data + QStringLiteral("/app");
    for (const char* sub : {"/app", "/tmp", "/games"}) QDir().mkpath(data + QLatin1String(sub));
    ScopedSeam tmp(TMP_DIR, data + QStringLiteral("/tmp"));
    ScopedSeam handler(Handler::instance, std::make_unique<Handler>());
    ScopedSeam pool(THREAD_POOL, testenv::makePool());
    if (!DbUtil::init(data + QStringLiteral("/zoqari.db"))) return 3;
    testenv::ScopedSettings settings;
    settings.config().update([&data](AppConfig::Values& v) {
        v.Lang = 1;
        v.RomPath = data + QStringLiteral("/games");
    });
    DownloadItemMgr::init();
    auto lookup = std::make_shared<testenv::FakeComponentLookup>();
    auto installer = std::make_shared<testenv::FakeInstaller>();
    ScopedSeam lookupSeam(ModuleUtil::lookupSeam(), lookup);
    ScopedSeam installerSeam(ModuleUtil::installerSeam(), installer);
    DownloadMgr mgr;
    mgr.pollIntervalMs = 5;
    ScopedSeam managerSeam(DownloadMgr::instance, &mgr);
    standin::Catalogue catalogue;
    int code = 0;
    {
        MainWindow window;
        window.show();
        if (!testenv::waitFor([&] { return window.loadingPage()->isDone(); }, kChildMs)) return 4;
        auto* fresh = window.findChild<FeaturedWidget*>()->findChild<QListWidget*>(QStringLiteral("lstNew"));
        if (!testenv::waitFor([&] { return fresh->count() > 0; }, kChildMs)) return 5;
        AbstractItem* tile = pickTileOf(fresh, catalogue);
        if (!tile) return 6;
        const db::Game picked = *tile->dbGame();
        getThroughDetails(tile);
        const int64_t taskId = taskOfGame(picked.id);
        if (taskId == 0) return 7;
        const auto received = [&mgr, taskId] {
            for (const DownloadInfo& info : mgr.snapshots())
                if (int64_t(info.id) == taskId) return info.downloadedSize + info.cacheSize > 0;
            return false;
        };
        if (!testenv::waitFor(received, kChildMs)) return 9;
        // Written beside and renamed into place: the test reads the mark as soon as it exists.
        const QString markPart = markOf(data) + QStringLiteral(".part");
        testenv::writeFile(markPart, QStringLiteral("%1 %2").arg(picked.id).arg(taskId).toUtf8());
        if (!QFile::rename(markPart, markOf(data))) return 11;
        if (end == QLatin1String("kill")) {
            testenv::pumpFor(kChildMs);
            return 10;  // never killed
        }
        // What main does once the event loop is over, the window still there.
        TaskWait::setGuiLoopEnded(true);
        ZQHttp::stopRequests();
        mgr.setStopFlag(true);
        DownloadItemMgr::waitForFetches(3000);
    }
    testenv::drainPool(THREAD_POOL);
    DbUtil::close();
    return code;
}

void MainWindowEndToEnd::restartAfter(const char* end) {
    const QString data = testenv::freshDir(QStringLiteral("restart"));
    // The library exists before the first run, as after any earlier run: a file killed before its
    // first checkpoint is another case (its log holds the whole file).
    ASSERT_TRUE(DbUtil::init(data + QStringLiteral("/zoqari.db")));
    DbUtil::close();
    // The game's file comes slowly enough for the first run to end with a part of it on disk.
    Fault slowGame;
    slowGame.pathContains = "/game/";
    slowGame.method = "GET";
    slowGame.delayMs = 1500;
    slowGame.chunkBytes = 2048;
    m_service->setFault(Endpoint::File, slowGame);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRestartBase), QString::fromStdString(m_service->baseUrl()));
    env.insert(QString::fromLatin1(kRestartData), data);
    env.insert(QString::fromLatin1(kRestartEnd), QString::fromLatin1(end));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // What the first run logged, for a failure to show.
    const QString firstLog = data + QStringLiteral("/first-run.log");
    child.setStandardOutputFile(firstLog);
    child.start(QCoreApplication::applicationFilePath(),
                testenv::childArguments("MainWindowGetsAGameAndEnds"));
    ASSERT_TRUE(child.waitForStarted(kChildMs));
    const auto lastLines = [&firstLog] { return testenv::readFile(firstLog).right(4000).toStdString(); };
    ASSERT_TRUE(testenv::waitFor(
        [&] { return QFileInfo::exists(markOf(data)) || child.state() == QProcess::NotRunning; }, kChildMs))
        << lastLines();
    const QStringList mark = QString::fromUtf8(testenv::readFile(markOf(data))).split(QLatin1Char(' '));
    ASSERT_EQ(mark.size(), 2) << "the first run ended with " << child.exitCode() << "\n" << lastLines();
    const int64_t gameId = mark[0].toLongLong();
    const int64_t taskId = mark[1].toLongLong();
    if (QLatin1String(end) == QLatin1String("kill")) {
        ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    }
    ASSERT_TRUE(testenv::waitFor([&] { return child.state() == QProcess::NotRunning; }, kChildMs));
    if (QLatin1String(end) == QLatin1String("quit")) {
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }
    m_service->clearFaults();

    // The next run, here, on the same data folder.
    ASSERT_TRUE(DbUtil::init(data + QStringLiteral("/zoqari.db")));
    ScopedSeam appDir(APP_DIR, data + QStringLiteral("/app"));
    ScopedSeam tmp(TMP_DIR, data + QStringLiteral("/tmp"));
    m_settings.config().update(
        [&data](AppConfig::Values& v) { v.RomPath = data + QStringLiteral("/games"); });
    db::Game game;
    ASSERT_TRUE(DbUtil::getById(gameId, game));
    // A quit writes what had come; a kill leaves what the transfer had written by then.
    const int64_t onDisk = partialBytes(QString::fromStdString(game.save_menu));
    if (QLatin1String(end) == QLatin1String("quit")) {
        ASSERT_GT(onDisk, 0);
    }

    showWindow();
    EXPECT_EQ(m_window->findChild<DownloadMgrWidget*>(), nullptr) << "no page is built before it is shown";
    DownloadMgrWidget* page = openDownloads();
    ASSERT_NE(page, nullptr);
    DownloadWidget* row = rowOf(page, taskId);
    ASSERT_NE(row, nullptr);
    // The task that was left: the game and its emulator, paused, with the bytes on disk.
    std::vector<int> parts;
    for (const auto& task : DownloadMgrProbe::tasks(*mgr))
        if (task->id == taskId)
            DownloadMgrProbe::locked(*mgr, [&] {
                for (const auto& item : task->items) parts.push_back(item->type);
            });
    EXPECT_EQ(parts, (std::vector<int>{ITEM_GAME, ITEM_EMULATOR}));
    ASSERT_EQ(buttonOf(row, "btnPause")->text(), QStringLiteral("恢复"));
    const QStringList sizes = textOf(row, "lblSize").split(QLatin1Char('/'));
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0], sizeText(onDisk));

    // Resumed, it goes on from those bytes and fetches the emulator too.
    m_service->clearRequests();
    buttonOf(row, "btnPause")->click();
    ASSERT_TRUE(testenv::waitFor(
        [&] {
            const int status = statusOf(taskId);
            return (status == FINISHED || status == FAILED) && mgr->currentTaskId.load() != taskId;
        },
        120000));
    ASSERT_EQ(statusOf(taskId), FINISHED) << reasonOf(taskId).toStdString();
    bool resumed = false;
    for (const auto& r : m_service->requests(Endpoint::File))
        if (r.method == "GET" && r.path.find("/game/") != std::string::npos)
            resumed = resumed || r.header("Range") == "bytes=" + std::to_string(onDisk) + "-";
    if (onDisk > 0) {
        EXPECT_TRUE(resumed) << "the game's file was not resumed from the bytes on disk";
    }
    db::Emulator emulator;
    ASSERT_TRUE(DbUtil::getEmulatorByType(int32_t(game.emu_type), emulator));
    EXPECT_TRUE(emulator.installed) << "the task left out its emulator";

    // "运行" starts the game.
    row = rowOf(page, taskId);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return !buttonOf(row, "btnRun")->isHidden(); }));
    buttonOf(row, "btnRun")->click();
    EXPECT_TRUE(testenv::waitFor([] { return savedNotes().contains("played="); }, 60000))
        << savedNotes().toStdString();
    ASSERT_TRUE(testenv::waitFor([] { return !MainWindow::launchAccepted(); }));
    m_window.reset();
}

// Quit during a game's download with its emulator, and start again: the downloads page shows the
// task that was left with the bytes on disk; resumed, it goes on from them, fetches the emulator
// too, and its game then starts.
TEST_F(MainWindowEndToEnd, ADownloadQuitAndRestartedIsTheTaskThatWasLeft) {
    restartAfter("quit");
}

// The same after the program was killed in the middle of the download.
TEST_F(MainWindowEndToEnd, ADownloadKilledAndRestartedIsTheTaskThatWasLeft) {
    restartAfter("kill");
}
