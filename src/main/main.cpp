#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <clocale>

#include "app/Compatibility.h"
#include "app/ZqTasks.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppUtil2.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/TaskWait.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "download/DownloadInfo.h"
#include "download/DownloadMgr.h"
#include "emulator/EmulatorUtil.h"
#include "picturecache/DownloadItemMgr.h"
#include "platform/CrashDump.h"
#include "platform/EndSignals.h"
#include "platform/MemoryRelease.h"
#include "platform/ProgramRunner.h"
#include "platform/SingleInstance.h"
#include "platform/TimeZone.h"
#include "records/Game.h"
#include "ui/UiResources.h"
#include "ui/mainwindow/MainWindow.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget.h"

namespace {

// The settings dialog and the clear-cache shortcut end the event loop with this to be restarted.
constexpr int kRestartCode = MainWindow::kRestartExitCode;
// How long the end waits for picture fetches still under way (a slow service is not waited out).
constexpr int kPictureFetchWaitMs = 3000;
// How long the programs ended at shutdown may take to be gone.
constexpr int kProgramEndWaitMs = 5000;
// By then the start-up's replies are parsed and its first pictures decoded: what they left free in
// the allocator goes back to the system.
constexpr int kReleaseFreeMemoryMs = 5000;

// Test hooks, read from the environment so the process-level tests can drive a real start:
//   ZQ_TEST_CRASH=1 (a memory fault) or =throw (an uncaught exception), right after the crash
//   handler is installed; =pool-overflow or =global-pool-overflow (a stack overflow in a task on
//   THREAD_POOL or on Qt's global pool), once the pools exist;
//   ZQ_TEST_EXIT_CODE=<n> ends the event loop with n as soon as it runs, or, with
//   ZQ_TEST_EXIT_WHEN=requesting, as soon as a request to the service is under way (a quit in the
//   middle of the start-up task's exchange). It is removed from the environment before a restart, so
//   only the first generation obeys it.
//   ZQ_TEST_RESUME_DOWNLOADS=1 starts every download the history brought back paused, as its row's
//   resume button does, once the window's start-up task has ended (the registration done): a
//   download under way in a real run.
const char kCrashHook[] = "ZQ_TEST_CRASH";
const char kExitCodeHook[] = "ZQ_TEST_EXIT_CODE";
const char kExitWhenHook[] = "ZQ_TEST_EXIT_WHEN";
const char kResumeHook[] = "ZQ_TEST_RESUME_DOWNLOADS";
constexpr int kExitPollMs = 2;
constexpr int kResumePollMs = 50;

void runCrashHook() {
    const QByteArray crash = qgetenv(kCrashHook);
    if (crash == "1") platform::CrashDump::crashForTesting();
    if (crash == "throw") platform::CrashDump::throwForTesting();
}

void runPoolCrashHook() {
    const QByteArray crash = qgetenv(kCrashHook);
    if (crash == "pool-overflow") threadPool()->start(platform::CrashDump::overflowStackForTesting);
    if (crash == "global-pool-overflow")
        QThreadPool::globalInstance()->start(platform::CrashDump::overflowStackForTesting);
}

void runExitCodeHook() {
    if (!qEnvironmentVariableIsSet(kExitCodeHook)) return;
    bool ok = false;
    const int code = qEnvironmentVariableIntValue(kExitCodeHook, &ok);
    if (!ok) return;
    if (qgetenv(kExitWhenHook) != "requesting") {
        QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
        return;
    }
    auto* poll = new QTimer(qApp);
    poll->setInterval(kExitPollMs);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, code] {
        if (!ZQHttp::requestsUnderWay()) return;
        poll->stop();
        QCoreApplication::exit(code);
    });
    poll->start();
}

void runResumeHook(MainWindow& window) {
    if (qgetenv(kResumeHook) != "1") return;
    auto* poll = new QTimer(&window);
    poll->setInterval(kResumePollMs);
    QObject::connect(poll, &QTimer::timeout, &window, [poll, &window] {
        if (!window.loadingPage()->isDone() || !DownloadMgr::instance) return;
        poll->stop();
        for (const DownloadInfo& info : DownloadMgr::instance->snapshots())
            if (info.status == PAUSE) DownloadMgr::startTask(int64_t(info.id));
    });
    poll->start();
}

// A desktop logout (SIGTERM), Ctrl+C in the terminal (SIGINT) or the terminal's end (SIGHUP) ends
// the program as its own quit does, without its questions: the event loop ends (a dialog's too,
// and a question asked later returns at once), and the shutdown after it pauses the downloads, ends
// the games and closes the library. One that comes after the loop has ended changes nothing.
void endOnSignals() {
    platform::EndSignals::install([](int signal) {
        LOG_INFO("{} received: ending as on quit", platform::EndSignals::name(signal));
        ZqUtil::exitEventLoop(0);
    });
}

void showError(const QString& title, const QString& text) {
    MessageBox2::showMessage(nullptr, title, text, QMessageBox::Critical, QMessageBox::Ok,
                             QMessageBox::NoButton);
}

// Rounded pictures get the screens' own density: twice the pixels would be wasted on a plain screen.
void usePictureScaleOfTheScreens() {
    qreal ratio = 1;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = std::max(ratio, screen->devicePixelRatio());
    AppUtil2::setPictureScale(ratio);
}

