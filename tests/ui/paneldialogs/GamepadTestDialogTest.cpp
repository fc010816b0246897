// The gamepad test against SDL's own virtual controllers (the state layout, the trigger scale and the
// motors as the real library gives them) and against fake pads where a poll must be held or counted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "support/Contrast.h"
#include "support/GatedGamepads.h"
#include "support/RecordingOpener.h"
#include "support/ScopedSeam.h"
#include "support/SdlVirtualPad.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "ui/paneldialogs/GamepadTestDialog.h"
#include "app/ZqTasks.h"
#include "base/AppPaths.h"
#include "base/Handler.h"
#include "webapi/ZQHttp.h"

using testenv::SdlVirtualPad;

namespace {

using testenv::waitFor;

QLabel* label(const QWidget& dialog, const char* name) {
    auto* found = dialog.findChild<QLabel*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton* padButton(const QWidget& dialog, int slot) {
    return dialog.findChild<QPushButton*>(QStringLiteral("btnGamepad%1").arg(slot + 1));
}

bool shows(const QLabel* l, const char* picture) {
    return l->pixmap().toImage() ==
           QPixmap(QStringLiteral(":/gamepad/%1.svg").arg(QLatin1String(picture))).toImage();
}

// The lowest value of the pad's left trigger axis that the backend reads as `byte` or more. SDL maps
// the axis onto the trigger's range itself, so the value is found by asking the backend.
Sint16 leftTriggerAxisFor(platform::Gamepads& pads, SdlVirtualPad& pad, int slot, int byte) {
    int low = -32768, high = 32767;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, Sint16(mid));
        platform::GamepadState s;
        EXPECT_TRUE(pads.state(slot, s));
        if (s.leftTrigger >= byte)
            high = mid;
        else
            low = mid + 1;
    }
    return Sint16(low);
}

// The pool, the GUI hand-off and the pad watch, private to one test, with the backend in force.
class GamepadTestDialogTest : public ::testing::Test {
protected:
    void SetUp() override { UiResources::init(); }

    void useBackend(std::shared_ptr<platform::Gamepads> pads) {
        m_backend.emplace(platform::Gamepads::seam(), pads);
        m_tasks = std::make_unique<ZqTasks>(pads);
        m_tasksSeam.emplace(ZqTasks::instance, m_tasks.get());
    }
    // The system backend over SDL, started so virtual pads can be attached.
    std::shared_ptr<platform::Gamepads> useSdl() {
        std::shared_ptr<platform::Gamepads> pads = platform::createSystemGamepads();
        pads->list();
        EXPECT_TRUE(SDL_WasInit(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
        useBackend(pads);
        return pads;
    }

    void TearDown() override {
        EXPECT_TRUE(waitFor([&] { return GamepadTestDialog::runningPollTasks() == 0; }));
        testenv::drainPool(THREAD_POOL);
        QCoreApplication::processEvents();
        m_tasksSeam.reset();
        m_tasks.reset();
        m_backend.reset();
    }

    std::unique_ptr<ZqTasks> m_tasks;

private:
    Handler m_handler;
    ScopedSeam m_handlerSeam{Handler::instance, &m_handler};
    ScopedSeam m_pool{THREAD_POOL, testenv::makePool()};
    std::optional<ScopedSeam> m_backend, m_tasksSeam;
};

}  // namespace

TEST_F(GamepadTestDialogTest, OpensWithoutPadsOnTheZeroState) {
    auto pads = std::make_shared<testenv::FakeGamepads>();
    useBackend(pads);
    m_tasks->padCount = 0;
    GamepadTestDialog dialog;

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("手柄测试"));
    EXPECT_EQ(label(dialog, "lblGamepadNumber")->text(), QStringLiteral("0"));
    for (int slot = 0; slot < platform::Gamepads::kSlots; ++slot)
        EXPECT_FALSE(padButton(dialog, slot)->isEnabled());
    EXPECT_TRUE(padButton(dialog, 0)->isChecked());
    EXPECT_EQ(dialog.selectedPad(), 0);
    for (const char* arrow : {"lblUpPressed", "lblDownPressed", "lblLeftPressed", "lblRightPressed"})
        EXPECT_TRUE(label(dialog, arrow)->isHidden()) << arrow;
    EXPECT_TRUE(shows(label(dialog, "lblAPressed"), "abxy"));
    EXPECT_TRUE(shows(label(dialog, "lblLTPressed"), "ls"));
    EXPECT_EQ(label(dialog, "lblThumbLPressed")->pos(), dialog.leftStickOrigin());
    EXPECT_EQ(dialog.leftStickOrigin(), QPoint(76, 99));
    EXPECT_EQ(dialog.rightStickOrigin(), QPoint(265, 169));

