#include "ScreenshotKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <map>
#include <string>

#include "app/ZqTasks.h"
#include "base/AppConfig.h"
#include "db/DbUtil.h"
#include "dialogs/ModalRunner.h"
#include "download/DownloadMgr.h"
#include "picturecache/DecodedPictures.h"
#include "picturecache/DownloadItemMgr.h"
#include "ui/mainwindow/MainWindow.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget.h"
#include "widgets/QtCarousel.h"

namespace shots {

QString g_outDir;
int g_failures = 0;
QSize g_windowSize(1080, 720);

namespace {

std::map<std::string, SceneFn>& scenes() {
    static std::map<std::string, SceneFn> all;
    return all;
}

QPointer<MainWindow>& theWindow() {
    static QPointer<MainWindow> window;
    return window;
}

}  // namespace

void settle(int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Covers are decoded on the pool and drawn when they arrive: none may still be on its way.
    QDeadlineTimer covers(5000);
    while (DecodedPictures::decoding() > 0 && !covers.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
    window->resize(g_windowSize);
    window->setWindowTitle(QStringLiteral("Zoqari"));
    auto* page = new QWidget(window);
    page->setObjectName(QStringLiteral("centralwidget"));
    window->setCentralWidget(page);
    return page;
}

QPixmap coverPicture(const QString& name, int hue, int side) {
    QPixmap picture(side, side);
    picture.fill(QColor::fromHsv(hue, 140, 200));
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setPixelSize(side * 8 / 15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, name.left(1));
    return picture;
}

Store& store() {
    static Store* made = [] {
        auto* s = new Store();
        if (!s->dir.isValid() || !s->service.start()) return s;
        if (!useLibrary()) return s;
        // The picture cache lives below the user's cache folder: point it into the run's own folder.
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(s->dir.filePath(QStringLiteral("cache"))));
        DownloadItemMgr::init();
        qputenv("XDG_CACHE_HOME", oldCache);
        const std::string base = s->service.baseUrl();
        for (const char* variable : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
            setenv(variable, base.c_str(), 1);
        ZQHttp::initHosts();
        DownloadMgr::instance = new DownloadMgr();
        DownloadMgr::instance->threadStarted = true;
        s->ready = true;
        return s;
    }();
    return *made;
}

bool useLibrary(const QString& name) {
    static QTemporaryDir libraries;
    const QString path = libraries.filePath(name + QStringLiteral(".db"));
    if (!DbUtil::init(path)) {
        fail(QStringLiteral("library ") + path);
        return false;
    }
    return true;
}

namespace {

// The window's carousels stand still on their first item: the banner otherwise moves on every few
// seconds, and the pictures of one scene in its themes and languages would show different banners.
void holdCarousels(QWidget* window) {
    for (QtCarousel* carousel : window->findChildren<QtCarousel*>()) {
        carousel->setAutoPlay(false);
        for (QTimer* timer : carousel->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            timer->stop();
        for (int i = 0; i < carousel->items().size() && carousel->currentIndex() != 0; ++i) carousel->next();
    }
}

}  // namespace

MainWindow* mainWindow() {
    if (theWindow()) {
        holdCarousels(theWindow());
        return theWindow();
    }
    if (!store().ready) {
        fail(QStringLiteral("main window: no stand-in"));
        return nullptr;
    }
    // A download folder of the run's own, so the window neither asks for one nor touches the user's.
    const QString games = store().dir.filePath(QStringLiteral("games"));
    QDir().mkpath(games);
    AppConfig::instance->update([&games](AppConfig::Values& v) {
        v.RomPath = games;
        v.CheckUpdate = false;
        v.Maximized = false;
        v.IsTray = false;
        v.W = g_windowSize.width();
        v.H = g_windowSize.height();
    });
    auto* window = new MainWindow();
    theWindow() = window;
    window->resize(g_windowSize);
    window->show();
    if (!waitFor([window] { return window->loadingPage() && window->loadingPage()->isDone(); }, 15000))
        fail(QStringLiteral("main window: the start-up did not end"));
    settle(1500);  // the featured page's pictures
    holdCarousels(window);
    return window;
}

void atLeastSize(const QString& suffix, const std::function<void(const QString& suffix)>& draw) {
    if (g_windowSize.width() != 1440) return;
    MainWindow* window = mainWindow();
    if (!window) return;
    QString least = suffix;
    least.replace(QStringLiteral("-%1").arg(g_windowSize.width()), QStringLiteral("-%1").arg(kLeastWidth));
    window->resize(kLeastWidth, kLeastHeight);
    settle(300);
    if (window->size() != QSize(kLeastWidth, kLeastHeight))
        fail(QStringLiteral("least size: the window is %1x%2").arg(window->width()).arg(window->height()));
    draw(least);
    window->resize(g_windowSize);
    settle(300);
}

bool showPage(int index) {
    MainWindow* window = mainWindow();
    if (!window) return false;
    static const char* const entries[] = {"btnChoiceness", "btnClassify", "btnMyGame", "btnDownloadMgr"};
    auto* entry = window->findChild<QAbstractButton*>(QLatin1String(entries[index]));
    if (!entry) {
        fail(QStringLiteral("main window: no navigation entry ") + QLatin1String(entries[index]));
        return false;
    }
    entry->click();
    settle(200);
    return true;
}

void parkPointer() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
    QCoreApplication::processEvents();
}

void closeMainWindow() {
    if (ZqTasks::instance) ZqTasks::instance->stop();
    delete theWindow().data();
    theWindow() = nullptr;
}

QPixmap grabScreen(QWidget* window) {
    QScreen* screen = window->screen();
    if (screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // What the X server shows: the windows over this one are in the picture as they stand.
        settle(150);
        // Qt's frame of a frameless window now and then reads 1x1 under the window manager: the
        // window's own area then.
        QRect area = window->frameGeometry();
        if (area.width() < window->width() || area.height() < window->height())
            area = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        QPixmap shown = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (!shown.isNull()) return shown;
    }
    return window->grab();
}

QPixmap grabOver(QWidget* window, QWidget* over) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        over->raise();
        return grabScreen(window);
    }
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    painter.drawPixmap(window->mapFromGlobal(over->mapToGlobal(QPoint(0, 0))), over->grab());
    return picture;
}

bool grabModal(const QString& name, const std::function<void()>& open,
               const std::function<void(QDialog&)>& prepare) {
    MainWindow* window = mainWindow();
    if (!window) return false;
    bool opened = false;
    auto previous = ModalRunner::seam().exchange(ModalRunner::Runner([&](QDialog& dialog) {
        opened = true;
        dialog.show();
        settle(300);
        if (prepare) prepare(dialog);
        settle(300);
        save(grabOver(window, &dialog), name);
        dialog.hide();
        return int(QDialog::Rejected);
    }));
    open();
    // A dialog that waits for a request (the details, the contact) opens once the answer is back.
    waitFor([&opened] { return opened; }, 10000);
    ModalRunner::seam().exchange(previous);
    if (!opened) fail(name + QStringLiteral(": no dialog opened"));
    return opened;
}

bool registerScene(const char* name, SceneFn fn) {
    scenes()[name] = std::move(fn);
    return true;
}

void runScenes(const QString& suffix, int theme) {
    // ZQ_SHOT_SCENES (a regular expression over the scenes' names) draws only those scenes.
    const QRegularExpression only(qEnvironmentVariable("ZQ_SHOT_SCENES"));
    for (const auto& [name, fn] : scenes())
        if (only.match(QString::fromStdString(name)).hasMatch()) {
            parkPointer();
            fn(suffix, theme);
        }
    closeMainWindow();
}

}  // namespace shots