// Hinting distorts the Chinese glyphs at the window's small font sizes.
void useUnhintedFont() {
    QFont font = QApplication::font();
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
}

bool askYesNo(const QString& title, const QString& text) {
    return MessageBox2::showMessage(nullptr, title, text, QMessageBox::Warning,
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::No;
}

// A new process of this program, started once this one has let go of the instance lock: held, it
// would make the new process take itself for a second instance and quit.
void restart(platform::SingleInstance& instance) {
    instance.release();
    qunsetenv(kExitCodeHook);
    qunsetenv(kExitWhenHook);
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {}, QDir::currentPath());
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any thread exists: the pool's threads then share the allocator's arenas.
    platform::limitAllocatorArenas();
    // Archive entry names are decoded by the C library: without a UTF-8 locale they come back empty.
    std::setlocale(LC_ALL, "C.UTF-8");
    // The pool threads started before the crash handler (the font list's) can report a stack overflow.
    platform::CrashDump::prepareThreads();
    // Before any thread exists: unpacking converts each entry's time, on several threads.
    platform::readTimeZoneOnce();
    // The guard lives in the data folder, so one instance runs per user profile. A second start only
    // brings the running window forward; it never builds an application of its own.
    const QString appDir = ZqUtil::appDir();
    FileUtil::createPrivateDirs(appDir);
    platform::SingleInstance instance(appDir);
    if (instance.acquire() == platform::SingleInstance::Role::Second) return 0;

    QApplication app(argc, argv);
    // Reading the system's font list (fontconfig's configuration and caches) is the largest single
    // step before the first frame, and nothing needs it until the window lays out its first text.
    // It runs on a pool thread meanwhile; the GUI thread's first font waits for it under Qt's own
    // lock. The end of the program waits for Qt's pool (ZqUtil::unInitEnv).
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    useUnhintedFont();
    usePictureScaleOfTheScreens();

    ZqUtil::initPathAndLog();
    endOnSignals();
    if (!instance.takenOverFrom().isEmpty())
        LOG_WARN("took over the instance lock of {}: nothing answered for it", instance.takenOverFrom());
    ZqUtil::errorBoxSeam().install(showError);

    // Before anything is said to the user, so it is said in the user's language and looks as the
    // program does: the settings notice and the damaged library's question come before the rest.
    UiResources::init();
    ZqUtil::loadTranslator(AppConfig::instance->get().NextLang);
    if (!ZqUtil::applyTheme()) return 1;
    if (const QString notice = ZqUtil::settingsNotice(); !notice.isEmpty())
        MessageBox2::showMessage(nullptr, QCoreApplication::translate("ZQ", "提示"), notice,
                                 QMessageBox::Warning, QMessageBox::Ok, QMessageBox::NoButton);

    // Every page reads the database; without it the program could only fail later and worse.
    if (!ZqUtil::openDatabase(askYesNo)) return 1;

    compatibility();

    // A crash before this point (in the steps above) leaves no dump.
    platform::CrashDump::install(DUMP_PATH);
    runCrashHook();

    ZqUtil::initEnv();
    runPoolCrashHook();

    // Again: a previous installation's settings, taken over above, may choose another theme.
    if (!ZqUtil::applyTheme()) return 1;

    if (ZqUtil::deviceId().empty()) {
        showError(QCoreApplication::translate("ZQ", "错误"),
                  QCoreApplication::translate("ZQ", "系统环境异常"));
        return 1;
    }

    qRegisterMetaType<DownloadInfo>("DownloadInfo");
    qRegisterMetaType<apifox::Game>("apifox::Game");

    if (QThread::currentThread() == app.thread()) Handler::instance = new Handler();

    if (!ZqUtil::checkRequiredFiles()) return 1;
    ZqUtil::initGlide();

    MainWindow w;
    // A restart asked for while the window was built (the settings dialog it opens when the download
    // folder is missing) ends this run before the window is shown.
    if (!ZqUtil::exitPending()) {
        w.show();
        instance.setActivationHandler([&w] {
            LOG_INFO("activated by another instance");
            w.bringToFront();
        });
        runExitCodeHook();
        runResumeHook(w);
        QTimer::singleShot(kReleaseFreeMemoryMs, &app, [] { platform::releaseFreeMemory(); });
    }
    int code = ZqUtil::runEventLoop();
    TaskWait::setGuiLoopEnded(true);
    // The window is gone: a request still waiting for the service (the registration, a page's data)
    // ends now instead of holding the pool, and with it the process, until its time-out.
    ZQHttp::stopRequests();

    if (ZqTasks::instance) ZqTasks::instance->stop();
    if (DownloadMgr::instance) DownloadMgr::instance->setStopFlag(true);
    // Ended before the pools are waited for, so the launch thread can copy the emulator's
    // configuration back and finish while we still wait for it. Whatever else was started (an
    // installer, wineboot making the prefix during the first start) ends too, and nothing new starts.
    GAME_PROCESS.terminate();
    platform::ProgramRunner::endAll(kProgramEndWaitMs);
    DownloadItemMgr::waitForFetches(kPictureFetchWaitMs);
    ZqUtil::unInitEnv();
    // The workers are done: the connections they kept close with their threads; the GUI thread's
    // goes here, so the write-ahead log is folded back into the file before the process ends.
    DbUtil::close();
    LOG_INFO("over");

    if (code == kRestartCode) {
        restart(instance);
        code = 0;
    }
    return code;
}
