#include "ui/paneldialogs/GamepadTestDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/ZqTasks.h"
#include "base/AppPaths.h"
#include "base/DesktopOpener.h"
#include "base/Handler.h"
#include "base/PoolTask.h"
#include "webapi/ZQHttp.h"

namespace GB = platform::GamepadButton;

// What the poll task and the dialog share. The task holds its own reference, so the record outlives
// the dialog while a round is under way; the task never reads the dialog itself.
struct GamepadTestDialog::Shared {
    std::shared_ptr<platform::Gamepads> pads;
    std::atomic<bool> stop{false};
    std::atomic<int> selected{0};
    std::mutex sleepMutex;  // only for the wait between rounds, cut short by stop
    std::condition_variable wake;
};

namespace {

// The last state drawn, one for the whole run: a dialog opened later starts from it. Read and written
// as a whole under its lock, so a redraw never mixes two states. Never destroyed: a poll task may still
// finish its round while the process's statics are torn down.
struct LastState {
    std::mutex mutex;
    platform::GamepadState state;
};
LastState& lastState() {
    static auto* s = new LastState();
    return *s;
}

std::atomic<int> s_runningTasks{0};

bool sameInputs(const platform::GamepadState& a, const platform::GamepadState& b) {
    return a.buttons == b.buttons && a.leftTrigger == b.leftTrigger && a.rightTrigger == b.rightTrigger &&
           a.thumbLX == b.thumbLX && a.thumbLY == b.thumbLY && a.thumbRX == b.thumbRX &&
           a.thumbRY == b.thumbRY;
}

struct ButtonRow {
    const char* label;
    quint16 bit;
    const char* normal;
    const char* pressed;
};
// In the order they are drawn. A face button's pressed picture is an opaque disc that carries its
// own letter, light on the disc, over the pad's coloured letter.
constexpr ButtonRow kButtons[] = {
    {"lblLeftPressed", GB::DpadLeft, "", "left_pressed"},
    {"lblUpPressed", GB::DpadUp, "", "up_pressed"},
    {"lblRightPressed", GB::DpadRight, "", "right_pressed"},
    {"lblDownPressed", GB::DpadDown, "", "down_pressed"},
    {"lblAPressed", GB::A, "abxy", "a_pressed"},
    {"lblBPressed", GB::B, "abxy", "b_pressed"},
    {"lblXPressed", GB::X, "abxy", "x_pressed"},
    {"lblYPressed", GB::Y, "abxy", "y_pressed"},
    {"lblStartPressed", GB::Start, "sb", "sb_pressed"},
    {"lblBackPressed", GB::Back, "sb", "sb_pressed"},
    {"lblLBPressed", GB::LeftShoulder, "lb", "lb_pressed"},
    {"lblRBPressed", GB::RightShoulder, "rb", "rb_pressed"},
    {"lblThumbLPressed", GB::LeftThumb, "thumb", "thumb_press"},
    {"lblThumbRPressed", GB::RightThumb, "thumb", "thumb_press"},
};

// A trigger counts as pulled above this value.
constexpr int kTriggerThreshold = 100;

struct PictureLabel {
    const char* name;
    QRect geometry;
    const char* picture;  // set by the form; empty for the labels the redraw fills
};
// Bottom to top.
const PictureLabel kPictureLabels[] = {
    {"label_4", {1, 7, 475, 331}, "gamepad_bg"},  {"label_9", {70, 93, 71, 71}, "circle"},
    {"label_3", {258, 163, 71, 71}, "circle"},    {"lblUpPressed", {131, 151, 84, 84}, ""},
    {"lblLeftPressed", {131, 150, 84, 84}, ""},   {"lblRightPressed", {130, 152, 84, 84}, ""},
    {"lblDownPressed", {131, 152, 84, 84}, ""},   {"lblBackPressed", {161, 88, 36, 23}, ""},
    {"lblStartPressed", {262, 87, 36, 23}, ""},   {"lblYPressed", {330, 80, 43, 43}, ""},
    {"lblThumbRPressed", {265, 169, 58, 58}, ""}, {"lblThumbLPressed", {76, 99, 58, 58}, ""},
    {"lblLBPressed", {71, 37, 111, 38}, ""},      {"lblRTPressed", {310, 19, 91, 30}, ""},
    {"lblRBPressed", {298, 38, 111, 38}, ""},     {"lblLTPressed", {78, 18, 90, 30}, ""},
    {"lblBPressed", {360, 106, 43, 43}, ""},      {"lblAPressed", {330, 134, 43, 43}, ""},
    {"lblXPressed", {300, 106, 43, 43}, ""},      {"label_5", {131, 151, 82, 82}, "dire_key_bg"},
};

QPixmap padPicture(const char* name) {
    return QPixmap(QStringLiteral(":/gamepad/%1.svg").arg(QLatin1String(name)));
}

// A stick axis as the cap's offset in pixels: -32768 gives -10, 32767 gives 9.
int capOffset(qint16 axis) {
    return int(axis) * 10 / 32768;
}

}  // namespace

