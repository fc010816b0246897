// Started by MainWindowPlacement's test under an X server with a window manager (xcb platform):
// builds the main window as the program does, several times over, and checks after its first show
// and again after the window manager moved it that the window is where Qt thinks it is and that the
// user panel and a drop-down list open at their controls. Prints one line per failed check and
// exits 1 when any failed, 0 when all held, 2 when it could not run.
//   zq_window_probe <rounds>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/Handler.h"
#include "db/DbUtil.h"
#include "standin/StandIn.h"
#include "ui/UiResources.h"
#include "ui/mainwindow/LeftNavWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/UserInfoWidget.h"
#include "webapi/ZQHttp.h"
#include "widgets/LoadingWidget.h"

// Xlib's macros collide with Qt's names: its headers come last.
#include <X11/Xlib.h>

namespace {

int g_failures = 0;

void fail(const QString& what) {
    ++g_failures;
    std::printf("FAIL %s\n", what.toLocal8Bit().constData());
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void settle(int ms) {
    waitFor([] { return false; }, ms);
}

QString text(const QPoint& p) {
    return QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
}

// Where the X server has the window's top-left corner, whatever Qt believes.
QPoint realPosition(Display* display, QWidget* window) {
    XSync(display, False);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, Window(window->winId()), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QPoint(x, y);
}

// A window manager runs once it has put its check window on the root (the EWMH way to say so).
bool windowManagerRuns(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                      AnyPropertyType, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return rc == Success && count == 1;
}

// The window manager has finished with the window once its place stays put for a while.
QPoint settledPosition(Display* display, QWidget* window) {
    QPoint last = realPosition(display, window);
    QElapsedTimer stable;
    stable.start();
    QElapsedTimer clock;
    clock.start();
    while (stable.elapsed() < 200 && clock.elapsed() < 5000) {
        settle(20);
        const QPoint now = realPosition(display, window);
        if (now != last) {
            last = now;
            stable.restart();
        }
    }
    return last;
}

// The window, the user panel under the avatar button and the platform list of the my-games page,
// each where it belongs on the screen.
void checkPlacement(Display* display, MainWindow* w, const QString& when) {
    const QPoint real = settledPosition(display, w);
    if (!waitFor([&] { return w->mapToGlobal(QPoint(0, 0)) == real; }, 2000))
        fail(when + QStringLiteral(": window at ") + text(real) + QStringLiteral(", Qt believes ") +
             text(w->mapToGlobal(QPoint(0, 0))));

    auto* avatar = w->findChild<QToolButton*>(QStringLiteral("tbAvatar"));
    UserInfoWidget* panel = w->userPanel();
    avatar->click();
    if (!waitFor([&] { return panel->isVisible(); })) {
        fail(when + QStringLiteral(": the user panel did not open"));
    } else {
        // Centred under the avatar button, just below the title strip.
        const QPoint buttonReal = real + avatar->mapTo(w, QPoint(0, 0));
        const int expectedX = buttonReal.x() + avatar->width() / 2 - panel->width() / 2;
        const int expectedY = real.y() + w->findChild<QWidget*>(QStringLiteral("wigTitleBar"))->height();
        const QPoint panelReal = settledPosition(display, panel);
        if (std::abs(panelReal.x() - expectedX) > 2 || std::abs(panelReal.y() - expectedY) > 2)
            fail(when + QStringLiteral(": user panel at ") + text(panelReal) +
                 QStringLiteral(", its button wants ") + text(QPoint(expectedX, expectedY)));
        panel->hide();
    }

    auto* combo = w->findChild<QComboBox*>(QStringLiteral("cbEmulator"));
    combo->showPopup();
    QWidget* popup = combo->view()->window();
    if (!waitFor([&] { return popup->isVisible(); })) {
        fail(when + QStringLiteral(": the drop-down list did not open"));
        return;
    }
    const QPoint comboReal = real + combo->mapTo(w, QPoint(0, 0));
    const QPoint popupReal = settledPosition(display, popup);
    // Below the box or over it, as the style puts it, but starting at its left edge.
    const bool atControl = std::abs(popupReal.x() - comboReal.x()) <= 2 &&
                           popupReal.y() >= comboReal.y() - popup->height() &&
                           popupReal.y() <= comboReal.y() + combo->height() + 2;
    if (!atControl)
        fail(when + QStringLiteral(": drop-down list at ") + text(popupReal) +
             QStringLiteral(", its box at ") + text(comboReal));
    combo->hidePopup();
    waitFor([&] { return !popup->isVisible(); });
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 4;
    Display* display = XOpenDisplay(nullptr);
    if (!display || QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::printf("no X display for the xcb platform\n");
        return 2;
    }

    // The test starts the window manager just before: give it the time to take the screen.
    if (!waitFor([display] { return windowManagerRuns(display); }, 15000)) {
        std::printf("no window manager runs on the display\n");
        return 2;
    }

    QTemporaryDir dir;
    AppConfig::instance = new AppConfig(dir.filePath(QStringLiteral("zoqari.cfg")));
    const QString games = dir.filePath(QStringLiteral("Games"));
    QDir().mkpath(games);
    AppConfig::instance->update([&games](AppConfig::Values& v) {
        v.RomPath = games;
        v.CheckUpdate = false;
        v.W = 900;
        v.H = 600;
        v.Maximized = false;
    });
    if (!DbUtil::init(dir.filePath(QStringLiteral("zoqari.db")))) {
        std::printf("no database\n");
        return 2;
    }
    Handler::instance = new Handler();
    THREAD_POOL = new QThreadPool();
    UiResources::init();
    // The window's start-up talks to the local stand-in of the service, so the pages come up.
    standin::StandIn service;
    if (!service.start()) {
        std::printf("the stand-in service did not start\n");
        return 2;
    }
    for (const char* host : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
        qputenv(host, QByteArray::fromStdString(service.baseUrl()));
    ZQHttp::initHosts();

    for (int round = 0; round < rounds; ++round) {
        auto* w = new MainWindow();
        w->show();
        // The window manager maps it when it gets to it: on a loaded machine that can take seconds.
        if (!waitFor([w] { return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); },
                     30000)) {
            fail(QStringLiteral("round %1: the window was not shown").arg(round));
            delete w;
            continue;
        }
        if (!waitFor([w] { return w->loadingPage()->isDone(); }, 30000))
            fail(QStringLiteral("round %1: the start-up did not end").arg(round));
        // The my-games page holds the drop-down list.
        w->findChild<QToolButton*>(QStringLiteral("btnMyGame"))->click();
        checkPlacement(display, w, QStringLiteral("round %1, first show").arg(round));

        // The user drags it: the window manager moves it.
        const QPoint before = settledPosition(display, w);
        const QPoint target = before + QPoint(before.x() > 100 ? -83 : 83, before.y() > 100 ? -57 : 57);
        XMoveWindow(display, Window(w->winId()), target.x(), target.y());
        XSync(display, False);
        waitFor([&] { return realPosition(display, w) != before; }, 2000);
        checkPlacement(display, w, QStringLiteral("round %1, after a move").arg(round));
        delete w;
        settle(50);
    }
    THREAD_POOL->waitForDone(5000);
    service.stop();
    XCloseDisplay(display);
    std::printf("%d failed checks\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