    RecordingOpener opener;
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnTutorial")), Qt::LeftButton);
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened().front(),
              QUrl(QString::fromStdString(FAQ_URL) + QStringLiteral("/content/7_1066_zh.html")));
}

// Sticks, triggers and the d-pad of a real (virtual) SDL pad, as the redraw shows them.
TEST_F(GamepadTestDialogTest, DrawsAnSdlPadsSticksTriggersAndDiagonals) {
    const auto pads = useSdl();
    SdlVirtualPad pad("Virtual Pad");
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    GamepadTestDialog dialog;
    ASSERT_TRUE(padButton(dialog, 0)->isEnabled());
    const QPoint left = dialog.leftStickOrigin(), right = dialog.rightStickOrigin();

    // SDL's Y grows downwards and stops at 32767, so "fully down" reads -32767 and moves 9 px.
    const struct {
        Sint16 lx, ly, rx, ry;
        QPoint leftMove, rightMove;
    } sticks[] = {
        {-32768, -32768, 32767, 32767, {-10, -9}, {9, 9}},
        {32767, 32767, -32768, -32768, {9, 9}, {-10, -9}},
        {0, 0, 0, 0, {0, 0}, {0, 0}},
    };
    for (const auto& s : sticks) {
        SCOPED_TRACE(s.lx);
        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, s.lx);
        pad.axis(SDL_CONTROLLER_AXIS_LEFTY, s.ly);
        pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, s.rx);
        pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, s.ry);
        ASSERT_TRUE(waitFor([&] { return label(dialog, "lblThumbLPressed")->pos() == left + s.leftMove; }))
            << label(dialog, "lblThumbLPressed")->x() << "," << label(dialog, "lblThumbLPressed")->y();
        ASSERT_TRUE(waitFor([&] { return label(dialog, "lblThumbRPressed")->pos() == right + s.rightMove; }));
    }

    // Above 100 the trigger counts as pulled.
    const Sint16 at100 = leftTriggerAxisFor(*pads, pad, 0, 100);
    const Sint16 at101 = leftTriggerAxisFor(*pads, pad, 0, 101);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, at101);
    ASSERT_TRUE(waitFor([&] {
        return GamepadTestDialog::lastPadState().leftTrigger == 101 &&
               shows(label(dialog, "lblLTPressed"), "ls_pressed");
    }));
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, at100);
    ASSERT_TRUE(waitFor([&] {
        return GamepadTestDialog::lastPadState().leftTrigger == 100 &&
               shows(label(dialog, "lblLTPressed"), "ls");
    }));
    EXPECT_TRUE(shows(label(dialog, "lblRTPressed"), "rs"));

    pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_TRUE(waitFor([&] {
        return !label(dialog, "lblUpPressed")->isHidden() && !label(dialog, "lblLeftPressed")->isHidden();
    }));
    EXPECT_TRUE(label(dialog, "lblRightPressed")->isHidden());
    EXPECT_TRUE(label(dialog, "lblDownPressed")->isHidden());
    EXPECT_TRUE(shows(label(dialog, "lblUpPressed"), "up_pressed"));
    EXPECT_TRUE(shows(label(dialog, "lblAPressed"), "a_pressed"));
    EXPECT_TRUE(shows(label(dialog, "lblBPressed"), "abxy"));
}

