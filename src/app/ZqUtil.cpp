#include "app/ZqUtil.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "app/ThemeSheet.h"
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

// The translation files by code: 1 and 2 are the languages of the settings (Simplified Chinese,
// English); code + 10 is the second file of the same language.
QString translationFile(int code) {
    switch (code) {
        case 1:
            return QStringLiteral(":/i18n/zq_zh_CN.qm");
        case 2:
            return QStringLiteral(":/i18n/zq_en.qm");
        case 11:
            return QStringLiteral(":/i18n/zq2_zh_CN.qm");
        case 12:
            return QStringLiteral(":/i18n/zq2_en.qm");
        default:
            return QString();
    }
}

// Qt's own texts (the file dialog's labels, the stock buttons' words) in the language of the
// program's: they are written in English, so Chinese takes Qt's translation, shipped with the system.
constexpr int kChinese = 1;
void loadQtTranslation(int lang) {
    static QTranslator* qtTranslator = nullptr;
    if (!qtTranslator) qtTranslator = new QTranslator();
    QCoreApplication::removeTranslator(qtTranslator);
    if (lang != kChinese) return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qtTranslator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        QCoreApplication::installTranslator(qtTranslator);
        LOG_DEBUG("load translator success. {}", qtTranslator->filePath());
    } else {
        LOG_WARN("no translation of Qt's own texts in {}: the stock dialogs speak English", folder);
    }
}

// The stock file dialog (the import's, the feedback picture's) opens at a size of Qt's choosing that
// cuts its columns and its places: the first time each shows, it takes a size near the screen's
// middle, its columns as wide as what they show (the name the rest), its places their names' width.
class StockDialogFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Before the dialog's own showing, which centres it over its parent at the size it has then.
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) fit(dialog);
        return false;
    }

private:
    static void fit(QFileDialog* dialog) {
        if (dialog->property("zqFitted").toBool()) return;
        dialog->setProperty("zqFitted", true);
        if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
            QHeaderView* header = view->header();
            header->setStretchLastSection(false);
            header->setSectionResizeMode(QHeaderView::ResizeToContents);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
        }
        const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
        const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        const QSize wanted(std::min(kFileDialogWidth, free.width() * 9 / 10),
                           std::min(kFileDialogHeight, free.height() * 9 / 10));
        dialog->resize(dialog->size().expandedTo(wanted));
        auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
        if (places && splitter && splitter->count() == 2) {
            int widest = 0;
            const QAbstractItemModel* model = places->model();
            for (int row = 0; model && row < model->rowCount(); ++row)
                widest = std::max(widest, places->sizeHintForIndex(model->index(row, 0)).width());
            const int side = widest + places->frameWidth() * 2 + kPlacesRoom;
            splitter->setSizes({side, std::max(1, dialog->width() - side)});
        }
    }

    static constexpr int kFileDialogWidth = 860;
    static constexpr int kFileDialogHeight = 540;
    // Beside the places' widest name: their view's padding and a scroll bar's room.
    static constexpr int kPlacesRoom = 24;
};

// Qt 6.4 has no colour-scheme hint; a palette whose text is lighter than its window is a dark one.
bool systemPrefersDark() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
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
    QString romPathError;
    const QString romPath = downloadRoot(&romPathError);
    if (romPath.isEmpty())
        LOG_WARN("download folder not usable: {}", romPathError);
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
    {
        auto lock = cfg->lock();
        if (cfg->get().LastInteriorVersion != QLatin1String(zq::kBuildId)) {
            // A new build may read cached replies and pictures differently: start them afresh.
            FileUtil::clearDir(CACHE_DIR);
            cfg->update(
                [](AppConfig::Values& v) { v.LastInteriorVersion = QString::fromLatin1(zq::kBuildId); });
            if (!cfg->save()) LOG_ERROR("save settings fail. {}", cfg->filePath());
        }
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

QString ZqUtil::themeRoot(int theme) {
    // The folder named "night" holds the light theme, whatever its name says.
    return theme == 2 ? QStringLiteral(":/theme/dark") : QStringLiteral(":/theme/night");
}

bool ZqUtil::applyTheme() {
    int theme = AppConfig::instance->get().Theme;
    if (theme == 0) theme = systemPrefersDark() ? 2 : 1;
    // The themes are compiled into the program; registering one means finding its palette, which
    // the one style sheet takes its colours from.
    const QString root = themeRoot(theme);
    if (!QFile::exists(root)) {
        LOG_ERROR("fail to register resource. {}", root);
        return false;
    }
    QString error;
    QMap<QString, QString> palette;
    const QString sheet = ThemeSheet::load(root, &error, &palette);
    if (sheet.isEmpty()) {
        LOG_ERROR("fail to register resource. {}", root);
        LOG_ERROR("theme: {}", error.toStdString());
        return false;
    }
    LOG_INFO("register resource success. {}", root);
    // Before the sheet: widgets repolished by it paint with the new palette's colours.
    ThemeSheet::setCurrent(palette);
    // Only a widgets application has a style sheet; a console or GUI-only process just keeps the
    // choice in the log.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(sheet);
        // Qt's stock dialogs are the program's too: at a size that shows them whole.
        static QPointer<StockDialogFit> fit;
        if (!fit) {
            fit = new StockDialogFit(app);
            app->installEventFilter(fit);
        }
    }
    return true;
}

