#include "app/ZqUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "app/ZqTasks.h"
#include "base/AppConfig.h"
#include "base/FileUtil.h"
#include "base/LocalGamePath.h"
#include "base/Log.h"
#include "base/Logging.h"
#include "base/Uri.h"
#include "base/Version.h"
#include "download/DownloadMgr.h"
#include "download/ZipUtil.h"
#include "picturecache/DownloadItemMgr.h"
#include "platform/WineEnvironment.h"
#include "records/EmuType.h"
#include "system/ComputerUtil.h"
#include "system/HardwareUtil.h"
#include "webapi/ZQHttp.h"

namespace {
// Long-lived workers (downloads, the background loop, a running game, the gamepad poll) each hold
// a pool thread, so a smaller pool would starve the web requests.
constexpr int kMinPoolThreads = 8;
constexpr int kPoolWaitMs = 5000;
constexpr int kGlobalPoolWaitMs = 2000;

QString logDir() {
    return APP_DIR + QStringLiteral("/logs");
}

// "x86_64", "arm64", "ia64", "ppc64", "riscv64", ... all name 64-bit processors.
int nativeBits() {
    return QSysInfo::currentCpuArchitecture().endsWith(QLatin1String("64")) ? 64 : 32;
}
}  // namespace

QString ZqUtil::appDir() {
    return FileUtil::appDataDir() + QStringLiteral("/Zoqari");
}

void ZqUtil::initPathAndLog() {
    APP_DIR = appDir();
    TMP_DIR = APP_DIR + QStringLiteral("/tmp");
    CACHE_DIR = APP_DIR + QStringLiteral("/cache");
    CONFIG_PATH = APP_DIR + QStringLiteral("/zoqari.cfg");
    DUMP_PATH = APP_DIR + QStringLiteral("/Zoqari.dmp");
    // Every Windows program runs in the one prefix inside the data folder (unless WINEPREFIX says
    // otherwise).
    platform::WineEnvironment::prefixSeam().install(APP_DIR + QStringLiteral("/wine"));

    // Before the log creates its folder inside it, so nothing below APP_DIR is ever readable by others.
    const bool appDirOk = FileUtil::createPrivateDirs(APP_DIR);

    // Loaded before the log exists: nothing of the settings load reaches the log file.
    if (!AppConfig::instance || AppConfig::instance->filePath() != CONFIG_PATH) {
        AppConfig::instance = new AppConfig(CONFIG_PATH);
    } else {
        AppConfig::instance->load();
    }

    logInit(logDir() + QStringLiteral("/zoqari.log"));
    if (AppConfig::instance->unreadable())
        LOG_WARN("settings file {} is no settings text; every setting takes its default. {}", CONFIG_PATH,
                 AppConfig::instance->unreadableKeptAs().isEmpty()
                     ? QStringLiteral("It could not be moved aside and is left as it is")
                     : QStringLiteral("It is kept at ") + AppConfig::instance->unreadableKeptAs());

    // Logs named by date come from an older logging scheme and are never rotated away otherwise.
    for (const QString& path : FileUtil::listFiles(logDir())) {
        const QString name = FileUtil::fileName(path);
        if (name.startsWith(QLatin1String("2024-"))) FileUtil::remove(path);
    }

    if (!appDirOk || !FileUtil::createDirs(TMP_DIR) || !FileUtil::createDirs(CACHE_DIR))
        LOG_ERROR("mkdir fail");

    settleDownloadFolder();

    qInstallMessageHandler(outputMessage);
    qDebug("qInstallMessageHandler ok");

    LOG_INFO("interior version: {}, build time: {}", zq::kBuildId, zq::kBuildTime);
}

namespace {
ZqUtil::FolderFallback g_folderFallback;
}  // namespace

ZqUtil::FolderFallback ZqUtil::settleDownloadFolder() {
    g_folderFallback = FolderFallback();
    if (!AppConfig::instance) return g_folderFallback;
    // An empty or relative download folder would put the games below the working folder.
    const QString given = AppConfig::instance->get().RomPath;
    const Result<QString> root = downloadRoot();
    const QString romPath = root ? root.value() : QString();
    if (!root)
        LOG_WARN("download folder not usable: {}", root.status().logText());
    else
        FileUtil::createDirs(romPath);
    if (!romPath.isEmpty() && QFileInfo(romPath).isDir()) return g_folderFallback;

    // The default folder, which the user sees in the home folder; the data folder only when that
    // cannot be made either. In memory only: the next save of the settings writes it.
    QString used = AppConfig::defaults().RomPath;
    if (!FileUtil::createDirs(used) || !QFileInfo(used).isDir()) {
        used = APP_DIR + QStringLiteral("/games");
        FileUtil::createDirs(used);
    }
    LOG_WARN("download folder \"{}\" not usable, using {}", given, used);
    AppConfig::instance->update([&](AppConfig::Values& v) { v.RomPath = used; });
    g_folderFallback = {true, given, used};
    return g_folderFallback;
}

ZqUtil::FolderFallback ZqUtil::folderFallback() {
    return g_folderFallback;
}

