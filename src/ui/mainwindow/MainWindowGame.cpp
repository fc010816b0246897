// The window's get and start paths: every get/start button of a game ends in onGameButtonClicked,
// which queues the game's download or launches it. GUI thread, except the launch itself, which runs
// on THREAD_POOL until the game has ended; nothing waits for it, its end comes back to the window.
// While a launch makes the Wine prefix, and until the game's window appears after it, the window
// shows a busy note.
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "base/StringUtil.h"
#include "db/DbUtil.h"
#include "dialogs/InputDialog.h"
#include "dialogs/ModalRunner.h"
#include "dialogs/TipDialog.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "download/DownloadTaskBuilder.h"
#include "download/ModuleUtil.h"
#include "emulator/EmulatorUtil.h"
#include "emulator/GameUtil.h"
#include "platform/GameProcess.h"
#include "platform/WindowOps.h"
#include "platform/WineEnvironment.h"
#include "records/EmuType.h"
#include "ui/common/SignalMgr.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/gameitem/SourceDialog.h"
#include "ui/mainwindow/LaunchFailureDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/setting/SettingDialog.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget2.h"

namespace {

// Set on the GUI thread when a start is accepted and cleared when its game has ended (on the pool);
// the launch slot in GAME_PROCESS is taken only later, on the pool, so it can't refuse a start that
// still waits in the disc choice or the tip.
std::atomic<bool> s_launchAccepted{false};

// Holds the acceptance until the start is turned down, or until the launch takes it over.
class LaunchAcceptance {
public:
    LaunchAcceptance() { s_launchAccepted = true; }
    ~LaunchAcceptance() {
        if (m_held) s_launchAccepted = false;
    }
    void handOver() { m_held = false; }
    LaunchAcceptance(const LaunchAcceptance&) = delete;
    LaunchAcceptance& operator=(const LaunchAcceptance&) = delete;

private:
    bool m_held = true;
};

// Whether the game has a task that is neither finished, failed nor removed: a second one would
// write the same file.
bool hasLiveGameTask(int64_t gameId) {
    return DownloadMgr::liveTask(ITEM_GAME, int32_t(gameId)).has_value();
}

void refuseDuplicateGameTask(const db::Game& game, ProgressButton* button) {
    LOG_INFO("downloadGame refused, game {} has a task already", game.id);
    // The button shows that task from now on instead of offering a second one.
    if (button) button->adoptLiveTask();
    AppUtil2::info(MainWindow::tr("该游戏已在下载列表中"));
}

// Whether the game's emulator, or a component it needs, must be fetched before the game can start.
bool lacksEmulator(const db::Game& game) {
    if (game.emu_type == EmuType::PC) return false;
    db::Emulator emulator;
    const bool ready = DbUtil::getEmulatorByType(int32_t(game.emu_type), emulator) && emulator.installed;
    return !ready || ModuleUtil::isDependencyMissing(game.emu_type);
}

// The disc labels: the last "_" piece of each file's base name.
QStringList discLabels(const QStringList& paths) {
    QStringList labels;
    for (const QString& path : paths) {
        const QStringList pieces = StringUtil::splitW(FileUtil::baseName(path), QStringLiteral("_"));
        labels << MainWindow::tr("盘 %1").arg(pieces.isEmpty() ? QString() : pieces.last());
    }
    return labels;
}

}  // namespace

std::unique_ptr<GameActions> MainWindow::makeGameActions(MainWindow* window) {
    class Actions : public GameActions {
    public:
        explicit Actions(MainWindow* window) : m_window(window) {}

    protected:
        void onGameButtonClicked(const db::Game& game, ProgressButton* button) override {
            MainWindow::onGameButtonClicked(game, button);
        }
        void onLaunchGame(const db::Game& game, ProgressButton* button) override {
            m_window->onLaunchGame(game, button);
        }

    private:
        MainWindow* m_window;
    };
    return std::make_unique<Actions>(window);
}

bool MainWindow::launchAccepted() {
    return s_launchAccepted;
}

