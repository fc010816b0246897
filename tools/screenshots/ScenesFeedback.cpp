// The dialogs of the title strip and the user panel, each opened over the main window as the
// program opens it: the gamepad test with one of SDL's virtual pads held, the feedback form with a
// picture attached, the about box, the contact details and the gamepad shop.

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextEdit>

#include "ScreenshotKit.h"
#include "platform/Gamepads.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/UserInfoWidget.h"
#include "ui/paneldialogs/FeedbackDialog.h"
#include "ui/paneldialogs/GamepadTestDialog.h"

namespace {

using namespace shots;

// Presses a few buttons and sticks of a virtual pad; null when SDL cannot make one.
SDL_Joystick* heldPad() {
    platform::Gamepads::instance()->list();  // starts SDL's controller layer
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!pad) return nullptr;
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    return pad;
}

void gamepadTest(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    SDL_Joystick* pad = heldPad();
    if (!pad) {
        fail(QStringLiteral("virtual pad: ") + QString::fromUtf8(SDL_GetError()));
        return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    grabModal(
        QStringLiteral("gamepad-test-") + suffix, [window] { window->on_tbGamepadTest_clicked(); },
        [](QDialog& d) {
            static_cast<GamepadTestDialog&>(d).onGamepadsChanged(1);  // as the pad watch would
            if (!waitFor([] {
                    const platform::GamepadState s = GamepadTestDialog::lastPadState();
                    return s.rightTrigger == 255 && s.thumbLX == -32768 &&
                           (s.buttons & platform::GamepadButton::A);
                }))
                fail(QStringLiteral("gamepad test: the pad's state did not arrive"));
        });
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
}

void feedbackForm(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("screenshot.png"));
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0x4f, 0x8c, 0xff));
    image.save(picture);
    auto& chooser = FeedbackDialog::fileChooserSeam();
    const auto previous = chooser.exchange(FeedbackDialog::FileChooser(
        [picture](QWidget*, const QString&, const QString&) { return QStringList{picture}; }));
    const bool english = suffix.contains(QLatin1String("-en-"));
    grabModal(
        QStringLiteral("feedback-") + suffix, [window] { window->userPanel()->on_btnFeedback_clicked(); },
        [english](QDialog& d) {
            d.findChild<QTextEdit*>(QStringLiteral("edtDesc"))
                ->setPlainText(english ? QStringLiteral("The pad does nothing once the game has started; "
                                                        "the keyboard works.")
                                       : QStringLiteral("游戏启动后手柄没有反应，键盘可以正常操作。"));
            d.findChild<QLineEdit*>(QStringLiteral("edtQQ"))->setText(QStringLiteral("12345678"));
            static_cast<FeedbackDialog&>(d).onItemAdded();
        });
    chooser.exchange(previous);
}

void panelDialogs(const QString& suffix) {
    MainWindow* window = mainWindow();
    if (!window) return;
    UserInfoWidget* panel = window->userPanel();
    grabModal(QStringLiteral("about-") + suffix, [panel] { panel->on_btnAbout_clicked(); });
    // The contact details come from the stand-in service.
    grabModal(QStringLiteral("contact-") + suffix, [panel] { panel->on_btnContactUs_clicked(); });
    grabModal(
        QStringLiteral("gamepad-shop-") + suffix, [panel] { panel->on_btnBuyHandShank_clicked(); },
        [](QDialog&) { settle(1000); });  // the shop's picture comes through the picture cache
}

}  // namespace

ZQ_SCENE("gamepad-test", [](const QString& suffix, int) { gamepadTest(suffix); });
ZQ_SCENE("feedback", [](const QString& suffix, int) { feedbackForm(suffix); });
ZQ_SCENE("panel-dialogs", [](const QString& suffix, int) { panelDialogs(suffix); });
