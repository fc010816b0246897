#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThreadPool>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/WineEnvironment.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/Log.h"
#include "base/Logging.h"
#include "base/Version.h"

namespace {
// Gives a test its own data home, so APP_DIR and everything below it is fresh, and puts back the
// process-wide paths and settings start-up replaces; the settings object start-up makes for the
// test is deleted.
class FreshDataHome {
public:
    FreshDataHome() : m_oldXdg(qgetenv("XDG_DATA_HOME")) {
        m_home = testenv::freshDir(QStringLiteral("data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home));
    }
    ~FreshDataHome() {
        qputenv("XDG_DATA_HOME", m_oldXdg);
        qInstallMessageHandler(nullptr);
        delete AppConfig::instance;
    }
    QString appDir() const { return m_home + QStringLiteral("/Zoqari"); }

private:
    QByteArray m_oldXdg;
    QString m_home;
    ScopedSeam m_appDir{APP_DIR}, m_tmpDir{TMP_DIR}, m_cacheDir{CACHE_DIR}, m_configPath{CONFIG_PATH},
        m_dumpPath{DUMP_PATH}, m_config{AppConfig::instance},
        m_winePrefix{platform::WineEnvironment::prefixSeam()};
};

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

QByteArray readFile(const QString& path) {
    spdlog::default_logger()->flush();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void saveSettings(const QString& configPath, const std::function<void(AppConfig::Values&)>& change) {
    QDir().mkpath(QFileInfo(configPath).path());
    AppConfig cfg(configPath);
    cfg.update(change);
    ASSERT_TRUE(cfg.save());
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

void setRomPath(const QString& path) {
    AppConfig::instance->update([&](AppConfig::Values& v) { v.RomPath = path; });
}
}  // namespace

TEST(ZqUtil, InitPathAndLogFixesPathsFoldersAndLog) {
    FreshDataHome home;
    ZqUtil::initPathAndLog();

    const QString app = home.appDir();
    EXPECT_EQ(APP_DIR, app);
    EXPECT_EQ(TMP_DIR, app + QStringLiteral("/tmp"));
    EXPECT_EQ(CACHE_DIR, app + QStringLiteral("/cache"));
    EXPECT_EQ(CONFIG_PATH, app + QStringLiteral("/zoqari.cfg"));
    EXPECT_EQ(DUMP_PATH, app + QStringLiteral("/Zoqari.dmp"));
    EXPECT_EQ(platform::WineEnvironment::prefixSeam().get(), app + QStringLiteral("/wine"));
    EXPECT_TRUE(QFileInfo(TMP_DIR).isDir());
    EXPECT_TRUE(QFileInfo(CACHE_DIR).isDir());
    EXPECT_EQ(QFileInfo(app).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(AppConfig::instance);
    EXPECT_EQ(AppConfig::instance->filePath(), CONFIG_PATH);
    ASSERT_TRUE(LOG_SINK);
    EXPECT_EQ(QString::fromStdString(LOG_SINK->filename()), app + QStringLiteral("/logs/zoqari.log"));

    qWarning("from qt");
    const QByteArray log = readFile(app + QStringLiteral("/logs/zoqari.log"));
    EXPECT_TRUE(log.contains("I | interior version: 748351v, build time: 2024-09-10 16:23:38\r\n"))
        << log.data();
    EXPECT_TRUE(log.contains("W | [QD] from qt\r\n"));
    EXPECT_FALSE(log.contains("qInstallMessageHandler ok"));  // a debug line, below the log level
}

TEST(ZqUtil, InitPathAndLogRemovesOnly2024LogsAndAppendsToTheCurrentOne) {
    FreshDataHome home;
    const QString logs = home.appDir() + QStringLiteral("/logs");
    writeFile(logs + QStringLiteral("/zoqari.log"), "earlier run\r\n");
    for (const char* name : {"2024-05-01.log", "2024-", "2023-12-31.log", "x2024-.log", "2024"})
        writeFile(logs + QLatin1Char('/') + QLatin1String(name), "old");

    ZqUtil::initPathAndLog();

    QStringList left = entries(logs);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("2023-12-31.log"), QStringLiteral("2024"),
                                 QStringLiteral("x2024-.log"), QStringLiteral("zoqari.log")}));
    const QByteArray log = readFile(logs + QStringLiteral("/zoqari.log"));
    EXPECT_TRUE(log.startsWith("earlier run\r\n")) << log.data();
    EXPECT_TRUE(log.contains(" I | ----------------------------------\r\n"));
}

TEST(ZqUtil, InitPathAndLogKeepsOrReplacesTheLibraryRoot) {
    const QString scratch = testenv::freshDir(QStringLiteral("rom"));
    writeFile(scratch + QStringLiteral("/file"), "x");
    const struct {
        QString romPath;
        bool kept;
    } cases[] = {
        {scratch + QStringLiteral("/new/Games"), true},    // missing: created
        {scratch + QStringLiteral("/file/Games"), false},  // below a file: can't be made
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.romPath.toStdString());
        FreshDataHome home;
        const QString config = home.appDir() + QStringLiteral("/zoqari.cfg");
        saveSettings(config, [&](AppConfig::Values& v) { v.RomPath = c.romPath; });

        ZqUtil::initPathAndLog();

        // A folder that can't be used gives way to the default one the user sees in the home
        // folder, never to a hidden folder below the data folder; the window says so.
        const QString expected = c.kept ? c.romPath : QDir::homePath() + QStringLiteral("/Games");
        EXPECT_EQ(AppConfig::instance->get().RomPath, expected);
        EXPECT_TRUE(QFileInfo(expected).isDir());
        EXPECT_EQ(ZqUtil::folderFallback().happened, !c.kept);
        // The replacement waits for the next save.
        EXPECT_EQ(AppConfig(config).get().RomPath, c.romPath);
    }
}

TEST(ZqUtil, InitEnvClearsTempAlwaysAndCacheOnlyForANewBuild) {
    FreshDataHome home;
    saveSettings(home.appDir() + QStringLiteral("/zoqari.cfg"),
                 [](AppConfig::Values& v) { v.LastInteriorVersion = QStringLiteral("600000v"); });
    ZqUtil::initPathAndLog();
    const auto fill = [] {
        writeFile(TMP_DIR + QStringLiteral("/a.bin"), "a");
        writeFile(TMP_DIR + QStringLiteral("/sub/b.bin"), "b");
        writeFile(CACHE_DIR + QStringLiteral("/c.json"), "c");
    };

    fill();
    ZqUtil::initEnv();
    EXPECT_TRUE(entries(TMP_DIR).isEmpty());
    EXPECT_TRUE(entries(CACHE_DIR).isEmpty());
    EXPECT_TRUE(QFileInfo(CACHE_DIR).isDir());
    EXPECT_EQ(AppConfig(CONFIG_PATH).get().LastInteriorVersion, QLatin1String(zq::kBuildId));

    fill();
    ZqUtil::initEnv();
    EXPECT_TRUE(entries(TMP_DIR).isEmpty());
    EXPECT_EQ(entries(CACHE_DIR), QStringList{QStringLiteral("c.json")});

    ASSERT_TRUE(THREAD_POOL);
    EXPECT_GE(THREAD_POOL->maxThreadCount(), 8);
    EXPECT_EQ(THREAD_POOL->maxThreadCount(), QThreadPool::globalInstance()->maxThreadCount());
}

TEST(ZqUtil, FirstStartWritesTheSettingsFileAndLogsSystemInfo) {
    FreshDataHome home;
    ZqUtil::initPathAndLog();
    ASSERT_FALSE(QFile::exists(CONFIG_PATH));
    ZqUtil::initEnv();
    EXPECT_TRUE(QFile::exists(CONFIG_PATH));

    const QByteArray log = readFile(APP_DIR + QStringLiteral("/logs/zoqari.log"));
    const int at = log.lastIndexOf("system info. ");
    ASSERT_GE(at, 0) << log.data();
    const QByteArray dump = log.mid(at + 13, log.indexOf("\r\n", at) - at - 13);
    const auto info = nlohmann::json::parse(dump.toStdString());
    std::vector<std::string> keys;
    for (const auto& item : info.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"bit", "dpi", "kernelVersion", "macid", "maxThreadCount",
                                              "prettyProductName", "size", "version"}));
    EXPECT_EQ(info["version"], "1.0.7-748351v");
    EXPECT_EQ(info["maxThreadCount"], QThreadPool::globalInstance()->maxThreadCount());
    // The offscreen platform's screen has ratio 1: whole numbers print without a fraction.
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->devicePixelRatio(), 1.0);
    EXPECT_EQ(info["size"], fmt::format("{}*{}", screen->size().width(), screen->size().height()));
    EXPECT_EQ(info["dpi"], 1.0);
}