void MainWindow::onGameButtonClicked(const db::Game& game, ProgressButton* button) {
    // A button that follows a download has acted on it in its own slot already.
    if (!button || !instance || button->taskId() != 0) return;

    // The library's row when there is one: it knows the files of a game already in the library.
    db::Game used;
    if (!DbUtil::getById(game.id, used)) used = game;

    if (button->offer() == ProgressButton::Offer::Fetch)
        instance->downloadGame(used, button);
    else
        instance->onLaunchGame(used, button);
}

void MainWindow::downloadGame(const db::Game& game, ProgressButton* button) {
    if (game.type == 2) {
        AppUtil2::error(tr("操作失败（%1）").arg(game.id));
        return;
    }
    if (!DownloadMgr::instance) {
        LOG_WARN("downloadGame {}: no download manager", game.id);
        return;
    }
    // A download folder that cannot take the game is named now, rather than the download failing
    // later on a file it cannot open.
    const QString romPath = AppConfig::instance ? AppConfig::instance->get().RomPath : QString();
    const SettingDialog::FolderCheck check = SettingDialog::checkDownloadFolder(romPath);
    if (check != SettingDialog::FolderCheck::Ok) {
        LOG_WARN("downloadGame {}: download folder {} not usable", game.id, romPath);
        AppUtil2::error(tr("%1，请在设置中更改").arg(SettingDialog::folderProblem(check, romPath)), this);
        return;
    }
    if (hasLiveGameTask(game.id)) {
        refuseDuplicateGameTask(game, button);
        return;
    }
    LOG_INFO("downloadGame, id {}, name {}", game.id, game.name);
    // Without its library row the game would download and never show in the library.
    if (!DbUtil::replace(game)) {
        LOG_ERROR("downloadGame {}: the library row cannot be written", game.id);
        AppUtil2::error(tr("写入游戏库失败"));
        return;
    }

    auto task = std::make_shared<DownloadTask>();
    task->id = DownloadMgr::newTaskId();
    task->name = QString::fromStdString(game.name);
    const QString icon = QString::fromStdString(game.icon);
    task->icon = icon.size() >= 2 && icon.startsWith(QStringLiteral(":/"))
                     ? icon
                     : QString::fromStdString(ZqUtil::imageUrl(game.icon));
    const auto item = createGameItem(game);

    // The address request and the source dialog both wait in nested loops: a tile may go away
    // meanwhile, and with it its button; the window itself is checked again after each wait.
    QPointer<ProgressButton> guardedButton(button);
    QPointer<MainWindow> self(this);
    auto overlay = LoadingWidget2::showLoading(this, QString());
    auto errorText = std::make_shared<std::string>();
    apifox::DownloadUrl reply;
    const Status status =
        ZQHttp::statusOf(ZQHttp::getDownloadUrl(uint64_t(game.id), reply, errorText), errorText);
    if (!self) return;
    if (!status) {
        AppUtil2::error(status.text());
        overlay.reset();
        return;
    }
    overlay.reset();
    if (!SourceDialog::confirm(reply, game, this) || !self) return;
    if (!DownloadMgr::setItemUrls(item, reply)) {
        AppUtil2::error(tr("获取下载地址失败"));
        return;
    }
    // Another path may have queued the game while the dialog was up.
    if (hasLiveGameTask(game.id)) {
        refuseDuplicateGameTask(game, guardedButton);
        return;
    }
    task->items.push_back(item);
    if (guardedButton && guardedButton->taskId() == 0) {
        guardedButton->start(task);
    } else {
        // No button to follow it (or one that follows another task now): queued all the same, the
        // user asked for it and every button of the game follows it through the manager's signals.
        task->status = IDLE;
        DownloadMgr::instance->insertTask(task);
    }
}

