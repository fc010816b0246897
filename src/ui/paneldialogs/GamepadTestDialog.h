#pragma once
// The gamepad test: which of the four pad slots hold a pad, and the picked pad's live state drawn on a
// pad picture (buttons, triggers, stick caps), with its two motors driven by the triggers while
// "震动测试" is on. GUI thread only, except the poll task, which runs on THREAD_POOL and shares with the
// dialog only a record it co-owns (stop flag, picked slot, the backend) and the process-wide last
// state under its lock; it reaches the dialog only through a queued call that checks the dialog still
// exists. Owns its widgets and its share of that record.

#include <QPoint>
#include <QPointer>
#include <memory>

#include "dialogs/BaseDialog.h"
#include "platform/Gamepads.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

class GamepadTestDialog : public BaseDialog {
    Q_OBJECT
public:
    // How often the poll task reads the picked pad.
    static constexpr int kPollMs = 10;
    // A held trigger's speeds are sent again this often: a pad stops a rumble on its own after about
    // a minute.
    static constexpr int kRumbleRefreshMs = 30000;
    // The tutorial page on the help host.
    static constexpr char kTutorialPath[] = "/content/7_1066_zh.html";

    explicit GamepadTestDialog(QWidget* parent = nullptr);
    // Stops the poll task (it leaves at its next round) and the motors this dialog set running.
    ~GamepadTestDialog() override;

    void retranslate() override;

    // The state the last redraw worked from; kept for the whole run, across dialogs.
    static platform::GamepadState lastPadState();
    // Poll tasks that have not left yet (of every dialog), so a test can wait for them.
    static int runningPollTasks();

    int selectedPad() const;
    QButtonGroup* padGroup() const { return m_group; }
    QPoint leftStickOrigin() const { return m_leftOrigin; }
    QPoint rightStickOrigin() const { return m_rightOrigin; }

signals:
    void buttonPress();
    void gamepadNumberChange();

public slots:
    // Redraws the picture from the last state and, with the box on, sets the motors.
    void onButtonPressed();
    // Shows num, enables the buttons of the slots that answer, and falls back to slot 0 when the
    // picked slot's pad is gone.
    void onGamepadsChanged(int num);
    void onIdClicked(int id);
    void on_btnTutorial_clicked();
    // Sends the current speed pair again to the pad that got it (the refresh timer's work).
    void resendVibration();

private:
    struct Shared;

    void buildForm();
    void startThread();
    void setVibration(int slot, quint16 low, quint16 high);
    // Sends (0, 0) to the pad whose motors this dialog left running.
    void stopMotors();

    std::shared_ptr<Shared> m_shared;
    QButtonGroup* m_group = nullptr;
    QPoint m_leftOrigin;
    QPoint m_rightOrigin;
    QTimer* m_rumbleRefresh = nullptr;
    // The last non-zero pair and the pad it went to; slot -1 when no motor runs by this dialog.
    int m_rumbleSlot = -1;
    quint16 m_rumbleLow = 0;
    quint16 m_rumbleHigh = 0;

    QLabel* m_lblCountCaption = nullptr;
    QLabel* m_lblVibrationCaption = nullptr;
    QLabel* m_lblGamepadNumber = nullptr;
    QCheckBox* m_chkVibrationTest = nullptr;
    QPushButton* m_padButtons[platform::Gamepads::kSlots] = {};
    QPushButton* m_btnTutorial = nullptr;
    QWidget* m_picture = nullptr;
};
