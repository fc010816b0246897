#pragma once
// The program's one top-level window: a frameless frame with the navigation column at the left, the
// title strip (search, user centre, gamepad test, window buttons) and the stack of the four pages
// below it; the tray icon, the user panel, the shortcuts, close-to-tray and the bring-forward from
// a second start. GUI thread only. Owns its form, and as children the signal hub, the tray icon,
// the user panel, the loading page and the pages.

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "base/Seam.h"
#include "db/DbUtil.h"
#include "db/Game.h"
#include "download/DownloadInfo.h"
#include "ui/common/GameActions.h"
#include "widgets/LoadingWidget2.h"

class ClassifyWidget;
class DownloadMgrWidget;
class FeaturedWidget;
class FramelessHelper;
class LoadingWidget;
struct LaunchFailure;
class MyGameWidget;
class ProgressButton;
class QCloseEvent;
class Systray;
class UserInfoWidget;
class ZqTasks;

namespace Ui {
class MainWindow;
}
namespace apifox {
struct GameList;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Where the program comes back through a restart: main starts it anew on this exit code.
    static constexpr int kRestartExitCode = 773;

    // The one main window while it exists; null before and after. Toasts without a parent show
    // over it.
    static MainWindow* instance;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The tray icon, made once the window has drawn itself for the first time (or when asked for
    // earlier): the first picture on the screen never waits for it.
    Systray* tray();
    // The user panel, made the first time it is asked for: most starts never open it.
    UserInfoWidget* userPanel();
    LoadingWidget* loadingPage() const { return m_loading; }
    // The pages after the featured one, each made the first time it is asked for (the navigation,
    // the search button, tests): a start builds and styles the first page only. Each takes its
    // place in the stack when made.
    ClassifyWidget* classifyPage();
    MyGameWidget* myGamePage();
    DownloadMgrWidget* downloadMgrPage();

    // The one entry of every get/start button of a game: gets the game when the button offers the
    // get and follows no task, starts it when it offers the start, else does nothing. Acts on the
    // main window; `button` is not null.
    static void onGameButtonClicked(const db::Game& game, ProgressButton* button);
    // Starts a library game: makes sure its emulator and components are installed (else queues
    // their download), lets the user choose a disc, then launches it on the pool and returns; the
    // window is activated again when the game has ended. `button` may be null (the downloads page's
    // run button).
    void onLaunchGame(const db::Game& game, ProgressButton* button);
    // True from the moment a start is accepted until its game has ended: a second start is refused
    // meanwhile, also while the first still waits in the disc choice or the tip.
    static bool launchAccepted();
    // Drops library games whose files are gone and unmarks lost emulators. Any thread: it looks at
    // every library file on disk, so the start-up runs it on THREAD_POOL (startTidyDb).
    static void tidyDb();
    // Hands tidyDb to THREAD_POOL and returns at once; then counts the library's rows that cannot
    // be read (DbUtil::checkRows) and, when there are any, the window (if it still exists) says so
    // (tellUnreadableRows).
    static void startTidyDb();

    // The game-id prompt (parent, title, label) -> the typed text, "" when cancelled; by default
    // InputDialog::getText. Tests answer it.
    using Prompt = std::function<QString(QWidget* parent, const QString& title, const QString& label)>;
    static Seam<Prompt>& promptSeam();
    // Ends the event loop with a code; by default ZqUtil::exitEventLoop. Tests record it.
    using Exit = std::function<void(int code)>;
    static Seam<Exit>& exitSeam();

public slots:
    // A second start of the program asks for this: show the window normal, so a hidden (tray) or
    // minimized window comes back, and activate it.
    void bringToFront();

    void on_tbGamepadTest_clicked();
    void on_tbSearch_clicked();
    void on_tbAvatar_clicked();
    // A failed download with a reason: an error toast. A task that fetched what a start the user
    // asked for was waiting for: that start, once it has ended finished.
    void onTaskStatusChanged(DownloadInfo info);
    // Switches to page `index` (0 featured, 1 category, 2 my games, 3 downloads).
    void onLeftNavItemChanged(int index);

protected:
    // Stores size and state; hides to the tray when the settings ask for it and the desktop has a
    // tray, else asks before ending a running download.
    void closeEvent(QCloseEvent* event) override;
    // The first paint queues the tray icon's making.
    void paintEvent(QPaintEvent* event) override;

private:
    // The four places of the stack, in page order: the featured page, and an empty stand-in for each
    // page that is made when first asked for.
    void addPages();
    // Puts a newly made page in the place of its stand-in at `index`.
    void placePage(int index, QWidget* page, const char* name);
    // The category filters from the start-up task: handed to the category page, kept until it is made.
    void takeFilterData(apifox::GameList data);
    void installWindowAgent();
    // Fits the stored size into the screen, centres the window and applies the stored maximised
    // state, all before the window is first shown: a window moved while it is being shown races the
    // window manager, which may keep it elsewhere than Qt believes (and the popups Qt places from
    // that belief then open away from their controls).
    void placeOnScreen();
    void checkRomPath();
    void initView();
    void initSignal();
    // After the window is up: the start-up task behind the loading page, the shop picture, and a
    // second later the library's tidy-up and the gamepad loop.
    void initAfterUI();
    void askGameId();
    void clearCache();
    void checkUpdateLater();

    // Gets a store game: asks for its addresses, lets the user confirm the source and queues the
    // game's task on the button. Refused for an imported game and while the game has a live task.
    void downloadGame(const db::Game& game, ProgressButton* button);
    // Queues the download of the game's emulator and its missing components, on the button when
    // there is one; reports an emulator task that is already under way instead. Either way the game
    // starts when that task has finished, if its emulator and components are in then.
    void downloadEmulator(const db::Game& game, ProgressButton* button);
    // A waiting start's task ended (onTaskStatusChanged): the start goes on when it finished.
    void startWaitingGame(const DownloadInfo& info);
    // The window's handler of the pages' get and start requests, installed while the window lives.
    static std::unique_ptr<GameActions> makeGameActions(MainWindow* window);
    // Tells that a game could not start, until the user closes it, and runs the remedy the user
    // chose there (the emulators page of the settings, the folder). Runs after the launch's end came
    // back, never inside an event handler.
    void showLaunchFailure(const LaunchFailure& failure);
    // Tells how many rows of the library could not be read and were skipped, and offers the library
    // scan when games are among them (yes: the scan runs on the my-games page). A modal flow that
    // starts after the caller has returned.
    void tellUnreadableRows(const DbUtil::UnreadableRows& rows);
    // Shows the busy note while a Windows program's first start makes the Wine prefix.
    void watchPrefixMaking();
    void showPrefixNote(bool making);

    // Runs the gamepad test dialog over the window.
    void openGamepadTestDialog();
    // Opens the details of store game `gameId`.
    void openGameInfo(int gameId);
    // Runs the automatic update check.
    void openUpdateCheck();

    Ui::MainWindow* ui;
    FeaturedWidget* m_pageFeatured = nullptr;
    ClassifyWidget* m_pageClassify = nullptr;
    MyGameWidget* m_pageMyGame = nullptr;
    DownloadMgrWidget* m_pageDownloadMgr = nullptr;
    // Filter data that came before the category page was made.
    std::unique_ptr<apifox::GameList> m_pendingFilters;
    UserInfoWidget* m_userPanel = nullptr;
    FramelessHelper* m_frameless = nullptr;
    Systray* m_tray = nullptr;
    bool m_trayQueued = false;
    bool m_trayHintPending = true;
    LoadingWidget* m_loading = nullptr;
    std::unique_ptr<GameActions> m_gameActions;
    LoadingWidget2::Owner m_prefixNote;
    // Cleared by the destructor: the start-up task, which shares it, then skips its later steps.
    // Nothing waits on it.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    // The gamepad loop this window started, stopped when the window goes: nothing else knows it
    // runs. Null until the window starts it.
    QPointer<ZqTasks> m_padLoop;
    // The starts the user asked for that wait for a task fetching the game's emulator or components,
    // by that task's id (the game's id: the library row is read again when the task has ended).
    std::map<int64_t, int64_t> m_startsWaiting;
};
