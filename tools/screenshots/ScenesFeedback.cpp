// The service dialogs: the gamepad test with one of SDL's virtual pads held, the feedback form with a
// picture attached, the about box and the contact details.

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextEdit>

#include "ScreenshotKit.h"
#include "platform/Gamepads.h"
#include "ui/paneldialogs/AboutDialog.h"
#include "ui/paneldialogs/ContactUsDialog.h"
#include "ui/paneldialogs/FeedbackDialog.h"
#include "ui/paneldialogs/GamepadTestDialog.h"

namespace {

using namespace shots;

void grabDialog(QWidget* dialog, const QString& name) {
    dialog->show();
    settle(300);
    save(dialog->grab(), name);
}

void gamepadTest(const QString& suffix) {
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
    if (!pad) {
        fail(QStringLiteral("virtual pad: ") + QString::fromUtf8(SDL_GetError()));
        return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    {
        GamepadTestDialog dialog;
        dialog.onGamepadsChanged(1);  // as the pad watch would report it
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
        if (!waitFor([] {
                const platform::GamepadState s = GamepadTestDialog::lastPadState();
                return s.rightTrigger == 255 && s.thumbLX == -32768 &&
                       (s.buttons & platform::GamepadButton::A);
            }))
            fail(QStringLiteral("gamepad test: the pad's state did not arrive"));
        grabDialog(&dialog, QStringLiteral("gamepad-test-") + suffix);
    }
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
}

void feedbackForm(const QString& suffix) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("screenshot.png"));
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0x4f, 0x8c, 0xff));
    image.save(picture);
    auto& chooser = FeedbackDialog::fileChooserSeam();
    const auto previous = chooser.exchange(FeedbackDialog::FileChooser(
        [picture](QWidget*, const QString&, const QString&) { return QStringList{picture}; }));
    {
        FeedbackDialog dialog;
        dialog.findChild<QTextEdit*>(QStringLiteral("edtDesc"))
            ->setPlainText(QStringLiteral("游戏启动后手柄没有反应，键盘可以正常操作。"));
        dialog.findChild<QLineEdit*>(QStringLiteral("edtQQ"))->setText(QStringLiteral("12345678"));
        dialog.onItemAdded();
        grabDialog(&dialog, QStringLiteral("feedback-") + suffix);
    }
    chooser.exchange(previous);
}

void about(const QString& suffix) {
    AboutDialog dialog;
    grabDialog(&dialog, QStringLiteral("about-") + suffix);
}

void contact(const QString& suffix) {
    apifox::ContactUs info;
    info.email = "service@zoqari.example";
    info.qq = "800000001";
    info.qq_group = "700000001";
    info.website = "https://www.zoqari.example/";
    ContactUsDialog dialog(info);
    grabDialog(&dialog, QStringLiteral("contact-") + suffix);
}

}  // namespace

ZQ_SCENE("gamepad-test", [](const QString& suffix, int) { gamepadTest(suffix); });
ZQ_SCENE("feedback", [](const QString& suffix, int) { feedbackForm(suffix); });
ZQ_SCENE("about", [](const QString& suffix, int) { about(suffix); });
ZQ_SCENE("contact", [](const QString& suffix, int) { contact(suffix); });