GamepadTestDialog::GamepadTestDialog(QWidget* parent)
    : BaseDialog(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->pads = platform::Gamepads::instance();
    buildForm();
    setWindowTitle(tr("手柄测试"));
    initTitleBar(findChild<QWidget*>(QStringLiteral("wigTitleBar")));

    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int id = 0; id < platform::Gamepads::kSlots; ++id) m_group->addButton(m_padButtons[id], id);
    m_leftOrigin = findChild<QLabel*>(QStringLiteral("lblThumbLPressed"))->pos();
    m_rightOrigin = findChild<QLabel*>(QStringLiteral("lblThumbRPressed"))->pos();

    m_rumbleRefresh = new QTimer(this);
    m_rumbleRefresh->setObjectName(QStringLiteral("rumbleRefresh"));
    m_rumbleRefresh->setInterval(kRumbleRefreshMs);
    connect(m_rumbleRefresh, &QTimer::timeout, this, &GamepadTestDialog::resendVibration);
    // Unchecking the box stops what the triggers started, instead of leaving the motors running.
    connect(m_chkVibrationTest, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) stopMotors();
    });

    onGamepadsChanged(ZqTasks::instance ? ZqTasks::instance->padCount.load() : 0);
    onButtonPressed();

    connect(this, &GamepadTestDialog::buttonPress, this, &GamepadTestDialog::onButtonPressed);
    connect(m_group, &QButtonGroup::idClicked, this, &GamepadTestDialog::onIdClicked);
    if (ZqTasks::instance)
        connect(ZqTasks::instance, &ZqTasks::gamepadsChanged, this, &GamepadTestDialog::onGamepadsChanged);
    connect(m_btnTutorial, &QPushButton::clicked, this, &GamepadTestDialog::on_btnTutorial_clicked);
    startThread();
}

