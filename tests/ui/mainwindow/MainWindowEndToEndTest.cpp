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
#include <QHostAddress>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "download/ModuleList.h"
#include "picturecache/DownloadItemMgr.h"
#include "support/DownloadMgrProbe.h"
#include "support/DownloadPageFixture.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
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
    AbstractItem* pickTile(QListWidget* list) {
        for (int i = 0; i < list->count(); ++i) {
            auto* tile = qobject_cast<AbstractItem*>(list->itemWidget(list->item(i)));
            if (!tile || !tile->dbGame()) continue;
            const int type = int(tile->dbGame()->emu_type);
            if (type == kPc || type == kNds) continue;
            for (const auto& g : m_service->catalogue().games())
                if (g.id == tile->dbGame()->id && g.volumes == 0) return tile;
        }
        return nullptr;
    }

    static void click(QWidget* widget) {
        const QPoint centre = widget->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }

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
    {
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
    {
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
        ASSERT_TRUE(testenv::waitFor([&] { return detailsAnswered; }));
    }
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
    {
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
        ASSERT_TRUE(testenv::waitFor([&] { return detailsAnswered; }));
    }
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
