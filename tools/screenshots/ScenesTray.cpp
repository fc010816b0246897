// The notice the tray icon shows when the window first hides to the tray, over the main window. The
// X server of the run has no tray: the scene takes the tray's place (it owns the tray's selection and
// answers nothing), so Qt draws its own notice as on a desktop whose tray shows no notices itself.

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include "ScreenshotKit.h"
#include "ui/mainwindow/MainWindow.h"
#include "widgets/Systray.h"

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

// The notice Qt draws itself where the desktop shows none of its own.
QWidget* shownNotice() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0) return w;
    return nullptr;
}

void trayNotice(const QString& suffix) {
    if (!g_tray.owned()) return fail(QStringLiteral("tray notice: no tray"));
    MainWindow* window = mainWindow();
    if (!window || !window->tray()) return;
    waitFor([] { return Systray::available(); }, 3000);
    // The texts and the call of the window's close to the tray.
    window->tray()->showMessage(QCoreApplication::translate("MainWindow", "提示"),
                                QCoreApplication::translate("MainWindow", "已最小化到托盘"),
                                QSystemTrayIcon::NoIcon, 3000);
    if (!waitFor([] { return shownNotice() != nullptr; }, 3000)) {
        fail(QStringLiteral("tray notice: none shown"));
        return;
    }
    settle(300);
    QWidget* notice = shownNotice();
    // Qt puts its notice by the tray icon, which this tray never places (the notice would stand in
    // the screen's corner, outside the window's picture): it stands where a tray at the top right
    // would have it over a window filling the screen, below the window's own buttons.
    const QRect frame = window->frameGeometry();
    notice->move(frame.right() - notice->width() - 12, frame.top() + 44);
    settle(200);
    save(grabOver(window, notice), QStringLiteral("tray-notice-") + suffix);
    notice->hide();
}

}  // namespace

ZQ_SCENE("tray-notice", [](const QString& suffix, int) { trayNotice(suffix); });