bool ZqUtil::loadTranslator(int code) {
    static QTranslator* uiTranslator = nullptr;
    static QTranslator* secondTranslator = nullptr;
    if (!uiTranslator) uiTranslator = new QTranslator();
    if (!secondTranslator) secondTranslator = new QTranslator();
    QCoreApplication::removeTranslator(uiTranslator);
    QCoreApplication::removeTranslator(secondTranslator);

    int lang = 1;
    bool loaded = false;
    if (code != 0) {
        lang = code;
        loaded = uiTranslator->load(translationFile(code));
    } else {
        loaded = uiTranslator->load(QLocale(), QStringLiteral("zq"), QStringLiteral("_"),
                                    QStringLiteral(":/i18n/"));
        if (loaded) {
            const QString path = uiTranslator->filePath();
            if (path.endsWith(QLatin1String("zq_en.qm"))) {
                lang = 2;
            } else if (path.endsWith(QLatin1String("zq_zh_CN.qm"))) {
                lang = 1;
            }
        }
    }

    // Qt's own texts before the program's: the translator installed last is asked first, so the
    // program's own words for some of Qt's texts (its buttons' "取消") stay its own.
    loadQtTranslation(lang);
    if (loaded) {
        QCoreApplication::installTranslator(uiTranslator);
        LOG_INFO("load translator success. {}", uiTranslator->filePath());
    } else if (code == 0) {
        // A system language the program has no texts for is an ordinary state: the texts stay in
        // the source language.
        LOG_INFO("no translation for the system language {}, the texts stay in Chinese", QLocale().name());
    } else {
        LOG_ERROR("load translator fail. {}", translationFile(code));
    }
    if (secondTranslator->load(translationFile(lang + 10)))
        QCoreApplication::installTranslator(secondTranslator);

    AppConfig::instance->update([&](AppConfig::Values& v) { v.Lang = lang; });
    return loaded;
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
    QString why;
    const QString downloads = downloadRoot(&why);
    if (downloads.isEmpty()) {
        LOG_ERROR("createLocalGameDirs. {}", why);
        return false;
    }
    return createLocalGameDirs(downloads);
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

std::string ZqUtil::formatSize(std::uint64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    double x = double(bytes);
    int i = 0;
    while (x >= 1024 && i < 8) {
        x *= 0.0009765625;
        ++i;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %s", x, units[i]);
    return buf;
}

std::string ZqUtil::formatDuration(std::uint64_t start, std::uint64_t end) {
    // Clock steps can put the end before the start; unsigned wrap-around would show billions of hours.
    const std::uint64_t d = end > start ? end - start : 0;
    return fmt::format("{:02}:{:02}:{:02}", d / 3600, d % 3600 / 60, d % 60);
}

std::string ZqUtil::imageUrl(const std::string& address) {
    // Only a path is the image host's: a full address (or anything else the service sends) must not
    // be glued onto the host and turn into a different address.
    if (!address.empty() && address.front() == '/') return IMAGE_HOST + address;
    return address;
}

QPixmap ZqUtil::cropPixmap(const QSize& target, const QPixmap& picture) {
    if (target.width() <= 0 || target.height() <= 0 || picture.isNull()) return picture;
    const float pw = float(picture.width());
    const float ph = float(picture.height());
    const float r = float(target.height()) / float(target.width());
    const float p = ph / pw;
    if (std::fabs(r - p) < 0.01f) return picture;

    float cropW, cropH;
    if (r * pw > ph) {
        cropH = ph;
        cropW = ph / r;
    } else {
        cropW = pw;
        cropH = r * pw;
    }
    const int left = int(pw - cropW) / 2;
    return picture.copy(left, 0, int(cropW), int(cropH));
}