TEST(ZqUtil, FormatSize) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 B"},           {1023, "1023.00 B"},
        {1024, "1.00 KB"},       {1536, "1.50 KB"},
        {1048575, "1024.00 KB"}, {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"}, {std::numeric_limits<std::uint64_t>::max(), "16.00 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZqUtil::formatSize(c.bytes), c.text) << c.bytes;
}

TEST(ZqUtil, FormatDuration) {
    const struct {
        std::uint64_t start, end;
        const char* text;
    } cases[] = {
        {100, 100, "00:00:00"},
        {1000, 4661, "01:01:01"},
        {0, 86399, "23:59:59"},
        {5, 360005, "100:00:00"},
        {500, 499, "00:00:00"},  // an end before the start
        {0, std::numeric_limits<std::uint64_t>::max(), "5124095576030431:00:15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZqUtil::formatDuration(c.start, c.end), c.text) << c.start << "-" << c.end;
}

TEST(ZqUtil, CropPixmap) {
    // Every pixel carries its own coordinates, so a crop shows where it was taken from.
    const auto picture = [](int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
        return QPixmap::fromImage(img);
    };
    const struct {
        QSize picture, target;
        QRect expected;  // the part of the picture that comes back
    } cases[] = {
        {{400, 300}, {200, 100}, {0, 0, 400, 200}},    // wider target: top part
        {{400, 100}, {100, 100}, {150, 0, 100, 100}},  // narrower target: centred
        {{400, 300}, {404, 303}, {0, 0, 400, 300}},    // same ratio: unchanged
        {{400, 300}, {0, 100}, {0, 0, 400, 300}},      // no target size: unchanged
        {{400, 300}, {100, 0}, {0, 0, 400, 300}},     {{400, 300}, {}, {0, 0, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target.width() << "x" << c.target.height());
        const QPixmap in = picture(c.picture.width(), c.picture.height());
        const QImage out = ZqUtil::cropPixmap(c.target, in).toImage();
        ASSERT_EQ(out.size(), c.expected.size());
        EXPECT_EQ(out.pixel(0, 0), in.toImage().pixel(c.expected.topLeft()));
        EXPECT_EQ(out.pixel(out.width() - 1, out.height() - 1), in.toImage().pixel(c.expected.bottomRight()));
    }
    EXPECT_TRUE(ZqUtil::cropPixmap(QSize(100, 100), QPixmap()).isNull());
}

TEST(ZqUtil, CreateLocalGameDirs) {
    FreshDataHome home;
    testenv::ScopedSettings settings;

    const QString root = testenv::freshDir(QStringLiteral("lib"));
    setRomPath(root);
    ASSERT_TRUE(ZqUtil::createLocalGameDirs());
    QStringList made = QDir(root + QStringLiteral("/LocalGame")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    made.sort();
    QStringList expected =
        QStringLiteral("PS GBA SFC MD MAME GBC FC ARCADE NDS PSP N64 WSC DC PC WII PS2 MAMEPlus PCE")
            .split(QLatin1Char(' '));
    expected.sort();
    EXPECT_EQ(made, expected);
    EXPECT_TRUE(ZqUtil::createLocalGameDirs());  // existing folders are fine

    // A file where a platform's folder belongs fails there, and the later platforms are not tried.
    const QString blocked = testenv::freshDir(QStringLiteral("lib"));
    writeFile(blocked + QStringLiteral("/LocalGame/SFC"), "not a folder");
    setRomPath(blocked);
    EXPECT_FALSE(ZqUtil::createLocalGameDirs());
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/LocalGame/GBA")).isDir());
    EXPECT_FALSE(QFileInfo::exists(blocked + QStringLiteral("/LocalGame/MD")));

    // A library root that can't be made.
    setRomPath(blocked + QStringLiteral("/LocalGame/SFC/below-a-file"));
    EXPECT_FALSE(ZqUtil::createLocalGameDirs());

    // An empty or relative download folder fails with its reason and creates nothing, neither below
    // the working folder nor at the top of the file system.
    const QString work = testenv::freshDir(QStringLiteral("cwd"));
    const QString savedCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    testenv::LogCapture log;
    for (const QString& romPath : {QStringLiteral("Games"), QStringLiteral("./lib"), QString()}) {
        setRomPath(romPath);
        EXPECT_FALSE(ZqUtil::createLocalGameDirs()) << romPath.toStdString();
    }
    QDir::setCurrent(savedCwd);
    EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/LocalGame")));
    EXPECT_EQ(log.lines("error"),
              (std::vector<std::string>{
                  "createLocalGameDirs. BadDownloadFolder \"Games\"",
                  "createLocalGameDirs. BadDownloadFolder \"./lib\"",
                  "createLocalGameDirs. BadDownloadFolder \"\""}));
}

// A download folder the start-up cannot use (empty, relative, or one that cannot be made) becomes
// the default folder the user sees in the home folder, never a hidden one, and the start-up keeps
// what it did so the window can say so; a usable one stays as it is.
TEST(ZqUtil, UnusableDownloadFolderFallsBackToTheVisibleDefault) {
    testenv::ScopedSettings settings;
    const QString file = testenv::freshDir(QStringLiteral("blocked")) + QStringLiteral("/file");
    testenv::writeFile(file);
    const QString home = QDir::homePath() + QStringLiteral("/Games");
    for (const QString& given :
         {QString(), QStringLiteral("relative/Games"), file + QStringLiteral("/Games")}) {
        SCOPED_TRACE(given.toStdString());
        settings.config().update([&given](AppConfig::Values& v) { v.RomPath = given; });
        const ZqUtil::FolderFallback fallback = ZqUtil::settleDownloadFolder();
        EXPECT_TRUE(fallback.happened);
        EXPECT_EQ(fallback.given, given);
        EXPECT_EQ(fallback.used, home);
        EXPECT_EQ(settings.config().get().RomPath, home);
        EXPECT_TRUE(QFileInfo(home).isDir());
        EXPECT_TRUE(ZqUtil::folderFallback().happened);
    }
    const QString usable = testenv::freshDir(QStringLiteral("usable")) + QStringLiteral("/Games");
    settings.config().update([&usable](AppConfig::Values& v) { v.RomPath = usable; });
    EXPECT_FALSE(ZqUtil::settleDownloadFolder().happened);
    EXPECT_EQ(settings.config().get().RomPath, usable);
    EXPECT_TRUE(QFileInfo(usable).isDir());
    EXPECT_FALSE(ZqUtil::folderFallback().happened);
}