GamepadTestDialog::~GamepadTestDialog() {
    {
        std::lock_guard<std::mutex> lock(m_shared->sleepMutex);
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
    stopMotors();
}

void GamepadTestDialog::buildForm() {
    setObjectName(QStringLiteral("GamepadTestDialog"));
    resize(507, 490);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 0);
    QWidget* central = frame.central;

    auto* verticalLayout2 = new QVBoxLayout(central);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout2->setSpacing(8);
    verticalLayout2->setContentsMargins(16, 16, 16, 16);

    auto* wigTitle = new QWidget(central);
    wigTitle->setObjectName(QStringLiteral("wigTitle"));
    auto* horizontalLayout = new QHBoxLayout(wigTitle);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    auto* formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));
    m_lblCountCaption = new QLabel(wigTitle);
    m_lblCountCaption->setObjectName(QStringLiteral("label"));
    m_lblGamepadNumber = new QLabel(QStringLiteral("0"), wigTitle);
    m_lblGamepadNumber->setObjectName(QStringLiteral("lblGamepadNumber"));
    formLayout->addRow(m_lblCountCaption, m_lblGamepadNumber);
    m_lblVibrationCaption = new QLabel(wigTitle);
    m_lblVibrationCaption->setObjectName(QStringLiteral("label_2"));
    m_chkVibrationTest = new QCheckBox(wigTitle);
    m_chkVibrationTest->setObjectName(QStringLiteral("chkVibrationTest"));
    m_chkVibrationTest->setChecked(true);
    formLayout->addRow(m_lblVibrationCaption, m_chkVibrationTest);
    horizontalLayout->addLayout(formLayout);
    for (int i = 0; i < platform::Gamepads::kSlots; ++i) {
        auto* button = new QPushButton(wigTitle);
        button->setObjectName(QStringLiteral("btnGamepad%1").arg(i + 1));
        button->setFixedSize(80, 32);
        button->setCheckable(true);
        button->setEnabled(false);
        button->setAutoDefault(false);
        horizontalLayout->addWidget(button, 1);
        m_padButtons[i] = button;
    }
    verticalLayout2->addWidget(wigTitle);

    m_btnTutorial = new QPushButton(central);
    m_btnTutorial->setObjectName(QStringLiteral("btnTutorial"));
    m_btnTutorial->setFlat(true);
    m_btnTutorial->setAutoDefault(false);
    m_btnTutorial->setCursor(Qt::PointingHandCursor);
    verticalLayout2->addWidget(m_btnTutorial, 0, Qt::AlignRight);

    m_picture = new QWidget(central);
    m_picture->setObjectName(QStringLiteral("widget_2"));
    m_picture->setFixedSize(475, 350);
    for (const PictureLabel& p : kPictureLabels) {
        auto* label = new QLabel(m_picture);
        label->setObjectName(QLatin1String(p.name));
        label->setGeometry(p.geometry);
        if (*p.picture) label->setPixmap(padPicture(p.picture));
        if (qstrcmp(p.name, "lblYPressed") == 0) label->setAlignment(Qt::AlignCenter);
    }
    // In the middle of the dialog, which grows wider than the picture with the texts above it.
    verticalLayout2->addWidget(m_picture, 1, Qt::AlignHCenter);
    retranslate();
}

void GamepadTestDialog::retranslate() {
    m_lblCountCaption->setText(tr("手柄个数："));
    m_lblVibrationCaption->setText(tr("震动测试"));
    m_chkVibrationTest->setText(QString());
    for (int i = 0; i < platform::Gamepads::kSlots; ++i) m_padButtons[i]->setText(tr("手柄%1").arg(i + 1));
    m_btnTutorial->setText(tr("连接教程"));
}

platform::GamepadState GamepadTestDialog::lastPadState() {
    LastState& last = lastState();
    std::lock_guard<std::mutex> lock(last.mutex);
    return last.state;
}

int GamepadTestDialog::runningPollTasks() {
    return s_runningTasks.load();
}

int GamepadTestDialog::selectedPad() const {
    return m_shared->selected.load();
}

void GamepadTestDialog::startThread() {
    // The task keeps the shared record alive and a guarded pointer that only the GUI thread reads.
    std::shared_ptr<Shared> shared = m_shared;
    QPointer<GamepadTestDialog> self(this);
    ++s_runningTasks;
    threadPool()->start(
        caughtTask("gamepad test poll", [shared, self] {
            while (!shared->stop.load()) {
                platform::GamepadState now;
                if (shared->pads && shared->pads->state(shared->selected.load(), now)) {
                    bool changed = false;
                    {
                        LastState& last = lastState();
                        std::lock_guard<std::mutex> lock(last.mutex);
                        changed = !sameInputs(now, last.state);
                        if (changed) last.state = now;
                    }
                    if (changed) {
                        Handler::runInMain([self] {
                            if (self) emit self->buttonPress();
                        });
                    }
                }
                std::unique_lock<std::mutex> lock(shared->sleepMutex);
                shared->wake.wait_for(lock, std::chrono::milliseconds(kPollMs),
                                      [&shared] { return shared->stop.load(); });
            }
            --s_runningTasks;
        }),
        0);
}

