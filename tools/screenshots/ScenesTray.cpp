// The notice the tray icon shows when the window first hides to the tray, over the main window. The
// X server of the run has no tray: the scene takes the tray's place (it owns the tray's selection and
// answers nothing), so Qt would draw its own notice as on a desktop whose tray shows no notices
// itself, and the program shows its own in its place.

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include "ScreenshotKit.h"
#include "ui/mainwindow/MainWindow.h"
#include "widgets/Systray.h"
#include "widgets/TrayNotice.h"

// After Qt's headers: Xlib defines macros that clash with them.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace {

using namespace shots;

// Holds the tray's selection of the default screen while it lives.
class TrayOwner {
public:
    TrayOwner() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        const int screen = DefaultScreen(m_display);
        const Window root = RootWindow(m_display, screen);
        m_window = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
        const Atom selection = XInternAtom(m_display, name.constData(), False);
        XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
        // As a tray announces itself, so clients that wait for one see it.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = root;
        ev.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = CurrentTime;
        ev.xclient.data.l[1] = long(selection);
        ev.xclient.data.l[2] = long(m_window);
        XSendEvent(m_display, root, False, StructureNotifyMask, &ev);
        XFlush(m_display);
        m_owned = XGetSelectionOwner(m_display, selection) == m_window;
    }
    ~TrayOwner() {
        if (!m_display) return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    TrayOwner(const TrayOwner&) = delete;
    TrayOwner& operator=(const TrayOwner&) = delete;
    bool owned() const { return m_owned; }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    bool m_owned = false;
};

// From the start of the run, before any tray icon is made.
const TrayOwner g_tray;

void trayNotice(const QString& suffix) {
    if (!g_tray.owned()) return fail(QStringLiteral("tray notice: no tray"));
    MainWindow* window = mainWindow();
    if (!window || !window->tray()) return;
    waitFor([] { return Systray::available(); }, 3000);
    // The texts and the call of the window's close to the tray.
    window->tray()->showNotice(QCoreApplication::translate("MainWindow", "提示"),
                               QCoreApplication::translate("MainWindow", "已最小化到托盘"), 3000);
    if (!waitFor([window] { return window->tray()->notice() && window->tray()->notice()->isVisible(); },
                 3000)) {
        fail(QStringLiteral("tray notice: none shown"));
        return;
    }
    settle(300);
    TrayNotice* notice = window->tray()->notice();
    // The program puts it in the corner of the screen's work area, outside the window's picture:
    // it stands where it would over a window filling the work area.
    notice->placeIn(window->frameGeometry());
    settle(200);
    save(grabOver(window, notice), QStringLiteral("tray-notice-") + suffix);
    notice->close();
}

}  // namespace

ZQ_SCENE("tray-notice", [](const QString& suffix, int) { trayNotice(suffix); });
