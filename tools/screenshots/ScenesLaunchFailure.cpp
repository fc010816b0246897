// A game that could not start: the dialog that says why, over the main window as the window opens it
// when the launch has come back, once for an emulator whose program is gone and once for a Windows
// emulator the system cannot run.

#include <QDialog>

#include "ScreenshotKit.h"
#include "dialogs/ModalRunner.h"
#include "ui/mainwindow/LaunchFailureDialog.h"
#include "ui/mainwindow/MainWindow.h"

namespace {

using namespace shots;

void launchFailureScene(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    LaunchFailure missing;
    missing.cause = LaunchFailure::Cause::EmulatorMissing;
    missing.game = QStringLiteral("Paper Rally");
    missing.emulator = QStringLiteral("ZqDemo");
    missing.platform = QStringLiteral("WSC");
    missing.folder = QStringLiteral("/home/player/.local/share/Zoqari/Emulator/WSC/ZqDemo");
    missing.offersSettings = true;
    grabModal(QStringLiteral("launch-failure-") + suffix, [window, missing] {
        LaunchFailureDialog dialog(missing, window);
        ModalRunner::exec(dialog);
    });

    LaunchFailure cannotRun = missing;
    cannotRun.cause = LaunchFailure::Cause::CannotRun;
    cannotRun.game = QStringLiteral("Harbor Lights Adventure Deluxe Edition");
    cannotRun.lack = platform::WineEnvironment::Lack::Wine32Bit;
    cannotRun.offersSettings = false;
    cannotRun.folder.clear();
    grabModal(QStringLiteral("launch-failure-wine-") + suffix, [window, cannotRun] {
        LaunchFailureDialog dialog(cannotRun, window);
        ModalRunner::exec(dialog);
    });
}

}  // namespace

ZQ_SCENE("launch-failure", [](const QString& suffix, int) { launchFailureScene(suffix); });