void GamepadTestDialog::onButtonPressed() {
    const platform::GamepadState s = lastPadState();
    for (const ButtonRow& row : kButtons) {
        auto* label = m_picture->findChild<QLabel*>(QLatin1String(row.label));
        const char* name = (s.buttons & row.bit) ? row.pressed : row.normal;
        if (!*name) {
            label->hide();
            continue;
        }
        label->show();
        label->setPixmap(padPicture(name));
    }
    const struct {
        const char* label;
        int value;
        const char* normal;
        const char* pressed;
    } triggers[] = {{"lblLTPressed", s.leftTrigger, "ls", "ls_pressed"},
                    {"lblRTPressed", s.rightTrigger, "rs", "rs_pressed"}};
    for (const auto& t : triggers) {
        auto* label = m_picture->findChild<QLabel*>(QLatin1String(t.label));
        label->setPixmap(padPicture(t.value > kTriggerThreshold ? t.pressed : t.normal));
    }
    m_picture->findChild<QLabel*>(QStringLiteral("lblThumbLPressed"))
        ->move(m_leftOrigin.x() + capOffset(s.thumbLX), m_leftOrigin.y() - capOffset(s.thumbLY));
    m_picture->findChild<QLabel*>(QStringLiteral("lblThumbRPressed"))
        ->move(m_rightOrigin.x() + capOffset(s.thumbRX), m_rightOrigin.y() - capOffset(s.thumbRY));

    if (!m_chkVibrationTest->isChecked()) return;
    const quint16 low = quint16(s.leftTrigger * 256);
    const quint16 high = quint16(s.rightTrigger * 256);
    const int selected = m_shared->selected.load();
    for (int slot = 0; slot < platform::Gamepads::kSlots; ++slot) {
        if (slot == selected)
            setVibration(slot, low, high);
        else
            setVibration(slot, 0, 0);
    }
    if (low || high) {
        m_rumbleSlot = selected;
        m_rumbleLow = low;
        m_rumbleHigh = high;
        m_rumbleRefresh->start();
    } else {
        m_rumbleSlot = -1;
        m_rumbleRefresh->stop();
    }
}

void GamepadTestDialog::onGamepadsChanged(int num) {
    m_lblGamepadNumber->setText(QString::number(num));
    for (int slot = 0; slot < platform::Gamepads::kSlots; ++slot)
        m_padButtons[slot]->setEnabled(m_shared->pads && m_shared->pads->connected(slot));
    int selected = m_shared->selected.load();
    if (!m_padButtons[selected]->isEnabled()) {
        selected = 0;
        m_shared->selected = 0;
        LastState& last = lastState();
        std::lock_guard<std::mutex> lock(last.mutex);
        last.state = platform::GamepadState();
    }
    m_padButtons[selected]->setChecked(true);
}

void GamepadTestDialog::onIdClicked(int id) {
    if (id >= 0 && id < platform::Gamepads::kSlots) m_shared->selected = id;
}

void GamepadTestDialog::on_btnTutorial_clicked() {
    DesktopOpener::openWebPageOrSay(QUrl(QString::fromStdString(FAQ_URL) + QLatin1String(kTutorialPath)),
                                    this);
}

void GamepadTestDialog::resendVibration() {
    if (m_rumbleSlot < 0 || !m_chkVibrationTest->isChecked()) return;
    setVibration(m_rumbleSlot, m_rumbleLow, m_rumbleHigh);
}

void GamepadTestDialog::setVibration(int slot, quint16 low, quint16 high) {
    // A pad that cannot vibrate is not reported: the test shows the state either way.
    if (m_shared->pads) m_shared->pads->setVibration(slot, low, high);
}

void GamepadTestDialog::stopMotors() {
    m_rumbleRefresh->stop();
    if (m_rumbleSlot < 0) return;
    setVibration(m_rumbleSlot, 0, 0);
    m_rumbleSlot = -1;
}