// The triggers drive the picked pad's motors, every other slot gets (0, 0), and closing stops them.
TEST_F(GamepadTestDialogTest, VibratesThePickedSdlPadOnly) {
    useSdl();
    SdlVirtualPad first("Virtual Pad A");
    SdlVirtualPad second("Virtual Pad B");
    ASSERT_TRUE(first.ok() && second.ok()) << SDL_GetError();
    auto dialog = std::make_unique<GamepadTestDialog>();
    dialog->show();
    ASSERT_TRUE(padButton(*dialog, 1)->isEnabled());
    QTest::mouseClick(padButton(*dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog->selectedPad(), 1);

    second.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    ASSERT_TRUE(waitFor([&] { return second.rumble.low.load() == 65280; }));
    EXPECT_EQ(second.rumble.high.load(), 0);
    EXPECT_EQ(first.rumble.low.load(), 0);
    EXPECT_EQ(first.rumble.high.load(), 0);

    dialog.reset();
    EXPECT_EQ(second.rumble.low.load(), 0);
    EXPECT_EQ(second.rumble.high.load(), 0);
}

// A pad ends a rumble on its own after about a minute: a held trigger's pair is sent again by a
// timer, and the box's unchecking or the dialog's closing stops the motor it started.
TEST_F(GamepadTestDialogTest, ResendsAHeldTriggerAndStopsTheMotor) {
    auto pads = std::make_shared<testenv::GatedGamepads>();
    pads->plug(0);
    useBackend(pads);
    using V = testenv::FakeGamepads::Vibration;
    auto last = [&pads] {
        const auto all = pads->vibrations();
        return all.empty() ? V{-1, 0, 0} : all.back();
    };
    for (const bool uncheck : {false, true}) {
        SCOPED_TRACE(uncheck);
        pads->setState(0, platform::GamepadState());
        auto dialog = std::make_unique<GamepadTestDialog>();
        // The poll first takes the pad's resting state, whatever an earlier dialog left.
        ASSERT_TRUE(pads->waitForReads(pads->reads() + 2));
        QCoreApplication::processEvents();
        platform::GamepadState s;
        s.leftTrigger = 255;
        s.rightTrigger = 10;
        pads->setState(0, s);
        ASSERT_TRUE(waitFor([&] { return last().low == 65280 && last().high == 2560; }));
        auto* refresh = dialog->findChild<QTimer*>(QStringLiteral("rumbleRefresh"));
        ASSERT_NE(refresh, nullptr);
        EXPECT_TRUE(refresh->isActive());
        const size_t sent = pads->vibrations().size();
        dialog->resendVibration();
        ASSERT_EQ(pads->vibrations().size(), sent + 1);
        EXPECT_EQ(last().low, 65280);

        if (uncheck)
            dialog->findChild<QCheckBox*>(QStringLiteral("chkVibrationTest"))->setChecked(false);
        else
            dialog.reset();
        EXPECT_EQ(last().slot, 0);
        EXPECT_EQ(last().low, 0);
        EXPECT_EQ(last().high, 0);
        EXPECT_FALSE(dialog && refresh->isActive());
    }
}

TEST_F(GamepadTestDialogTest, UnpluggingThePickedSdlPadFallsBackToSlotZero) {
    useSdl();
    SdlVirtualPad a("Virtual Pad A"), b("Virtual Pad B"), c("Virtual Pad C");
    ASSERT_TRUE(a.ok() && b.ok() && c.ok()) << SDL_GetError();
    GamepadTestDialog dialog;
    dialog.show();
    ASSERT_TRUE(padButton(dialog, 2)->isEnabled());
    QTest::mouseClick(padButton(dialog, 2), Qt::LeftButton);
    ASSERT_EQ(dialog.selectedPad(), 2);

    c.detach();
    emit m_tasks->gamepadsChanged(2);
    EXPECT_EQ(label(dialog, "lblGamepadNumber")->text(), QStringLiteral("2"));
    EXPECT_FALSE(padButton(dialog, 2)->isEnabled());
    EXPECT_TRUE(padButton(dialog, 1)->isEnabled());
    EXPECT_EQ(dialog.selectedPad(), 0);
    EXPECT_TRUE(padButton(dialog, 0)->isChecked());

    a.detach();
    b.detach();
    emit m_tasks->gamepadsChanged(0);
    EXPECT_FALSE(padButton(dialog, 0)->isEnabled());
    EXPECT_TRUE(padButton(dialog, 0)->isChecked());
}

// A state that differs only in its packet number is no change.
TEST_F(GamepadTestDialogTest, RedrawsOnlyWhenAnInputChanged) {
    auto pads = std::make_shared<testenv::GatedGamepads>();
    pads->plug(0);
    useBackend(pads);
    GamepadTestDialog dialog;
    // What an earlier dialog left as the last state may differ from this pad's: let that settle first.
    ASSERT_TRUE(pads->waitForReads(pads->reads() + 2));
    QCoreApplication::processEvents();
    QSignalSpy presses(&dialog, &GamepadTestDialog::buttonPress);

    platform::GamepadState s;
    s.thumbLX = 1;
    pads->setState(0, s);
    ASSERT_TRUE(waitFor([&] { return presses.count() == 1; }));
    const quint32 packet = GamepadTestDialog::lastPadState().packetNumber;

    pads->setState(0, s);  // the same inputs, a new packet number
    ASSERT_TRUE(pads->waitForReads(pads->reads() + 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(presses.count(), 1);
    EXPECT_EQ(GamepadTestDialog::lastPadState().packetNumber, packet);
}

// The window goes while its poll is inside a read: the poll finishes its round on its own record and
// its late notice is dropped. Run under AddressSanitizer by the ZQ_ASAN test build.
TEST_F(GamepadTestDialogTest, ClosingDuringAPollLeavesTheTaskSafe) {
    auto pads = std::make_shared<testenv::GatedGamepads>();
    pads->plug(0);
    useBackend(pads);
    auto dialog = std::make_unique<GamepadTestDialog>();
    QPointer<GamepadTestDialog> guard(dialog.get());

    pads->close();
    ASSERT_TRUE(pads->waitUntilHeld());
    platform::GamepadState s;
    s.buttons = platform::GamepadButton::B;
    s.thumbRY = -1234;
    pads->setState(0, s);
    dialog.reset();
    pads->open();

    ASSERT_TRUE(waitFor([&] { return GamepadTestDialog::runningPollTasks() == 0; }));
    QCoreApplication::processEvents();  // the round's queued notice finds no dialog
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(GamepadTestDialog::lastPadState().buttons, platform::GamepadButton::B);
    EXPECT_EQ(GamepadTestDialog::lastPadState().thumbRY, -1234);
}

// A pressed face button still reads: its letter stands out from the pressed disc (3:1, a large bold
// letter) for each of the four; and the pad picture stays in the middle of a dialog wider than it.
TEST_F(GamepadTestDialogTest, PressedLettersReadAndThePadSitsInTheMiddle) {
    auto pads = std::make_shared<testenv::FakeGamepads>();
    pads->plug(0);
    useBackend(pads);
    GamepadTestDialog dialog;
    platform::GamepadState s;
    s.buttons = platform::GamepadButton::A | platform::GamepadButton::B | platform::GamepadButton::X |
                platform::GamepadButton::Y;
    pads->setState(0, s);
    // Drawn pressed: the four no longer show the released picture.
    ASSERT_TRUE(waitFor([&] { return !shows(label(dialog, "lblYPressed"), "abxy"); }));
    dialog.resize(700, dialog.height());
    dialog.show();
    QCoreApplication::processEvents();

    auto* picture = dialog.findChild<QWidget*>(QStringLiteral("widget_2"));
    ASSERT_NE(picture, nullptr);
    const QImage drawn = picture->grab().toImage();
    for (const char* name : {"lblAPressed", "lblBPressed", "lblXPressed", "lblYPressed"}) {
        SCOPED_TRACE(name);
        // Inside the disc: the letter and the disc around it.
        const QRect inside = label(dialog, name)->geometry().adjusted(10, 10, -10, -10);
        double lightest = 0, darkest = 1;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const double l = testenv::luminance(drawn.pixelColor(x * drawn.width() / picture->width(),
                                                                     y * drawn.height() / picture->height()));
                lightest = std::max(lightest, l);
                darkest = std::min(darkest, l);
            }
        }
        EXPECT_GE((lightest + 0.05) / (darkest + 0.05), 3.0);

        // The letter sits in the middle of its disc: its white drawing is centred on the label.
        const QRect disc = label(dialog, name)->geometry();
        int top = disc.bottom(), bottom = disc.top(), leftmost = disc.right(), rightmost = disc.left();
        for (int y = disc.top() + 4; y <= disc.bottom() - 4; ++y) {
            for (int x = disc.left() + 4; x <= disc.right() - 4; ++x) {
                const QColor c = drawn.pixelColor(x * drawn.width() / picture->width(),
                                                  y * drawn.height() / picture->height());
                if (testenv::luminance(c) < 0.8) continue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
        }
        ASSERT_LE(top, bottom) << "no letter drawn";
        const QPointF middle = QRectF(disc).center();
        EXPECT_LE(std::abs((top + bottom + 1) / 2.0 - middle.y()), 2.0) << top << "-" << bottom;
        EXPECT_LE(std::abs((leftmost + rightmost + 1) / 2.0 - middle.x()), 2.0)
            << leftmost << "-" << rightmost;
    }

    QWidget* central = picture->parentWidget();
    const int left = picture->geometry().left();
    const int right = central->width() - picture->geometry().right() - 1;
    EXPECT_GT(central->width(), picture->width() + 100);
    EXPECT_LE(std::abs(left - right), 1) << left << " left, " << right << " right";
}

// The pictures are shown at their own size: each must fill its label exactly.
TEST_F(GamepadTestDialogTest, EveryPictureLoadsAtItsLabelsSize) {
    useBackend(std::make_shared<testenv::FakeGamepads>());
    GamepadTestDialog dialog;
    const struct {
        const char* label;
        std::vector<const char*> pictures;
    } rows[] = {
        {"label_4", {"gamepad_bg"}},
        {"label_9", {"circle"}},
        {"label_5", {"dire_key_bg"}},
        {"lblUpPressed", {"up_pressed", "down_pressed", "left_pressed", "right_pressed"}},
        {"lblAPressed", {"abxy", "a_pressed", "b_pressed", "x_pressed", "y_pressed"}},
        {"lblStartPressed", {"sb", "sb_pressed"}},
        {"lblLBPressed", {"lb", "lb_pressed", "rb", "rb_pressed"}},
        {"lblThumbLPressed", {"thumb", "thumb_press"}},
        {"lblLTPressed", {"ls", "ls_pressed"}},
        {"lblRTPressed", {"rs", "rs_pressed"}},
    };
    int count = 0;
    for (const auto& row : rows) {
        for (const char* name : row.pictures) {
            SCOPED_TRACE(name);
            const QString path = QStringLiteral(":/gamepad/%1.svg").arg(QLatin1String(name));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().contains("version=\"1.2\" baseProfile=\"tiny\""));
            const QPixmap picture(path);
            ASSERT_FALSE(picture.isNull());
            EXPECT_EQ(picture.size(), label(dialog, row.label)->size());
            ++count;
        }
    }
    EXPECT_EQ(count, 24);
}
