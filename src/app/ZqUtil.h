#pragma once
// The program's start-up and shutdown of its folders, log, settings and thread pools, and the small
// helpers of the library folders and download rows. The start-up and shutdown calls and cropPixmap
// run on the GUI thread; formatSize and formatDuration on any thread. Fixes the process-wide paths
// and THREAD_POOL of base/AppPaths.h.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/AppPaths.h"
#include "base/Seam.h"

class ZqUtil {
public:
    // Shows a critical error to the user (title, text) and waits for it to be closed. The widgets
    // library installs the real message box at start-up; without one the error is only logged.
    using ErrorBox = std::function<void(const QString& title, const QString& text)>;

    // The program's data folder: the user's data home followed by "/Zoqari". Known before the
    // application object exists, so the single-instance guard can live in it.
    static QString appDir();

    // Fixes the paths, loads the settings into AppConfig::instance, starts the log (APP_DIR/logs),
    // creates the program's folders and makes sure the library root exists (falling back to
    // APP_DIR/games in memory), and routes Qt's messages into the log.
    static void initPathAndLog();
    // Empties TMP_DIR, drops CACHE_DIR when the build id differs from the one the settings remember,
    // sizes the thread pools and logs a summary of the system.
    static void initEnv();
    // Waits a bounded time for the pools' running tasks before the process ends.
    static void unInitEnv();

    // Ends the program's event loop with `code` (773: main starts the program again). Asked before
    // the loop runs (a dialog the main window opens while it is built), where Qt would drop it, the
    // request is kept: exitPending() says so and runEventLoop() returns it at once. GUI thread.
    static void exitEventLoop(int code);
    static bool exitPending();
    // Runs the application's event loop and returns its exit code, or at once the code of an exit
    // asked for before. GUI thread.
    static int runEventLoop();

    // The device id for DiskDriveSN; fills DiskDriveSN from the disk and saves the settings when it
    // is empty. "" when the hardware cannot be identified.
    static std::string deviceId();
    // Applies the built-in style sheet of the settings' Theme (0 follows the system's palette, 2 is
    // dark, anything else light). False when that theme is not compiled into the program.
    static bool applyTheme();
    // The resource folder of a theme's palette: 2 dark, anything else light.
    static QString themeRoot(int theme);
    // Installs the translations of the language code (0: the system's language) and sets Lang to
    // the language in use (not saved). True when the interface translation loaded.
    static bool loadTranslator(int code);
    // The files the program loads at run time and cannot work without (none in this build).
    static QStringList requiredFiles();
    // Tests every file (a relative name against the program's own folder); at the first one missing
    // shows "缺少必要文件:%1", asks the event loop to end with 1 and returns false.
    static bool checkRequiredFiles();
    static bool checkRequiredFiles(const QStringList& files);
    // Prepares the picture cache and routes its fetch failures into the log.
    static void initGlide();
    // The error box in use; main installs the real message box at start-up.
    static Seam<ErrorBox>& errorBoxSeam();

    // A yes/no question to the user (title, text): true for yes.
    using Question = std::function<bool(const QString& title, const QString& text)>;
    // Opens the library database at start-up. A damaged file is kept aside and `ask` decides how to
    // go on: with what can still be read (yes) or with an empty library (no). After the first, `ask`
    // tells how many games came back and offers the library scan (takeLibraryScanRequest). Every
    // failure is shown through the error box, naming the file and the cause. False when the program
    // cannot go on.
    static bool openDatabase(const Question& ask);
    // True once after openDatabase when the user asked for the library scan; the window then runs
    // it. GUI thread.
    static bool takeLibraryScanRequest();
    // What the user is told once when this start found the settings file unreadable (and where it
    // was kept); empty when the file was fine.
    static QString settingsNotice();

    // Creates RomPath/LocalGame/<platform> for every platform; false at the first that is not a
    // folder afterwards (the later ones are not tried). Tells whether the library root is usable.
    // An empty or relative RomPath fails at once (logged) and creates nothing.
    static bool createLocalGameDirs();

    // What the start-up did about a download folder it could not use (empty, relative, or one that
    // cannot be made): the folder it was given and the one it uses instead.
    struct FolderFallback {
        bool happened = false;
        QString given;
        QString used;
    };
    // Puts a usable download folder in AppConfig (in memory): RomPath when it is an absolute folder
    // that exists or can be made, else the default folder in the home folder. Called by
    // initPathAndLog; the result is kept for folderFallback.
    static FolderFallback settleDownloadFolder();
    // What the last settleDownloadFolder did. GUI thread, after start-up.
    static FolderFallback folderFallback();
    // The same below the folder `root` (an absolute path), before it becomes the download folder.
    static bool createLocalGameDirs(const QString& root);
    // "1.50 KB": two decimals and a binary unit from B to YB.
    static std::string formatSize(std::uint64_t bytes);
    // "hh:mm:ss" of end - start in seconds, hours growing past two digits; an end before the start
    // counts as no time at all.
    static std::string formatDuration(std::uint64_t start, std::uint64_t end);
    // The largest part of the picture with the target's aspect ratio, centred horizontally and aligned
    // to the top. The picture unchanged when the ratios already agree, a target size is not positive
    // or the picture is null.
    static QPixmap cropPixmap(const QSize& target, const QPixmap& picture);
    // The address a store picture is fetched from: IMAGE_HOST in front of a path that begins with "/"
    // (a path on the image host), every other address as it comes. Any thread once the hosts are set.
    static std::string imageUrl(const std::string& address);

    // The reports sent at start-up. They block on the web service, so they run on a THREAD_POOL
    // thread (one after the other), never on the GUI thread; the outcome goes to the log only.
    //
    // Copies the last 256 KiB of the file, bytes unchanged, to TMP_DIR under the file's own name and
    // returns the copy's path; "" when either file cannot be opened or written.
    static QString cropFile(const QString& path);
    // Sends the crash dump a previous run left at DUMP_PATH, zipped with the end of the log, as a
    // feedback entry; the dump is deleted only once the service accepted the report, so a failed one
    // is tried again at the next start. The archive and the log copy are removed either way.
    static void uploadCrashFile();
    // Remembers this machine's device information in LastDeviceId and, when it differs from the
    // previous run's, sends the end of the log as a feedback entry and empties LastDeviceId, so one
    // change is reported once.
    static void uploadLogIfDeviceIdAbnormal();

    // Registers this installation with the web service as an anonymous user unless the settings
    // already hold both Uid and Ticket (then no request is made). Runs on a THREAD_POOL thread: it
    // blocks on the request, then on the GUI thread, which stores and saves the registration.
    // 1 when registered (already or now); 0 when the service answered but Uid or Ticket is still
    // empty; else the request's code, with err filled by the request.
    static int registerUserIfNeed(std::shared_ptr<std::string> err);
};
