#include "ui/setting/EmuItemWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorUtil.h"
#include "records/EmuType.h"
#include "ui/common/SignalMgr.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/setting/ItemRowForm.h"
#include "ui/setting/ItemStatusStyle.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTaskBuilder.h"

namespace {

constexpr int kToolIcon = ItemRowForm::kToolIcon;
constexpr int kToolSize = ItemRowForm::kToolSize;

QToolButton* toolButton(const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIconSize(QSize(kToolIcon, kToolIcon));
    button->setFixedSize(kToolSize, kToolSize);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Gives the launch slot back when the settings run ends, however it ends.
class LaunchSlotGuard {
public:
    ~LaunchSlotGuard() { GAME_PROCESS.endLaunch(); }
};

}  // namespace

EmuItemWidget::EmuItemWidget(QWidget* parent, const db::Emulator& emulator)
    : QWidget(parent), m_emulator(emulator) {
    setObjectName(QStringLiteral("EmuItemWidget"));
    buildForm();
    initView();
}

EmuItemWidget::~EmuItemWidget() = default;

void EmuItemWidget::buildForm() {
    resize(380, 104);
    m_lblVersion = new QLabel(this);
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
    auto* tools = new QHBoxLayout();
    tools->setSpacing(8);
    m_tbReset = toolButton("tbReset", this);
    m_tbRemove = toolButton("tbRemove", this);
    m_tbOpen = toolButton("tbOpen", this);
    m_tbSetting = toolButton("tbSetting", this);
    for (QToolButton* b : {m_tbReset, m_tbRemove, m_tbOpen, m_tbSetting}) tools->addWidget(b);
    const ItemRowForm form = ItemRowForm::build(this, "btnDownload", {m_lblVersion}, tools);
    m_frmCard = form.card;
    m_lblName = form.name;
    m_lblStatus = form.status;
    m_lblDesc = form.desc;
    m_btnDownload = form.button;
    m_end = form.end;

    // The button's own slot was connected when it was made, so it runs before the row's.
    connect(m_tbReset, &QToolButton::clicked, this, &EmuItemWidget::on_tbReset_clicked);
    connect(m_tbRemove, &QToolButton::clicked, this, &EmuItemWidget::on_tbRemove_clicked);
    connect(m_tbOpen, &QToolButton::clicked, this, &EmuItemWidget::on_tbOpen_clicked);
    connect(m_tbSetting, &QToolButton::clicked, this, &EmuItemWidget::on_tbSetting_clicked);
    connect(m_btnDownload, &QPushButton::clicked, this, &EmuItemWidget::on_btnDownload_clicked);
    retranslate();
}

void EmuItemWidget::retranslate() {
    m_tbReset->setToolTip(tr("重置配置"));
    m_tbRemove->setToolTip(tr("卸载"));
    m_tbOpen->setToolTip(tr("打开文件夹"));
    m_tbSetting->setToolTip(tr("设置"));
    m_btnDownload->setText(tr("下载"));
    itemstatus::fitButton(m_btnDownload, {tr("下载")});
}

void EmuItemWidget::initView() {
    const QString platform = EmuType::name(int(m_emulator.emu_type));
    // Only the platform table's codes name a platform; the catch-all 0 is one of them.
    const bool known = EmuType::contains(int(m_emulator.emu_type)) && !platform.isEmpty();
    // The platform in brackets after the name, as each language writes brackets.
    m_lblName->setText(known ? tr("%1(%2)", "an emulator and its platform")
                                   .arg(QString::fromStdString(m_emulator.name), platform)
                             : QStringLiteral("UNKNOW"));
    m_lblVersion->setText(QStringLiteral("v") + QString::fromStdString(m_emulator.version));
    // The catalogue's descriptions may carry translations of their own.
    m_lblDesc->setText(QCoreApplication::translate("ZQ", m_emulator.desc.c_str()));
    m_tbOpen->setIcon(QIcon(QStringLiteral(":/icon/ic_open.svg")));
    m_tbRemove->setIcon(QIcon(QStringLiteral(":/icon/ic_remove.svg")));
    m_tbReset->setIcon(QIcon(QStringLiteral(":/icon/ic_redo.svg")));
    m_tbSetting->setIcon(QIcon(QStringLiteral(":/icon/ic_setting.svg")));
    alignTools();
    updateStatus();
}

void EmuItemWidget::alignTools() {
    // The tools end at the row's right edge; the download button (see updateStatus) ends where the
    // last tool's drawing does.
    m_toolsRoom = ItemRowForm::toolsRoom();
}

void EmuItemWidget::updateStatus() {
    const bool installed = m_emulator.installed;
    m_lblStatus->setText(installed ? tr("已安装") : tr("未安装"));
    m_lblStatus->setStyleSheet(installed ? itemstatus::kInstalled : itemstatus::kNotInstalled);
    for (QToolButton* b : {m_tbReset, m_tbRemove, m_tbOpen, m_tbSetting}) b->setVisible(installed);
    m_btnDownload->setVisible(!installed);
    m_end->changeSize(installed ? 0 : m_toolsRoom, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_btnDownload->parentWidget() && m_btnDownload->parentWidget()->layout())
        m_btnDownload->parentWidget()->layout()->invalidate();
    m_btnDownload->setText(installed ? QString() : tr("下载"));
    // Follows every task of this emulator, also one a game tile started; a running one shows at once.
    m_btnDownload->bindItem(int32_t(m_emulator.id & 0xffffffff), ITEM_EMULATOR);
    if (m_settingRunning) setSettingRunning(true);
}

QString EmuItemWidget::checkedEmulatorDir(const db::Emulator& emulator) {
    const QString dir = EmulatorUtil::getEmulatorDir(int(emulator.emu_type), emulator.name);
    if (dir.isEmpty() || APP_DIR.isEmpty()) return QString();
    const QString root = APP_DIR + QStringLiteral("/Emulator");
    if (!dir.startsWith(root + QLatin1Char('/'))) return QString();
    QString checked;
    if (!FileUtil::resolveInside(root, dir.mid(root.size() + 1), &checked)) {
        LOG_WARN("emulator folder {} is not inside {}", dir, root);
        return QString();
    }
    return checked;
}

void EmuItemWidget::on_tbReset_clicked() {
    // The question waits in a modal loop, during which the settings may rebuild their rows: it
    // belongs to the window, runs after this click's handling, and works on a copy of the row.
    QPointer<QWidget> parent(ModalRunner::dialogParent(this));
    ModalRunner::later(parent, [parent, emulator = m_emulator] {
        if (MessageBox2::showMessage(parent, tr("提示"), tr("确认重置配置？"), QMessageBox::Warning,
                                     QMessageBox::Ok, QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        resetConfiguration(emulator);
    });
}

void EmuItemWidget::resetConfiguration(const db::Emulator& emulator) {
    const QString dir = checkedEmulatorDir(emulator);
    if (dir.isEmpty()) return;
    // The next start in either mode makes them again from the emulator's defaults.
    for (const QString& name : {QStringLiteral("UserGamePadCfg"), QStringLiteral("UserKeyBoardCfg")}) {
        const QString path = dir + QLatin1Char('/') + name;
        if (FileUtil::exists(path)) FileUtil::removeInside(dir, path);
    }
}

void EmuItemWidget::on_tbRemove_clicked() {
    QPointer<QWidget> parent(ModalRunner::dialogParent(this));
    QPointer<EmuItemWidget> self(this);
    ModalRunner::later(parent, [parent, self, emulator = m_emulator] {
        if (MessageBox2::showMessage(
                parent, tr("提示"), tr("确认删除模拟器【%1】?").arg(QString::fromStdString(emulator.name)),
                QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        // The user said yes: the emulator goes whether or not this row outlived the question.
        removeEmulator(emulator, self, parent);
    });
}

void EmuItemWidget::removeEmulator(db::Emulator emulator, QPointer<EmuItemWidget> row, QPointer<QWidget> window) {
    db::Emulator stored;
    if (DbUtil::getById<db::Emulator>(emulator.id, stored)) emulator = stored;
    // The row is written first: a deletion that stops half-way leaves it marked not installed, and
    // a new download then fills the folder again.
    emulator.installed = false;
    if (!DbUtil::replace<db::Emulator>(emulator)) LOG_WARN("mark emulator {} not installed fail", emulator.id);
    if (row) {
        row->m_emulator = emulator;
        row->updateStatus();
    }

    // A listed package item of this emulator is fetched again the next time a task uses it.
    if (const auto item = DownloadMgr::findTaskItem(int32_t(emulator.emu_type) + kEmulatorItemIdBase))
        DownloadMgr::setItemFinished(item, false);
    // An emulator's folder may hold gigabytes: it is emptied on the pool, and the pages are told once
    // that is done, whatever became of this row meanwhile.
    const QString dir = checkedEmulatorDir(emulator);
    const uint64_t id = uint64_t(emulator.id);
    threadPool()->start([dir, id, window] {
        const bool cleared = dir.isEmpty() || FileUtil::clearDir(dir);
        Handler::runInMain([dir, id, window, cleared] {
            if (!cleared)
                AppUtil2::error(tr("模拟器文件未能全部删除：%1").arg(QDir::toNativeSeparators(dir)),
                                window.data());
            if (DownloadMgr::instance) DownloadMgr::instance->sourceRemoved(ITEM_EMULATOR, int32_t(id));
            if (SignalMgr::instance) emit SignalMgr::instance->emulatorRemoved(id);
        });
    });
}

void EmuItemWidget::on_tbOpen_clicked() {
    const QString dir = checkedEmulatorDir(m_emulator);
    if (!dir.isEmpty()) DesktopOpener::openFolderOrSay(dir, this);
}

void EmuItemWidget::on_tbSetting_clicked() {
    if (m_settingRunning) return;
    // One program at a time: a running game and the emulator's settings would share its files.
    if (!GAME_PROCESS.tryBeginLaunch()) {
        AppUtil2::warning(tr("请先关闭正在运行的游戏"), this);
        return;
    }
    if (checkedEmulatorDir(m_emulator).isEmpty()) {
        GAME_PROCESS.endLaunch();
        return;
    }
    const int mode = AppConfig::instance ? AppConfig::instance->resolveControlMode() : 2;
    LOG_INFO("control mode: {}", EmulatorUtil::controlModeName(mode));
    setSettingRunning(true);
    // Configuration imports through Wine and the emulator's whole run take long: they run on the
    // pool, and the row learns of the end through the GUI thread (nothing, when it is gone).
    const QPointer<EmuItemWidget> self(this);
    const db::Emulator row = m_emulator;
    threadPool()->start(caughtTask("emulator settings", [self, row, mode] {
        // The row learns of the end whatever became of the run.
        runCaught("emulator settings", [&] {
            LaunchSlotGuard slot;
            runSettings(row, mode);
        });
        Handler::runInMain([self] {
            if (self) self->setSettingRunning(false);
        });
    }));
}

void EmuItemWidget::runSettings(const db::Emulator& row, int mode) {
    const Emulator::Factory factory = Emulator::factorySeam().get();
    const std::shared_ptr<Emulator> launcher = factory ? factory(row) : Emulator::create(row);
    if (!launcher) return;
    if (!launcher->onCopyConfig(QString(), false, mode)) return;
    Emulator::ProcessPtr process;
    if (!launcher->launchWithParam(QString(), process, 0, QStringList())) return;
    if (!launcher->onLaunchLater(process, db::Game(), QString())) return;
    if (process) {
        // Held where a game's process is, so the program's end can stop it too.
        GAME_PROCESS.set(process);
        process->wait(-1);
        GAME_PROCESS.clear();
    }
    // What the user changed is kept for the next launch.
    launcher->onCopyConfig(QString(), true, mode);
}

void EmuItemWidget::setSettingRunning(bool running) {
    m_settingRunning = running;
    for (QToolButton* b : {m_tbReset, m_tbRemove, m_tbOpen, m_tbSetting}) b->setEnabled(!running);
    if (running) {
        m_lblStatus->setText(tr("设置中"));
        m_lblStatus->setStyleSheet(itemstatus::kInProgress);
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
        updateStatus();
    }
}

void EmuItemWidget::on_btnDownload_clicked() {
    if (m_btnDownload->taskId() != 0) return;
    LOG_INFO("download emulator {}...", m_emulator.name);
    m_btnDownload->start(createEmulatorTask(m_emulator));
}

void EmuItemWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        initView();
    }
}
