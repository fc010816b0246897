// The main window after its start-up: with the user panel open under the avatar button, and with
// the navigation folded; each in every theme and language, so that their pictures compare.

#include <QPainter>
#include <QToolButton>

#include "ScreenshotKit.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/UserInfoWidget.h"

namespace {

using namespace shots;

void mainWindowScene(const QString& suffix, int) {
    MainWindow* w = mainWindow();
    if (!w) return;
    w->findChild<QToolButton*>(QStringLiteral("tbAvatar"))->click();
    UserInfoWidget* panel = w->userPanel();
    waitFor([panel] { return panel->isVisible(); });
    settle(300);
    // The panel is a window of its own: drawn onto the window's picture where it hangs.
    save(grabOver(w, panel), QStringLiteral("main-window-") + suffix);
    panel->hide();
}

void foldedScene(const QString& suffix, int) {
    MainWindow* w = mainWindow();
    if (!w) return;
    auto* fold = w->findChild<QToolButton*>(QStringLiteral("tbFold"));
    if (!fold) return fail(QStringLiteral("main window: no fold button"));
    fold->click();
    settle(400);
    save(w->grab(), QStringLiteral("main-window-folded-") + suffix);
    fold->click();
    settle(200);
}

}  // namespace

ZQ_SCENE("mainwindow-1-window", mainWindowScene);
ZQ_SCENE("mainwindow-2-folded", foldedScene);
