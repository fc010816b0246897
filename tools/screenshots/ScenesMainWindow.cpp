// The main window: light with the user panel open under the avatar button, dark with the navigation
// folded.

#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>

#include "ScreenshotKit.h"
#include "ui/mainwindow/LeftNavWidget.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/UserInfoWidget.h"
#include "base/AppConfig.h"

namespace {

using namespace shots;

void mainWindow(const QString& suffix, int theme) {
    // A download folder of the scene's own, so the window neither asks for one nor touches the
    // user's.
    QTemporaryDir games;
    const bool folded = theme == 2;
    AppConfig::instance->update([&games, folded](AppConfig::Values& v) {
        v.RomPath = games.path();
        v.CheckUpdate = false;
        v.LeftNavFolded = folded;
        v.Maximized = false;
    });
    auto* w = new MainWindow();
    w->show();
    settle(400);

    QPixmap picture = w->grab();
    if (!folded) {
        w->findChild<QToolButton*>(QStringLiteral("tbAvatar"))->click();
        UserInfoWidget* panel = w->userPanel();
        waitFor([panel] { return panel->isVisible(); });
        settle(300);
        // The panel is a window of its own: drawn onto the window's picture where it hangs.
        picture = w->grab();
        QPainter painter(&picture);
        painter.drawPixmap(w->mapFromGlobal(panel->pos()), panel->grab());
        panel->hide();
    }
    save(picture, QStringLiteral("main-window-") + suffix);
    delete w;
    AppConfig::instance->update([](AppConfig::Values& v) { v.LeftNavFolded = false; });
}

}  // namespace

ZQ_SCENE("mainwindow-1-window", mainWindow);
