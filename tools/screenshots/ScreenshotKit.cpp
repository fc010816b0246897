#include "ScreenshotKit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <cstdio>
#include <map>
#include <string>

namespace shots {

QString g_outDir;
int g_failures = 0;

namespace {

std::map<std::string, SceneFn>& scenes() {
    static std::map<std::string, SceneFn> all;
    return all;
}

}  // namespace

void settle(int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QDeadlineTimer until(ms);
    while (!condition() && !until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

void fail(const QString& what) {
    std::fprintf(stderr, "screenshot failed: %s\n", qPrintable(what));
    ++g_failures;
}

void save(const QPixmap& picture, const QString& name) {
    const QString path = g_outDir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (picture.isNull() || !picture.save(path)) {
        fail(path);
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

QWidget* makeHost() {
    auto* window = new QMainWindow();
    window->resize(720, 440);
    window->setWindowTitle(QStringLiteral("Zoqari"));
    auto* page = new QWidget(window);
    page->setObjectName(QStringLiteral("centralwidget"));
    window->setCentralWidget(page);
    return page;
}

bool registerScene(const char* name, SceneFn fn) {
    scenes()[name] = std::move(fn);
    return true;
}

void runScenes(const QString& suffix, int theme) {
    for (const auto& [name, fn] : scenes()) fn(suffix, theme);
}

}  // namespace shots
