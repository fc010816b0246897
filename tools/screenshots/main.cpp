// Draws the program's windows, each at two window widths, in the light and the dark theme and in
// Chinese and English, into PNG files:
//   zq-screenshots <output folder>
// Each scene (files Scenes*.cpp, registered with ZQ_SCENE) builds its window as the program does,
// waits until it has settled and grabs it.
// Run it through tools/screenshots.sh, which gives it an X display of its own.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdio>

#include "ScreenshotKit.h"
#include "app/ZqTasks.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/Handler.h"
#include "ui/UiResources.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zq-screenshots <output folder>\n");
        return 2;
    }
    shots::g_outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(shots::g_outDir);

    QTemporaryDir settingsDir;
    AppConfig::instance = new AppConfig(settingsDir.filePath(QStringLiteral("zoqari.cfg")));
    Handler::instance = new Handler();
    THREAD_POOL = new QThreadPool();
    UiResources::init();

    // The window at two widths (a small screen's and a common one's), each in both themes and
    // both languages.
    for (const QSize size : {QSize(1080, 720), QSize(1440, 900)}) {
        shots::g_windowSize = size;
        for (const int theme : {1, 2}) {
            AppConfig::instance->update([theme](AppConfig::Values& v) { v.Theme = theme; });
            if (!ZqUtil::applyTheme()) shots::fail(QStringLiteral("theme"));
            // Simplified Chinese (the program's own texts), then English.
            for (const int lang : {1, 2}) {
                if (!ZqUtil::loadTranslator(lang)) shots::fail(QStringLiteral("translation %1").arg(lang));
                QString suffix = theme == 2 ? QStringLiteral("dark") : QStringLiteral("light");
                if (lang == 2) suffix += QStringLiteral("-en");
                suffix += QStringLiteral("-%1").arg(size.width());
                shots::runScenes(suffix, theme);
            }
        }
    }
    if (ZqTasks::instance) ZqTasks::instance->stop();
    THREAD_POOL->waitForDone();
    return shots::g_failures == 0 ? 0 : 1;
}