void MainWindow::onLaunchGame(const db::Game& game, ProgressButton* button) {
    if (lacksEmulator(game)) {
        LOG_INFO("need download emu {} or emu dependencies", EmuType::name(int(game.emu_type)));
        downloadEmulator(game, button);
        return;
    }
    if (s_launchAccepted || GAME_PROCESS.launchActive()) {
        AppUtil2::warning(EmulatorUtil::tr("请先关闭上个游戏"));
        return;
    }
    // From here a second start is refused, through every nested wait below.
    LaunchAcceptance accepted;
    // The dialogs and the launch wait in nested loops: the window may be gone when they return.
    QPointer<MainWindow> self(this);

    const QStringList paths = GameUtil::getRomPaths(game);
    if (paths.isEmpty()) {
        LOG_ERROR("rom paths is empty.. {}", game.id);
        AppUtil2::error(tr("获取游戏路径失败"));
        return;
    }
    QString path = paths.front();
    if (paths.size() >= 2) {
        InputDialog dialog(tr("提示"), this);
        dialog.setLabelText(tr("请选择游戏盘"));
        dialog.setItems(discLabels(paths));
        if (ModalRunner::exec(dialog) != QDialog::Accepted) return;
        const int row = dialog.currentRow();
        if (row < 0 || row >= paths.size()) return;
        path = paths.at(row);
    }
    if (!self) return;

    if (game.emu_type == EmuType::PC && AppConfig::instance &&
        !AppConfig::instance->get().NoTipModuleDownloadOfPc) {
        TipDialog tip(tr("启动游戏后，若游戏提示缺少XXX.dll，请在【设置】->【必备组件】中下载。"), this);
        ModalRunner::exec(tip);
        const bool noTip = tip.isNoTipChecked();
        if (AppConfig::instance && noTip != AppConfig::instance->get().NoTipModuleDownloadOfPc) {
            AppConfig::instance->update([noTip](AppConfig::Values& v) { v.NoTipModuleDownloadOfPc = noTip; });
            AppConfig::instance->save();
        }
    }
    if (!self) return;

    // The game may run for hours: nothing waits for it. Its end comes back to the window, if the
    // window is still there.
    accepted.handOver();
    // The game's buttons read as running until the launch is over, whatever its end.
    if (SignalMgr::instance) SignalMgr::instance->setRunningGame(uint64_t(game.id));
    threadPool()->start(
        caughtTask("launch game", [game, path, self] {
            // The start is given back whatever became of the launch.
            Status launched;
            const auto launch = [&] { launched = EmulatorUtil::launchGame(game, path); };
            if (!runCaught("launch game", launch)) launched = Status::cause(Status::Code::Failed);
            // What is wrong is found here, off the GUI thread: it looks at the library and the disk.
            // Cancelled: the game ran, and what failed after it was logged.
            std::optional<LaunchFailure> failure;
            if (!launched.ok() && launched.code() != Status::Code::Cancelled)
                failure = LaunchFailureDialog::diagnose(game, path, launched);
            s_launchAccepted = false;
            Handler::runInMain([self, name = game.name, id = uint64_t(game.id), failure] {
                LOG_INFO("game {} over", name);
                // Nothing claims the game runs while its failure is read: its buttons offer the
                // start again from the moment the dialog shows. A start accepted meanwhile keeps its
                // own game.
                if (SignalMgr::instance && SignalMgr::runningGame() == id)
                    SignalMgr::instance->setRunningGame(0);
                if (!self) return;
                self->activateWindow();
                // A game that could not start says why, until the user has read it.
                if (failure) self->showLaunchFailure(*failure);
            });
        }),
        0);
}

void MainWindow::showLaunchFailure(const LaunchFailure& failure) {
    LaunchFailureDialog dialog(failure, this);
    const int remedy = ModalRunner::exec(dialog);
    if (remedy == LaunchFailureDialog::OpenFolder) {
        DesktopOpener::openFolderOrSay(failure.folder, this);
    } else if (remedy == LaunchFailureDialog::OpenSettings) {
        SettingDialog settings(this);
        settings.showEmulator(failure.emulator);
        ModalRunner::exec(settings);
    }
}