void ZqUtil::initEnv() {
    LOG_INFO("init env");
    FileUtil::clearDir(TMP_DIR);

    AppConfig* cfg = AppConfig::instance;
    if (cfg->get().LastInteriorVersion != QLatin1String(zq::kBuildId)) {
        // A new build may read cached replies and pictures differently: start them afresh, before
        // the new build is stored (a kill in between clears them once more at the next start).
        FileUtil::clearDir(CACHE_DIR);
        const Status saved = cfg->updateAndSave([](AppConfig::Values& v) {
            if (v.LastInteriorVersion == QLatin1String(zq::kBuildId)) return false;
            v.LastInteriorVersion = QString::fromLatin1(zq::kBuildId);
            return true;
        });
        if (!saved) LOG_ERROR("save settings fail. {}", cfg->filePath());
    }

    QThreadPool* global = QThreadPool::globalInstance();
    const int threads = std::max(global->maxThreadCount(), kMinPoolThreads);
    global->setMaxThreadCount(threads);
    if (!THREAD_POOL) THREAD_POOL = new QThreadPool();
    THREAD_POOL->setMaxThreadCount(threads);

    // Before the library's tidy-up reads the game folders and before a download resumes: a folder an
    // unpacking was killed in holds a mix of old and new files until then.
    ZipUtil::recoverInterrupted();
    if (!DownloadMgr::instance) DownloadMgr::instance = new DownloadMgr();
    ZqTasks::init();

    double ratio = 1.0;
    QSize screen;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        ratio = primary->devicePixelRatio();
        screen = primary->size();
    }
    const nlohmann::json info = {
        {"maxThreadCount", global->maxThreadCount()},
        {"version", fmt::format("{}-{}", zq::kVersion, zq::kBuildId)},
        {"bit", nativeBits()},
        {"kernelVersion", QSysInfo::kernelVersion().toStdString()},
        {"prettyProductName", QSysInfo::prettyProductName().toStdString()},
        {"size", fmt::format("{}*{}", screen.width() * ratio, screen.height() * ratio)},
        {"dpi", ratio},
        {"macid", deviceId()},
    };
    LOG_INFO("system info. {}", info.dump());
}

void ZqUtil::unInitEnv() {
    QThreadPool* global = QThreadPool::globalInstance();
    const int active = THREAD_POOL ? THREAD_POOL->activeThreadCount() : 0;
    LOG_INFO("pool wait for done. {}-{}", active, global->activeThreadCount());
    if (THREAD_POOL) THREAD_POOL->waitForDone(kPoolWaitMs);
    global->waitForDone(kGlobalPoolWaitMs);
    LOG_INFO("pool wait for done. done, {}-{}", THREAD_POOL ? THREAD_POOL->activeThreadCount() : 0,
             global->activeThreadCount());
}

namespace {
// An exit asked for and not yet taken by runEventLoop (GUI thread only).
std::optional<int> s_exitCode;
}  // namespace

void ZqUtil::exitEventLoop(int code) {
    s_exitCode = code;
    QCoreApplication::exit(code);
}

bool ZqUtil::exitPending() {
    return s_exitCode.has_value();
}

int ZqUtil::runEventLoop() {
    if (const std::optional<int> asked = std::exchange(s_exitCode, std::nullopt)) return *asked;
    const int code = QCoreApplication::exec();
    s_exitCode.reset();
    return code;
}

std::string ZqUtil::deviceId() {
    return ComputerUtil::deviceId();
}

QStringList ZqUtil::requiredFiles() {
    // The archive library is linked in and the themes are compiled in: nothing is loaded from beside
    // the program at run time.
    return {};
}

bool ZqUtil::checkRequiredFiles() {
    return checkRequiredFiles(requiredFiles());
}

bool ZqUtil::checkRequiredFiles(const QStringList& files) {
    for (const QString& name : files) {
        // Against the program's folder: the current folder is wherever the user started it from.
        const QString path = QFileInfo(name).isAbsolute()
                                 ? name
                                 : QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        if (FileUtil::exists(path)) continue;
        const QString title = QCoreApplication::translate("ZqUtil", "错误");
        const QString text = QCoreApplication::translate("ZqUtil", "缺少必要文件:%1").arg(name);
        if (const ErrorBox box = errorBoxSeam().get()) box(title, text);
        // Outside an event loop Qt keeps the request pending and would end the first loop started
        // later (a nested wait included) at once; the caller returns 1 itself then.
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(1);
        return false;
    }
    return true;
}

void ZqUtil::initGlide() {
    LOG_DEBUG("initGlide");
    DownloadItemMgr::init();
    auto lock = DownloadItemMgr::lock();
    downloadItemConfig.onError = [](const DownloadItem& item, const QString& reason) {
        // A picture's address may be signed in its query (ticket, uid, sign): the log shows it without.
        LOG_WARN("glide http request error. url: {}, reason: {}", Uri::forLog(item.url), reason);
    };
}

Seam<ZqUtil::ErrorBox>& ZqUtil::errorBoxSeam() {
    static auto* slot = new Seam<ErrorBox>();
    return *slot;
}

bool ZqUtil::createLocalGameDirs() {
    const Result<QString> downloads = downloadRoot();
    if (!downloads) {
        LOG_ERROR("createLocalGameDirs. {}", downloads.status().logText());
        return false;
    }
    return createLocalGameDirs(downloads.value());
}

bool ZqUtil::createLocalGameDirs(const QString& downloads) {
    if (downloads.isEmpty() || !QDir::isAbsolutePath(downloads)) return false;
    const QString root = downloads + QStringLiteral("/LocalGame/");
    for (const char* name : EmuType::kNames) {
        if (qstrcmp(name, "ALLEMULATOR") == 0) continue;
        const QString dir = root + QString::fromLatin1(name);
        // A file of that name satisfies createDirs but could never hold a game.
        if (!FileUtil::createDirs(dir) || !QFileInfo(dir).isDir()) return false;
    }
    return true;
}