void MainWindow::watchPrefixMaking() {
    QPointer<MainWindow> self(this);
    platform::WineEnvironment::prefixWatcherSeam().install([self](bool making) {
        // The pointer is read on the GUI thread only.
        Handler::runInMain([self, making] {
            if (self) self->showPrefixNote(making);
        });
    });
}

void MainWindow::showPrefixNote(bool making) {
    if (making) {
        if (!m_prefixNote)
            m_prefixNote = LoadingWidget2::showNote(this, tr("正在准备 Windows 环境，首次启动需要一些时间"));
        return;
    }
    if (!m_prefixNote) return;
    if (!s_launchAccepted) {
        m_prefixNote.reset();
        return;
    }
    // Wine's first start in the new prefix takes seconds more: the note stays until the game shows
    // its window, or the launch is over (the game ended, or could not start). The poll lives in the
    // note and goes with it.
    auto* poll = new QTimer(m_prefixNote.get());
    poll->setInterval(250);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        bool over = !s_launchAccepted;
        if (!over) {
            const auto process = GAME_PROCESS.get();
            const auto windows = platform::WindowOps::instance();
            // Without a window system no window can be seen: the running game ends the note.
            over = process && (!windows || !windows->available() ||
                               windows->findProcessWindow(process->pid(), QString()) != 0);
        }
        if (!over) return;
        poll->stop();
        // Not deleted inside the poll's own signal.
        if (m_prefixNote) m_prefixNote->deleteLater();
    });
    poll->start();
}

void MainWindow::downloadEmulator(const db::Game& game, ProgressButton* button) {
    db::Emulator emulator;
    if (!DbUtil::getEmulatorByType(int32_t(game.emu_type), emulator)) {
        // Without the catalogue's row there is nothing to fetch the emulator from.
        LOG_WARN("downloadEmulator: no emulator row for platform {}", game.emu_type);
        AppUtil2::error(tr("未找到该平台的模拟器"));
        return;
    }
    const bool installed = emulator.installed;
    // Only a live task counts: one that failed or finished earlier may be listed before it.
    if (const auto live = DownloadMgr::liveTaskOfItem(int32_t(emulator.emu_type) + kEmulatorItemIdBase)) {
        m_startsWaiting[int64_t(live->id)] = game.id;
        AppUtil2::info(QStringLiteral("已存在模拟器下载任务"));
        return;
    }
    AppUtil2::info(tr("下载模拟器中"));
    const auto task = createEmulatorTask(emulator);
    if (!task || task->items.empty() || !task->items.front()) {
        LOG_WARN("downloadEmulator: no task for platform {}", game.emu_type);
        return;
    }
    // The item may be a listed one that the worker reads.
    DownloadMgr::setItemFinished(task->items.front(), installed);
    m_startsWaiting[task->id] = game.id;
    if (button) {
        button->start(task);
    } else if (DownloadMgr::instance) {
        task->status = IDLE;
        DownloadMgr::instance->insertTask(task);
    }
}

void MainWindow::startWaitingGame(const DownloadInfo& info) {
    const auto waiting = m_startsWaiting.find(int64_t(info.id));
    if (waiting == m_startsWaiting.end()) return;
    if (info.status == FAILED || info.status == REMOVED) {
        m_startsWaiting.erase(waiting);
        return;
    }
    if (info.status != FINISHED) return;
    const int64_t gameId = waiting->second;
    m_startsWaiting.erase(waiting);
    // The start may open dialogs: after this signal's handling, with the library row as it is then.
    QPointer<MainWindow> self(this);
    ModalRunner::later(this, [self, gameId] {
        db::Game game;
        if (!self || !DbUtil::getById(gameId, game) || !game.installed) return;
        // What the task fetched did not make the game ready (a component's installer failed): the
        // user asks again, rather than the start queueing the same task over and over.
        if (lacksEmulator(game)) {
            LOG_WARN("game {} still lacks its emulator or a component after its download", gameId);
            return;
        }
        LOG_INFO("game {}: its emulator is in, the start goes on", gameId);
        self->onLaunchGame(game, nullptr);
    });
}
